#pragma once
// Adding a line to a record file so that it is there whole, on the disk, or not at all.

#include <QByteArray>
#include <QString>

namespace tw::platform {

// Appends `bytes` to the file at `path` (it must exist) in as few writes as the system allows
// and writes them through to the disk. When that fails part way (a full disk), the file is cut
// back to its length before, so no torn line is left behind. False with the system's reason
// and the error's name, "No space left on device (ENOSPC)".
bool AppendWhole(const QString& path, const QByteArray& bytes, QString* error);

} // namespace tw::platform

#pragma once
// The file-system steps of an atomic replace that Qt does not offer.

#include <QString>

namespace tw::platform {

// Writes the file's data through to the disk, so a rename after it never exposes an empty
// file after a power cut. Returns false with a reason.
bool FlushFileToDisk(const QString& path, QString* error);

// Renames `from` to `to`, replacing a file of that name in one step. Returns false with a
// reason.
bool RenameOver(const QString& from, const QString& to, QString* error);

} // namespace tw::platform

#pragma once
// Putting a new version of the program in place: the last step of an update, in whichever
// process the download ran.

#include <QByteArray>
#include <QString>

namespace tw {

// The install step of an update: `newFile`, complete and verified, in the folder of
// `target`, takes the old file's permissions, is written through to the disk and renamed over
// `target`. False with a reason; the old file then stays and `newFile` is removed.
bool InstallDownloadedFile(const QString& target, const QString& newFile, QString* reason);
// The same for an executable in memory, written into a new file beside `target` first.
bool InstallExecutable(const QString& target, const QByteArray& executable, QString* reason);

} // namespace tw

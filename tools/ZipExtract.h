#pragma once
// Unpacking a ZIP archive into a folder (libzip), with no window involved.
//
// Entries keep their relative paths; missing folders are made; an existing file, read-only
// or not, is replaced (each file is written to a temporary file beside it and renamed over
// it); the Unix permission bits stored in the archive are restored. An entry whose path is
// absolute, climbs out of the folder with "..", or is a symbolic link is not written; the
// other entries still are. While it runs, the folder holds an unpacking mark (see
// FileReplace.h) that a cut-short unpacking leaves for the next start's clean-up.

#include <QString>
#include <QStringList>

namespace tw {

struct ZipExtractResult {
    int written = 0;     // files and folders written
    QStringList refused; // entries not written for safety
    QStringList failed;  // entries that could not be written, each "name: reason"
    QString error;       // the archive itself could not be read (nothing written)

    bool ok() const { return error.isEmpty() && refused.isEmpty() && failed.isEmpty(); }
    // One line describing what went wrong (empty when ok).
    QString Summary() const;
};

// The entries named in `writeLast` ("/" separated, as in the archive) are written after all
// the others: a caller that judges an unpacking complete by those files finds them only when
// the unpacking got to its end, even when it was cut short by a crash or a kill.
ZipExtractResult ExtractZip(const QString& archivePath, const QString& targetFolder,
                            const QStringList& writeLast = {});

// Whether an entry name may be written below the target folder: not empty, not absolute
// (also no drive letter or leading backslash), and no ".." part (either slash separates).
bool SafeEntryName(const QString& name);

} // namespace tw

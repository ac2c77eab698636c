#include "FileReplace.h"

#include "platform/FileReplace.h"
#include "platform/NativeFiles.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <functional>

namespace tw {

namespace {

bool Fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

} // namespace

bool WriteAll(QFile& file, const char* data, qint64 size, QString* error) {
    while (size > 0) {
        const qint64 n = file.write(data, size);
        if (n <= 0) {
            if (error)
                *error = file.errorString();
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool CreateNewFileBeside(const QString& target, QString* newFile, QString* error) {
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString name = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                             QStringLiteral(".new-") +
                             QString::number(QRandomGenerator::global()->generate(), 36);
        QFile file;
        QString why;
        if (platform::OpenFile(file, name, platform::OpenFor::WriteNew, &why)) {
            *newFile = name;
            return true;
        }
        if (!platform::PathExists(name)) // not a name clash: the call's own error, on its file
            return Fail(error, why);
    }
    return Fail(error, target + QStringLiteral(": no free name for the new file"));
}

bool ReplaceFileAtomically(const QString& target, const FileWriter& write, QString* error) {
    QString newFile;
    if (!CreateNewFileBeside(target, &newFile, error))
        return false;
    QString reason;
    const bool ok = write(newFile, &reason) && platform::FlushFileToDisk(newFile, &reason) &&
                    platform::RenameOver(newFile, target, &reason);
    if (ok)
        return true;
    platform::RemoveFile(newFile);
    return Fail(error, reason);
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QFile file;
    if (!platform::OpenFile(file, path, platform::OpenFor::WriteTruncate, error))
        return false;
    if (!WriteAll(file, bytes) || !file.flush())
        return Fail(error, path + QStringLiteral(": ") + file.errorString());
    return true;
}

bool WriteFileAtomically(const QString& target, const QByteArray& bytes, QString* error) {
    return ReplaceFileAtomically(
        target,
        [&](const QString& newFile, QString* reason) {
            if (!WriteWholeFile(newFile, bytes, reason))
                return false;
            const int bits = platform::IsFolder(target) ? -1 : platform::PermissionBits(target);
            if (bits >= 0 && !platform::SetPermissionBits(newFile, bits))
                return Fail(reason, newFile + QStringLiteral(": permissions not set"));
            return true;
        },
        error);
}

bool CopyFileAtomically(const QString& source, const QString& target, QString* error) {
    QFile in;
    if (!platform::OpenFile(in, source, platform::OpenFor::Read, error))
        return false;
    const QDateTime modified = in.fileTime(QFileDevice::FileModificationTime);
    const int bits = platform::PermissionBits(source);
    return ReplaceFileAtomically(
        target,
        [&](const QString& newFile, QString* reason) {
            QFile out;
            if (!platform::OpenFile(out, newFile, platform::OpenFor::WriteTruncate, reason))
                return false;
            QByteArray chunk;
            while (!in.atEnd()) {
                chunk = in.read(1 << 16);
                if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
                    return Fail(reason, source + QStringLiteral(": ") + in.errorString());
                if (!WriteAll(out, chunk))
                    return Fail(reason, newFile + QStringLiteral(": ") + out.errorString());
            }
            if (!out.flush() || !out.setFileTime(modified, QFileDevice::FileModificationTime))
                return Fail(reason, newFile + QStringLiteral(": ") + out.errorString());
            if (bits < 0 || !platform::SetPermissionBits(newFile, bits))
                return Fail(reason, newFile + QStringLiteral(": permissions not set"));
            return true;
        },
        error);
}

namespace {

const QString kUnpackingMark = QStringLiteral("unpacking");

using NameTest = std::function<bool(QStringView name)>;

bool IsAsciiLetterOrDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// ".XXXXXX" at the end of `name`, six letters or digits: the suffix QSaveFile and libzip give
// their temporaries.
bool EndsWithTemporarySuffix(QStringView name) {
    if (name.size() < 7 || name.at(name.size() - 7) != u'.')
        return false;
    for (QChar c : name.last(6))
        if (!IsAsciiLetterOrDigit(c))
            return false;
    return true;
}

// ".<name>.new-<random>", the random part lower-case letters and digits, optionally followed
// by a temporary's suffix.
bool IsNewFileName(QStringView name) {
    if (EndsWithTemporarySuffix(name))
        name.chop(7);
    const qsizetype marker = name.lastIndexOf(u".new-");
    if (!name.startsWith(u'.') || marker < 2 || marker + 5 == name.size())
        return false;
    for (QChar c : name.sliced(marker + 5))
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')))
            return false;
    return true;
}

// "<file>.XXXXXX": a temporary of the file named `file`.
bool IsTemporaryOf(QStringView name, QStringView file) {
    return name.size() == file.size() + 7 && name.startsWith(file) && EndsWithTemporarySuffix(name);
}

// Removes the regular files (not links, not folders) in `folder` whose names pass `test`
// and that nobody has written for `minAgeSeconds`. A copy is stamped with its source's time;
// one stamped in the future is judged by its last status change instead, which no stamp
// moves.
int RemoveMatching(const QString& folder, const NameTest& test, Subfolders subfolders,
                   int minAgeSeconds) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime cutoff = now.addSecs(-minAgeSeconds);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    subfolders == Subfolders::Yes ? QDirIterator::Subdirectories
                                                  : QDirIterator::NoIteratorFlags);
    int removed = 0;
    while (it.hasNext()) {
        it.next();
        if (!test(it.fileName()))
            continue;
        const QDateTime modified = it.fileInfo().lastModified().toUTC();
        const QDateTime written =
            modified > now ? it.fileInfo().metadataChangeTime().toUTC() : modified;
        if (written <= cutoff && QFile::remove(it.filePath()))
            ++removed;
    }
    return removed;
}

// Whether `folder` holds the mark of an unpacking (running, or cut short).
bool HasUnpackingMark(const QString& folder) {
    const QString prefix = QStringLiteral(".") + kUnpackingMark + QStringLiteral(".new-");
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (name.startsWith(prefix) && IsNewFileName(name))
            return true;
    }
    return false;
}

} // namespace

int RemoveLeftoverNewFiles(const QString& folder, Subfolders subfolders, int minAgeSeconds) {
    return RemoveMatching(folder, IsNewFileName, subfolders, minAgeSeconds);
}

int RemoveLeftoversBeside(const QString& file, int minAgeSeconds) {
    if (file.isEmpty())
        return 0;
    const QFileInfo info(file);
    const QString own = info.fileName();
    return RemoveMatching(
        info.absolutePath(),
        [&](QStringView name) { return IsNewFileName(name) || IsTemporaryOf(name, own); },
        Subfolders::No, minAgeSeconds);
}

UnpackingMark::UnpackingMark(const QString& folder) {
    CreateNewFileBeside(folder + QLatin1Char('/') + kUnpackingMark, &path_);
}

UnpackingMark::~UnpackingMark() {
    if (!path_.isEmpty())
        platform::RemoveFile(path_);
}

int CleanUpLeftovers(const LeftoverPlaces& places, int minAgeSeconds) {
    int removed = 0;
    // A stale mark matches the new files' names and goes with them.
    if (!places.programFolder.isEmpty())
        removed += RemoveLeftoverNewFiles(places.programFolder,
                                          HasUnpackingMark(places.programFolder) ? Subfolders::Yes
                                                                                 : Subfolders::No,
                                          minAgeSeconds);
    for (const QString& file : places.files)
        removed += RemoveLeftoversBeside(file, minAgeSeconds);
    for (const QString& folder : places.folders)
        if (!folder.isEmpty())
            removed += RemoveLeftoverNewFiles(folder, Subfolders::No, minAgeSeconds);
    return removed;
}

} // namespace tw

#include "FileReplace.h"

#include "platform/FileReplace.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace tw {

namespace {

bool Fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

// The file's own permission bits. QFileInfo adds the "User" bits for whoever asks (root
// may write anything), and setting those sets the owner's bits, so they are left out.
QFileDevice::Permissions OwnPermissions(const QFileInfo& info) {
    return info.permissions() &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

bool CreateNewFileBeside(const QString& target, QString* newFile, QString* error) {
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString name = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                             QStringLiteral(".new-") +
                             QString::number(QRandomGenerator::global()->generate(), 36);
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            *newFile = name;
            return true;
        }
        if (!QFileInfo::exists(name)) // not a name clash: the folder refuses
            return Fail(error, info.absolutePath() + QStringLiteral(": ") + file.errorString());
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
    QFile::remove(newFile);
    return Fail(error, reason);
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        return Fail(error, path + QStringLiteral(": ") + file.errorString());
    return true;
}

bool WriteFileAtomically(const QString& target, const QByteArray& bytes, QString* error) {
    return ReplaceFileAtomically(
        target,
        [&](const QString& newFile, QString* reason) {
            if (!WriteWholeFile(newFile, bytes, reason))
                return false;
            const QFileInfo old(target);
            if (old.isFile() && !QFile::setPermissions(newFile, OwnPermissions(old)))
                return Fail(reason, newFile + QStringLiteral(": permissions not set"));
            return true;
        },
        error);
}

bool CopyFileAtomically(const QString& source, const QString& target, QString* error) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(error, source + QStringLiteral(": ") + in.errorString());
    const QFileInfo sourceInfo(source);
    return ReplaceFileAtomically(
        target,
        [&](const QString& newFile, QString* reason) {
            QFile out(newFile);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return Fail(reason, newFile + QStringLiteral(": ") + out.errorString());
            QByteArray chunk;
            while (!in.atEnd()) {
                chunk = in.read(1 << 16);
                if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
                    return Fail(reason, source + QStringLiteral(": ") + in.errorString());
                if (out.write(chunk) != chunk.size())
                    return Fail(reason, newFile + QStringLiteral(": ") + out.errorString());
            }
            if (!out.flush() ||
                !out.setFileTime(sourceInfo.lastModified(), QFileDevice::FileModificationTime) ||
                !out.setPermissions(OwnPermissions(sourceInfo)))
                return Fail(reason, newFile + QStringLiteral(": ") + out.errorString());
            return true;
        },
        error);
}

namespace {

// Removes the regular files (not links, not folders) in `folder` whose names match and
// that nobody has written for `minAgeSeconds`. A copy is stamped with its source's time; one
// stamped in the future is judged by its last status change instead, which no stamp moves.
int RemoveMatching(const QString& folder, const QRegularExpression& name, Subfolders subfolders,
                   int minAgeSeconds) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime cutoff = now.addSecs(-minAgeSeconds);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    subfolders == Subfolders::Yes ? QDirIterator::Subdirectories
                                                  : QDirIterator::NoIteratorFlags);
    int removed = 0;
    while (it.hasNext()) {
        it.next();
        if (!name.match(it.fileName()).hasMatch())
            continue;
        const QDateTime modified = it.fileInfo().lastModified().toUTC();
        const QDateTime written =
            modified > now ? it.fileInfo().metadataChangeTime().toUTC() : modified;
        if (written <= cutoff && QFile::remove(it.filePath()))
            ++removed;
    }
    return removed;
}

} // namespace

int RemoveLeftoverNewFiles(const QString& folder, Subfolders subfolders, int minAgeSeconds) {
    static const QRegularExpression kNewFile(
        QStringLiteral("\\A\\..+\\.new-[0-9a-z]+(\\.[0-9A-Za-z]{6})?\\z"));
    return RemoveMatching(folder, kNewFile, subfolders, minAgeSeconds);
}

int RemoveLeftoverTemporariesOf(const QString& file, int minAgeSeconds) {
    const QFileInfo info(file);
    const QRegularExpression temporary(QStringLiteral("\\A") +
                                       QRegularExpression::escape(info.fileName()) +
                                       QStringLiteral("\\.[0-9A-Za-z]{6}\\z"));
    return RemoveMatching(info.absolutePath(), temporary, Subfolders::No, minAgeSeconds);
}

int RemoveLeftoversBeside(const QString& file, int minAgeSeconds) {
    if (file.isEmpty())
        return 0;
    return RemoveLeftoverNewFiles(QFileInfo(file).absolutePath(), Subfolders::No, minAgeSeconds) +
           RemoveLeftoverTemporariesOf(file, minAgeSeconds);
}

namespace {
const QString kUnpackingMark = QStringLiteral("unpacking");
}

UnpackingMark::UnpackingMark(const QString& folder) {
    CreateNewFileBeside(folder + QLatin1Char('/') + kUnpackingMark, &path_);
}

UnpackingMark::~UnpackingMark() {
    if (!path_.isEmpty())
        QFile::remove(path_);
}

bool HasUnpackingMark(const QString& folder) {
    return !QDir(folder)
                .entryList({QStringLiteral(".") + kUnpackingMark + QStringLiteral(".new-*")},
                           QDir::Files | QDir::Hidden | QDir::System)
                .isEmpty();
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

#include "UpdateInstall.h"

#include "FileReplace.h"
#include "platform/FileReplace.h"

#include <QFileInfo>

namespace tw {

namespace {

// The file's own permission bits (see FileReplace.cpp: the "User" bits are whoever asks).
QFileDevice::Permissions OwnPermissions(const QFileInfo& info) {
    return info.permissions() &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

bool InstallDownloadedFile(const QString& target, const QString& newFile, QString* reason) {
    const QFileInfo old(target);
    QString error;
    bool ok = true;
    if (old.isFile() && !QFile::setPermissions(newFile, OwnPermissions(old))) {
        error = newFile + QStringLiteral(": permissions not set");
        ok = false;
    }
    ok = ok && platform::FlushFileToDisk(newFile, &error) &&
         platform::RenameOver(newFile, target, &error);
    if (ok)
        return true;
    QFile::remove(newFile);
    *reason = QStringLiteral("cannot replace the program: ") + error;
    return false;
}

bool InstallExecutable(const QString& target, const QByteArray& executable, QString* reason) {
    QString newFile;
    QString error;
    if (!CreateNewFileBeside(target, &newFile, &error)) {
        *reason = QStringLiteral("cannot replace the program: ") + error;
        return false;
    }
    QFile file(newFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
        !WriteAll(file, executable, &error)) {
        if (error.isEmpty())
            error = file.errorString();
        file.close();
        QFile::remove(newFile);
        *reason =
            QStringLiteral("cannot replace the program: ") + newFile + QStringLiteral(": ") + error;
        return false;
    }
    file.close();
    return InstallDownloadedFile(target, newFile, reason);
}

} // namespace tw

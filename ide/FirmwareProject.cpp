#include "FirmwareProject.h"

#include <QDir>
#include <QFileInfo>

namespace tw {

namespace {

const QString kProjectFileName = QStringLiteral(".cproject");

} // namespace

std::optional<FirmwareProject> ProjectOfFirmware(const QString& firmwareFile,
                                                 const QString& givenProjectDir, QString* error) {
    const QFileInfo file(firmwareFile);
    FirmwareProject p;
    p.firmwareFile = file.absoluteFilePath();
    p.buildBase = file.absolutePath() + QLatin1Char('/') + file.completeBaseName();
    p.buildConfig = file.absoluteDir().dirName();

    QString dir;
    if (!givenProjectDir.isEmpty()) {
        dir = QFileInfo(givenProjectDir).absoluteFilePath();
        if (!QFileInfo(QDir(dir).filePath(kProjectFileName)).isFile()) {
            if (error)
                *error = QStringLiteral("no project file (%1) in %2")
                             .arg(kProjectFileName, QDir::toNativeSeparators(givenProjectDir));
            return std::nullopt;
        }
    } else {
        const QString above = QDir::cleanPath(file.absolutePath() + QStringLiteral("/.."));
        if (QFileInfo(QDir(above).filePath(kProjectFileName)).isFile())
            dir = above;
    }
    if (!dir.isEmpty()) {
        p.projectDir = QDir::cleanPath(dir);
        p.projectFile = QDir(p.projectDir).filePath(kProjectFileName);
        p.projectName = QFileInfo(p.projectDir).fileName();
    }
    return p;
}

} // namespace tw

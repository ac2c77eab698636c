#pragma once
// Which project a firmware file belongs to. The IDE lays a project out as
// <project>/<configuration>/<name>.elf beside <project>/.cproject; a file taken from anywhere
// else has no project, and an upload of it checks no target.

#include <QString>

#include <optional>

namespace tw {

struct FirmwareProject {
    QString firmwareFile; // absolute path of the file to write
    QString buildBase;    // the same without its extension: the linker map is buildBase.map
    QString projectDir;   // the folder that holds the project file; empty: no project
    QString projectFile;  // projectDir/.cproject; empty: no project
    QString projectName;  // the project folder's name
    QString buildConfig;  // the build configuration folder's name ("Release", "Debug")

    bool HasProject() const { return !projectFile.isEmpty(); }
};

// The project of `firmwareFile`: `givenProjectDir` when one is given (it must hold the
// project file), otherwise the folder above the firmware's when it holds one. Nothing, with
// the reason in `error`, when a given folder holds no project file.
std::optional<FirmwareProject> ProjectOfFirmware(const QString& firmwareFile,
                                                 const QString& givenProjectDir, QString* error);

} // namespace tw

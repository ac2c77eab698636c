#pragma once
// Finding the vendor programmer (STM32_Programmer_CLI) and the GNU size tool
// (arm-none-eabi-size) among what a Linux user already has: the program's tool folder, a
// programmer the user chose, the copies bundled with every installed STM32CubeIDE (and with
// the IDE that started the program), STM32CubeProgrammer's and STM32CubeCLT's install
// folders, and PATH. A copy counts only when it answers "--version", run in its own folder.
//
// Every copy found is asked at once, all within one short deadline (kVersionTimeoutMs), so a
// copy that hangs costs that once, whatever the number of copies; one that prints without end
// is stopped at kMaxVersionAnswerBytes. The answers are remembered per copy (its path, size and
// last-write time) in a file of the user's, so a later start asks only the copies that changed;
// a copy that gave no answer is asked again a day later (it may have lacked a library since
// installed).
//
// The search's result is kept by whoever made it (the program's context) and handed, as
// ToolsInUse, to every programmer front (ProgrammerFront.h), which chooses the programmer and
// the size tool from it.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tw {

// Where a tool was found, in the order the search tries the places.
enum class ToolOrigin {
    ToolFolder,     // the program's own tools/bin
    Setting,        // the programmer the user chose (option "programmer_path")
    Ide,            // bundled with an STM32CubeIDE
    CubeProgrammer, // an STM32CubeProgrammer or STM32CubeCLT installation
    SystemPath,     // a folder of PATH
};

struct FoundTool {
    QString path;    // as found (a folder of PATH may hold a link); empty: none found
    QString version; // as the tool gives it: "2.14.0", "2.40"
    ToolOrigin origin = ToolOrigin::ToolFolder;
    QString source; // what holds it, for the log: "STM32CubeIDE 1.14.1", "PATH", ...

    bool Found() const { return !path.isEmpty(); }
    // The folder the tool runs in: its own folder, links resolved (its libraries are
    // beside it).
    QString Folder() const;
};

// The places searched, all of them replaceable so that tests search fake trees.
struct ToolSearchPlaces {
    // Put in front of the system's fixed folders (/opt, /usr/local); empty on a real system.
    QString rootPrefix;
    // The user's home folder (~/st, ~/STMicroelectronics).
    QString home;
    // The folders of PATH, in order.
    QStringList pathDirs;
    // The executable of the process that started the program (the IDE in IDE mode); empty
    // when unknown.
    QString parentExecutable;
    // The file the copies' answers are remembered in; empty: nothing remembered.
    QString answersFile;

    // This machine: HOME, PATH and /proc/<parent>/exe; the system's folders as they are,
    // unless the environment variable TARNWICK_TOOLS_ROOT names a folder to put in front of
    // them (so that checks of the whole program can point it at a fake tree). The answers are
    // remembered in the per-user folder of the running program's settings:
    // <XDG config>/<base name>/tool-versions.
    static ToolSearchPlaces OfThisProcess();
};

// What one copy said to "--version" (standard output and error): nothing when it gave no
// answer, and then `why` ("no answer within 2 s").
struct VersionAnswer {
    std::optional<QString> output;
    QString why;
};
// Asks every program at once; the answers in the same order.
using VersionAsker = std::function<QList<VersionAnswer>(const QStringList& programs)>;
inline constexpr int kVersionTimeoutMs = 2000;
inline constexpr qsizetype kMaxVersionAnswerBytes = 64 * 1024;
// Runs the programs, each in its own folder and process group, all within `timeoutMs`; a
// copy still running then, or printing more than kMaxVersionAnswerBytes, is killed with all
// it started (ProcessVersionAsker's platform file).
VersionAsker ProcessVersionAsker(int timeoutMs = kVersionTimeoutMs);

// A copy found that gave no usable answer, and why.
struct PassedOver {
    QString path;
    QString why;
    bool operator==(const PassedOver&) const = default;
};

// The version in the vendor programmer's answer ("STM32CubeProgrammer version: 2.14.0",
// colour codes and all); empty when it gives none.
QString ProgrammerVersion(const QString& output);
// The binutils version in the size tool's first line ("GNU size (2.40-2+18+b1) 2.40");
// empty when it is not the size tool's answer.
QString SizeToolVersion(const QString& output);

// "stm32cubeide_1.14.1" gives "STM32CubeIDE 1.14.1".
QString IdeName(const QString& ideFolder);

// The first copy of the vendor programmer that answers, by the places' priority: the tool
// folder, the chosen path (a file or the folder holding it), then the newest of the IDEs'
// copies and the STM32CubeProgrammer and STM32CubeCLT installations (~/STMicroelectronics,
// /usr/local/STMicroelectronics, /opt/st; the IDE that started the program first when
// versions are equal), then the first folder of PATH that has one. `silent` (when given)
// receives the copies found that did not answer.
FoundTool FindVendorProgrammer(const QString& installDir, const QString& chosenPath,
                               const ToolSearchPlaces& places, const VersionAsker& askVersion,
                               QList<PassedOver>* silent = nullptr);

// The same for arm-none-eabi-size: the tool folder, the newest of the IDEs' and STM32CubeCLT's
// GNU tools (the IDE that started the program first when versions are equal), then PATH
// (Debian's binutils-arm-none-eabi).
FoundTool FindSizeTool(const QString& installDir, const ToolSearchPlaces& places,
                       const VersionAsker& askVersion, QList<PassedOver>* silent = nullptr);

struct DiscoveredTools {
    QString installDir;
    QString chosenPath; // the chosen programmer searched for (may be empty)
    FoundTool programmer;
    FoundTool sizeTool;
    QStringList silent;           // copies found that did not answer "--version"
    QList<PassedOver> passedOver; // the same, each with why
};

// The one line naming the copies passed over, for the log; empty when there are none.
QString PassedOverLine(const DiscoveredTools& tools);

DiscoveredTools DiscoverTools(const QString& installDir, const QString& chosenPath,
                              const ToolSearchPlaces& places, const VersionAsker& askVersion);

// The tools a run works with: the program's folder and what the search found there and
// elsewhere (nothing when no search was made: then only the tool folder counts).
struct ToolsInUse {
    QString installDir; // ends with "/"
    std::optional<DiscoveredTools> found;

    ToolsInUse() = default;
    // A folder alone (a test, a tool run before the search) is a search not made.
    ToolsInUse(QString dir) : installDir(std::move(dir)) {} // NOLINT(google-explicit-constructor)
    // (Two constructors rather than a defaulted optional: moving a disengaged optional of
    // this size makes GCC 12 with the sanitizers warn of members used uninitialized.)
    ToolsInUse(QString dir, DiscoveredTools search)
        : installDir(std::move(dir)), found(std::move(search)) {}
};

// The size tool: the one in the tool folder (installDir + "tools/bin/arm-none-eabi-size");
// when that is missing or did not answer the search, the one the search found elsewhere.
QString SizeToolPath(const ToolsInUse& tools);

} // namespace tw

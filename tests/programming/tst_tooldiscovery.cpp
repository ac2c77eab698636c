// Finding the vendor programmer and the size tool in fake install trees: STM32CubeIDE plugins
// of several versions, STM32CubeProgrammer and STM32CubeCLT installations, folders of PATH,
// copies that do not answer. Every fake tool is a shell script that answers "--version" the
// way the real tool does, and only when it runs in its own folder.

#include "CliContract.h"
#include "FakeLog.h"
#include "FakeRunner.h"
#include "LogPalette.h"
#include "ProbeActions.h"
#include "ProgrammerFront.h"
#include "ToolDiscovery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/types.h>

using namespace tw;

namespace {

// The vendor tool's answer as published (sistemicorp/scripts,
// public/prism/drivers/stlinkv3mods/README.md: STM32_Programmer_CLI --version, v2.20.0 on
// Linux), colour codes and all.
const QString kPublishedAnswer = QStringLiteral(
    "\x1b[36m\x1b[01m      -------------------------------------------------------------------\n"
    "\x1b[39;49m\x1b[0m\x1b[36m\x1b[01m                        STM32CubeProgrammer v2.20.0       "
    "           \n"
    "\x1b[39;49m\x1b[0m\x1b[36m\x1b[01m      "
    "-------------------------------------------------------------------\n\n"
    "\x1b[39;49m\x1b[0m\x1b[39;49mSTM32CubeProgrammer version: 2.20.0 \n\n\x1b[39;49m\x1b[0m");

// Places of the fake tree, relative to its root.
const QString kInstall = QStringLiteral("home/ala/Documents/Tarnwick/");
// The tool folder copies lie below kInstall, so they sit in the folder that InstallDir() hands to
// the search.
const QString kToolFolderCli = kInstall + QStringLiteral("tools/bin/STM32_Programmer_CLI");
const QString kToolFolderSize = kInstall + QStringLiteral("tools/bin/arm-none-eabi-size");
// This plugin folder sits in an older IDE than kIde1141. When both answer, the programmer rows
// expect the newer IDE's copy.
const QString kIde1132 = QStringLiteral(
    "opt/st/stm32cubeide_1.13.2/plugins/"
    "com.st.stm32cube.ide.mcu.externaltools.cubeprogrammer.linux64_2.1.0.202305091550/tools/bin/"
    "STM32_Programmer_CLI");
// This is the 1.14.1 IDE's programmer plugin. Several rows give it the highest installed version,
// 2.15.0.
const QString kIde1141 = QStringLiteral(
    "opt/st/stm32cubeide_1.14.1/plugins/"
    "com.st.stm32cube.ide.mcu.externaltools.cubeprogrammer.linux64_2.1.400.202401151627/tools/"
    "bin/STM32_Programmer_CLI");
// This IDE lies below the home folder that Places() sets, not below the system folders, so it
// checks that the home folder is searched too.
const QString kHomeIde = QStringLiteral(
    "home/ala/st/stm32cubeide_1.15.0/plugins/"
    "com.st.stm32cube.ide.mcu.externaltools.cubeprogrammer.linux64_2.1.500.202403291500/tools/"
    "bin/STM32_Programmer_CLI");
// An IDE unpacked where no search looks; found only as the program's starter.
const QString kOwnIdeExe = QStringLiteral("home/ala/apps/cubeide/stm32cubeide");
// This has the same plugin folder as kIde1132, but below the unpacked IDE whose starter is
// kOwnIdeExe. Its source comes out as plain "STM32CubeIDE" with no version.
const QString kOwnIde = QStringLiteral(
    "home/ala/apps/cubeide/plugins/"
    "com.st.stm32cube.ide.mcu.externaltools.cubeprogrammer.linux64_2.1.0.202305091550/tools/bin/"
    "STM32_Programmer_CLI");
// This standalone programmer is installed below the home folder, and the chosen-option rows use it
// as the chosen file.
const QString kHomeCubeProg =
    QStringLiteral("home/ala/STMicroelectronics/STM32Cube/STM32CubeProgrammer/bin/"
                   "STM32_Programmer_CLI");
// This standalone programmer lies under usr/local, below rootPrefix. The "chosen folder" row gives
// only its bin folder as the option.
const QString kUsrLocalCubeProg =
    QStringLiteral("usr/local/STMicroelectronics/STM32Cube/STM32CubeProgrammer/bin/"
                   "STM32_Programmer_CLI");
// This copy sits inside a bundled install, and its expected source names the bundle and its folder
// version ("STM32CubeCLT 1.16.0").
const QString kClt =
    QStringLiteral("opt/st/stm32cubeclt_1.16.0/STM32CubeProgrammer/bin/STM32_Programmer_CLI");
// The programmer rows put usr/bin before the home bin folder in PATH, so this copy is asked first
// among the PATH copies.
const QString kUsrBinCli = QStringLiteral("usr/bin/STM32_Programmer_CLI");
const QString kHomeBinCli = QStringLiteral("home/ala/bin/STM32_Programmer_CLI");

// The size tool inside the 1.13.2 IDE's GNU tools plugin.
const QString kIde1132Size = QStringLiteral(
    "opt/st/stm32cubeide_1.13.2/plugins/"
    "com.st.stm32cube.ide.mcu.externaltools.gnu-tools-for-stm32.11.3.rel1.linux64_1.1.0."
    "202305091550/tools/bin/arm-none-eabi-size");
// The newer GNU tools plugin of the 1.14.1 IDE. It sits beside kIde1141OldSize in the same plugins
// folder.
const QString kIde1141Size = QStringLiteral(
    "opt/st/stm32cubeide_1.14.1/plugins/"
    "com.st.stm32cube.ide.mcu.externaltools.gnu-tools-for-stm32.11.3.rel1.linux64_1.1.100."
    "202310310803/tools/bin/arm-none-eabi-size");
// An older GNU tools plugin still left in the 1.14.1 IDE. It answers with a lower version, so it
// must lose to kIde1141Size.
const QString kIde1141OldSize = QStringLiteral(
    "opt/st/stm32cubeide_1.14.1/plugins/"
    "com.st.stm32cube.ide.mcu.externaltools.gnu-tools-for-stm32.10.3-2021.10.linux64_1.0.0."
    "202111181127/tools/bin/arm-none-eabi-size");
// The size tool inside the bundled install's GNU tools folder.
const QString kCltSize =
    QStringLiteral("opt/st/stm32cubeclt_1.16.0/GNU-tools-for-STM32/bin/arm-none-eabi-size");
// The only PATH size tool: sizeTool() and linesOfTheToolsInUse() search PATH as just usr/bin.
const QString kUsrBinSize = QStringLiteral("usr/bin/arm-none-eabi-size");

// What a fake tool does: answer with a version, fail as a copy without its libraries, hang
// (with a child that hangs too), print without end, answer but leave a child running, or lack
// the execute permission. Those that run on write their process id (their process group's)
// beside them, into "<name>.pid".
const QString kBroken = QStringLiteral("broken");
// The answer that makes a copy and a background child sleep long past the 5 s deadline.
const QString kHangs = QStringLiteral("hangs");
// The answer that makes a copy print the same banner line without end.
const QString kEndless = QStringLiteral("endless");
// The answer that makes a copy reply at once but leave a child sleeping.
const QString kLeavesChild = QStringLiteral("leaves-child");
// The answer that leaves out the execute permission, so the copy cannot be run at all.
const QString kNotExecutable = QStringLiteral("not-executable");

// Whether a process of the group is still running (one that has ended but not been collected
// yet does not count).
bool GroupRuns(pid_t group) {
    // Every /proc entry is scanned. Names that are not numbers give toInt() 0 and are skipped, and
    // so are processes that ended between listing and opening.
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + name + QStringLiteral("/stat"));
        if (name.toInt() <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (comm) state ppid pgrp ...
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // A zombie ("Z") has ended and only waits to be collected, so it does not count as
        // running.
        if (fields.size() > 2 && fields[2].toInt() == group && fields[0] != "Z")
            return true;
    }
    return false;
}

// A tree of fake tools below a temporary root.
class FakeInstalls {
public:
    // QVERIFY in a constructor only records the failure and returns; the object is still built and
    // the test goes on.
    FakeInstalls() { QVERIFY(dir.isValid()); }

    QString Root() const { return dir.path(); }
    // The root is joined with one '/'. kInstall ends in '/', so InstallDir() ends in a slash,
    // matching how CliPath and ToolFolder are given install folders elsewhere.
    QString Abs(const QString& rel) const { return dir.path() + QLatin1Char('/') + rel; }
    QString InstallDir() const { return Abs(kInstall); }

    // "path=answer": answer a version, kBroken, kHangs or kNotExecutable.
    bool Add(const QString& entry) {
        // The path is everything before the first '='. section(sep, 1) runs to the last field, so
        // the answer keeps any further '='. For example "usr/bin/arm-none-eabi-size=2.40" splits
        // into that path and "2.40".
        const QString rel = entry.section(QLatin1Char('='), 0, 0);
        const QString answer = entry.section(QLatin1Char('='), 1);
        // The file name alone decides whether a plain version answer imitates the size tool or the
        // vendor programmer.
        const bool size = rel.endsWith(QLatin1String("arm-none-eabi-size"));
        // Each script exits 127 with a missing-library message unless its physical working folder
        // equals its own resolved folder. It exits 2 for any argument other than --version. Only
        // then does it write its shell pid beside itself, so a ".pid" file proves the copy really
        // ran.
        QString body = QStringLiteral(
            "#!/bin/sh\n"
            "# Its libraries are beside it: it works only when run in its own folder.\n"
            "[ \"$(pwd -P)\" = \"$(dirname \"$(readlink -f \"$0\")\")\" ] || "
            "{ echo \"error while loading shared libraries: libhsmp.so\" >&2; exit 127; }\n"
            "[ \"$1\" = \"--version\" ] || exit 2\n"
            "echo $$ > \"$0.pid\"\n");
        // exec replaces the shell with sleep under the same pid, so the pid written above stays
        // the one still running. The background sleep is the child that must be stopped as well.
        if (answer == kHangs)
            body += QStringLiteral("sleep 300 &\nexec sleep 300\n");
        else if (answer == kEndless)
            body += QStringLiteral("exec yes \"STM32CubeProgrammer v2.16.0\"\n");
        else if (answer == kLeavesChild)
            body += QStringLiteral("sleep 300 &\necho \"STM32CubeProgrammer version: 2.14.0\"\n");
        else if (answer == kBroken)
            body += QStringLiteral("echo \"error while loading shared libraries: libQt5Core.so.5: "
                                   "cannot open shared object file\" >&2\nexit 127\n");
        else if (size)
            body += QStringLiteral("echo \"GNU size (GNU Tools for STM32 11.3.rel1) %1\"\n"
                                   "echo \"Copyright (C) 2022 Free Software Foundation, Inc.\"\n")
                        .arg(answer);
        else
            body += QStringLiteral("echo \"      ----------------------------------------\"\n"
                                   "echo \"              STM32CubeProgrammer v%1\"\n"
                                   "echo \"      ----------------------------------------\"\n"
                                   "echo\necho \"STM32CubeProgrammer version: %1 \"\n")
                        .arg(answer);
        // The parent folders are made first. The mkpath of a nested path builds every level, so
        // plugin trees of any depth can be created in one call.
        const QString path = Abs(rel);
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile f(path);
        // A short write counts as failure, as does a failed open. The QVERIFY around Add then
        // stops the test instead of searching a half-written tree.
        if (!f.open(QIODevice::WriteOnly) || f.write(body.toUtf8()) != body.toUtf8().size())
            return false;
        // Closing flushes the script before its permissions change and before any search tries to
        // run it.
        f.close();
        const auto read = QFile::ReadOwner | QFile::WriteOwner;
        // A kNotExecutable copy still gets a version script (its "version" is the word itself) but
        // only owner read and write. The "no execute permission" row expects it to be neither
        // chosen nor listed as passed over.
        return f.setPermissions(answer == kNotExecutable ? read : read | QFile::ExeOwner);
    }

    // The process group of the copy's last run; 0 when it never ran.
    pid_t GroupOf(const QString& rel) const {
        QFile pid(Abs(rel) + QStringLiteral(".pid"));
        // With no pid file (the copy never ran) the result is 0. Content that does not parse as a
        // number also gives toInt() 0.
        return pid.open(QIODevice::ReadOnly) ? pid_t(pid.readAll().trimmed().toInt()) : 0;
    }

    // rootPrefix makes system folders such as opt/st and usr/local be looked for below the tree.
    // PATH folders are made absolute in the order given, and an empty starter gives a null
    // QString.
    ToolSearchPlaces Places(const QStringList& pathDirs, const QString& parentExe) const {
        ToolSearchPlaces places;
        places.rootPrefix = Root();
        places.home = Abs(QStringLiteral("home/ala"));
        for (const QString& d : pathDirs)
            places.pathDirs << Abs(d);
        places.parentExecutable = parentExe.isEmpty() ? QString() : Abs(parentExe);
        return places;
    }

    QString Rel(const QString& abs) const {
        // Only paths below the root lose their prefix; others come back unchanged. An empty found
        // path therefore stays "" and matches an expected "" for "none".
        return abs.startsWith(Root() + QLatin1Char('/')) ? abs.mid(Root().size() + 1) : abs;
    }
    QStringList Rel(const QStringList& abs) const {
        QStringList rel;
        for (const QString& a : abs)
            rel << Rel(a);
        return rel;
    }

    QTemporaryDir dir;
};

const VersionAsker& Asker() {
    // A single asker with a 5000 deadline is built on first use and shared by every test. Its
    // deadline is the "no answer within 5 s" that misbehavingCopiesArePassedOver() expects.
    static const VersionAsker asker = ProcessVersionAsker(5000);
    return asker;
}

QStringList PathsOf(const QList<PassedOver>& silent) {
    QStringList paths;
    for (const PassedOver& copy : silent)
        paths << copy.path;
    return paths;
}

// Asks through `asker` and counts the programs asked.
VersionAsker Counting(int& asked, const VersionAsker& asker = Asker()) {
    // The counter is captured by reference, so it must outlive the returned asker; the inner asker
    // is copied in. Each call adds the number of programs in its batch, so asking three copies at
    // once adds 3.
    return [&asked, asker](const QStringList& programs) {
        asked += int(programs.size());
        return asker(programs);
    };
}

} // namespace

class TestToolDiscovery : public QObject {
    Q_OBJECT
private slots:
    void versionAnswers_data();
    void versionAnswers();
    void programmer_data();
    void programmer();
    void sizeTool_data();
    void sizeTool();
    void misbehavingCopiesArePassedOver();
    void changedCopyIsAskedAgain();
    void placesOfThisProcess();
    void frontChoosesFromTheSearch();
    void toolFolderStillComesFirst();
    void linesOfTheToolsInUse_data();
    void linesOfTheToolsInUse();
};

void TestToolDiscovery::versionAnswers_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("programmer");
    QTest::addColumn<QString>("sizeTool");
    // The published answer, colour codes and banner included, must give 2.20.0. A programmer
    // answer never counts as a size tool answer, nor the reverse, so the other column stays empty.
    QTest::newRow("vendor tool, published") << kPublishedAnswer << "2.20.0"
                                            << "";
    QTest::newRow("vendor tool, plain") << "STM32CubeProgrammer version: 2.14.0\n"
                                        << "2.14.0"
                                        << "";
    // The "v2.14.0" in the banner does not count; only the "version:" line gives a programmer
    // version.
    QTest::newRow("banner alone is no answer")
        << "      ---\n              STM32CubeProgrammer v2.14.0\n"
        << ""
        << "";
    QTest::newRow("missing library")
        << "./STM32_Programmer_CLI: error while loading shared libraries: libQt5Core.so.5\n"
        << ""
        << "";
    // binutils-arm-none-eabi 2.40 of Debian 12, on this machine.
    QTest::newRow("size tool, Debian")
        << "GNU size (2.40-2+18+b1) 2.40\nCopyright (C) 2023 Free Software Foundation, Inc.\n"
        << ""
        << "2.40";
    // The size version is the word after the parenthesis, date suffix and all: "2.42.0.20240614".
    QTest::newRow("size tool, GNU tools for STM32")
        << "GNU size (GNU Tools for STM32 13.3.rel1.20240926-1715) 2.42.0.20240614\n"
        << ""
        << "2.42.0.20240614";
    // The same line shape from another binutils tool gives no size version; only a "GNU size" line
    // counts.
    QTest::newRow("another binutils tool") << "GNU strip (2.40-2+18+b1) 2.40\n"
                                           << ""
                                           << "";
}

void TestToolDiscovery::versionAnswers() {
    QFETCH(QString, output);
    QFETCH(QString, programmer);
    QFETCH(QString, sizeTool);
    QCOMPARE(ProgrammerVersion(output), programmer);
    QCOMPARE(SizeToolVersion(output), sizeTool);
}

void TestToolDiscovery::programmer_data() {
    QTest::addColumn<QStringList>("tools");    // "path=answer"
    QTest::addColumn<QString>("chosen");       // the option, relative to the root
    QTest::addColumn<QString>("parentExe");    // the starting process's executable
    QTest::addColumn<QStringList>("pathDirs"); // PATH
    QTest::addColumn<QString>("expected");     // "" none
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("origin");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("silent");

    const QStringList noPath;
    const QStringList path{"usr/bin", "home/ala/bin"};
    // Short names for the origins in the rows. Origin 0 appears only where nothing is expected,
    // and there it is not compared.
    const int T = int(ToolOrigin::ToolFolder), S = int(ToolOrigin::Setting),
              I = int(ToolOrigin::Ide), C = int(ToolOrigin::CubeProgrammer),
              P = int(ToolOrigin::SystemPath);

    // The tool folder's copy wins although the IDE's answers a higher version (2.10.0 against
    // 2.15.0).
    QTest::newRow("tool folder first, even when older")
        << QStringList{kToolFolderCli + "=2.10.0", kIde1141 + "=2.15.0"} << ""
        << "" << path << kToolFolderCli << "2.10.0" << T << "tool folder" << QStringList{};
    // The tool folder's copy is skipped and listed as passed over, and the search goes on to the
    // installed copies.
    QTest::newRow("tool folder's copy does not answer")
        << QStringList{kToolFolderCli + "=" + kBroken, kIde1141 + "=2.15.0"} << ""
        << "" << path << kIde1141 << "2.15.0" << I << "STM32CubeIDE 1.14.1"
        << QStringList{kToolFolderCli};
    // A file chosen in the options comes before a newer installed copy.
    QTest::newRow("chosen file before the installed ones")
        << QStringList{kHomeCubeProg + "=2.13.0", kIde1141 + "=2.15.0"} << kHomeCubeProg << ""
        << path << kHomeCubeProg << "2.13.0" << S << "chosen in the options" << QStringList{};
    // The option may name a folder; the programmer inside it is used.
    QTest::newRow("chosen folder")
        << QStringList{kUsrLocalCubeProg + "=2.13.0", kIde1141 + "=2.15.0"}
        << QFileInfo(kUsrLocalCubeProg).path() << "" << path << kUsrLocalCubeProg << "2.13.0" << S
        << "chosen in the options" << QStringList{};
    // A chosen copy that does not answer is passed over, and the search falls back to the
    // installed copies.
    QTest::newRow("chosen copy does not answer")
        << QStringList{kHomeCubeProg + "=" + kBroken, kIde1132 + "=2.14.0"} << kHomeCubeProg << ""
        << path << kIde1132 << "2.14.0" << I << "STM32CubeIDE 1.13.2" << QStringList{kHomeCubeProg};
    QTest::newRow("two IDEs: the newer one's")
        << QStringList{kIde1132 + "=2.14.0", kIde1141 + "=2.15.0"} << ""
        << "" << path << kIde1141 << "2.15.0" << I << "STM32CubeIDE 1.14.1" << QStringList{};
    // Versions are compared across kinds of install: the standalone 2.16.0 beats the IDE's 2.15.0.
    QTest::newRow("STM32CubeProgrammer newer than the IDE")
        << QStringList{kIde1141 + "=2.15.0", kHomeCubeProg + "=2.16.0"} << ""
        << "" << path << kHomeCubeProg << "2.16.0" << C << "STM32CubeProgrammer" << QStringList{};
    // With the newest broken, the highest remaining version wins: 2.14.0 over 2.13.0. Only the
    // broken copy is listed as passed over.
    QTest::newRow("newest copy broken: the next newest")
        << QStringList{kIde1141 + "=" + kBroken, kIde1132 + "=2.14.0",
                       kUsrLocalCubeProg + "=2.13.0"}
        << ""
        << "" << path << kIde1132 << "2.14.0" << I << "STM32CubeIDE 1.13.2"
        << QStringList{kIde1141};
    QTest::newRow("IDE in the home folder")
        << QStringList{kIde1132 + "=2.14.0", kHomeIde + "=2.16.0"} << ""
        << "" << path << kHomeIde << "2.16.0" << I << "STM32CubeIDE 1.15.0" << QStringList{};
    // Both copies answer 2.14.0, and the tie goes to the IDE that started the process, reached
    // only through parentExecutable.
    QTest::newRow("the starting IDE wins a tie")
        << QStringList{kClt + "=2.14.0", kOwnIde + "=2.14.0"} << "" << kOwnIdeExe << path << kOwnIde
        << "2.14.0" << I << "STM32CubeIDE" << QStringList{};
    // Without a starter, the same unpacked IDE is not found, and nothing else is installed.
    QTest::newRow("an IDE elsewhere is not searched") << QStringList{kOwnIde + "=2.14.0"} << ""
                                                      << "" << noPath << ""
                                                      << "" << 0 << "" << QStringList{};
    QTest::newRow("STM32CubeCLT") << QStringList{kIde1132 + "=2.14.0", kClt + "=2.17.0"} << ""
                                  << "" << path << kClt << "2.17.0" << C << "STM32CubeCLT 1.16.0"
                                  << QStringList{};
    // PATH folders are tried in order: usr/bin's copy fails and the home bin copy is used.
    QTest::newRow("PATH: the first folder that answers")
        << QStringList{kUsrBinCli + "=" + kBroken, kHomeBinCli + "=2.12.0"} << ""
        << "" << path << kHomeBinCli << "2.12.0" << P << "PATH" << QStringList{kUsrBinCli};
    // An installed 2.14.0 beats the higher 2.18.0 found through PATH.
    QTest::newRow("installed copies before PATH, even older ones")
        << QStringList{kHomeBinCli + "=2.18.0", kIde1132 + "=2.14.0"} << ""
        << "" << path << kIde1132 << "2.14.0" << I << "STM32CubeIDE 1.13.2" << QStringList{};
    QTest::newRow("a copy without execute permission is no copy")
        << QStringList{kIde1141 + "=" + kNotExecutable, kUsrBinCli + "=2.11.0"} << ""
        << "" << path << kUsrBinCli << "2.11.0" << P << "PATH" << QStringList{};
    // An empty tree gives an empty path and version, and no passed-over copies.
    QTest::newRow("nothing anywhere") << QStringList{} << ""
                                      << "" << path << ""
                                      << "" << 0 << "" << QStringList{};
}

void TestToolDiscovery::programmer() {
    QFETCH(QStringList, tools);
    QFETCH(QString, chosen);
    QFETCH(QString, parentExe);
    QFETCH(QStringList, pathDirs);
    QFETCH(QString, expected);
    QFETCH(QString, version);
    QFETCH(int, origin);
    QFETCH(QString, source);
    QFETCH(QStringList, silent);

    FakeInstalls tree;
    for (const QString& t : tools)
        QVERIFY(tree.Add(t));
    QList<PassedOver> silentFound;
    // With no chosen option, a null QString is passed rather than the root itself.
    const FoundTool found =
        FindVendorProgrammer(tree.InstallDir(), chosen.isEmpty() ? QString() : tree.Abs(chosen),
                             tree.Places(pathDirs, parentExe), Asker(), &silentFound);
    QCOMPARE(tree.Rel(found.path), expected);
    QCOMPARE(found.version, version);
    if (!expected.isEmpty()) {
        QCOMPARE(int(found.origin), origin);
        QCOMPARE(found.source, source);
        // Folder() must be the canonical folder of the copy, the folder it has to run in;
        // canonicalPath also resolves links in the temporary root.
        QCOMPARE(found.Folder(), QFileInfo(tree.Abs(expected)).canonicalPath());
    }
    // Passed-over copies are compared in the order the search reports them.
    QCOMPARE(tree.Rel(PathsOf(silentFound)), silent);
}

void TestToolDiscovery::sizeTool_data() {
    QTest::addColumn<QStringList>("tools");
    QTest::addColumn<QString>("parentExe");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("source");

    QTest::newRow("tool folder first")
        << QStringList{kToolFolderSize + "=2.36.1", kIde1141Size + "=2.38.20220708"} << ""
        << kToolFolderSize << "2.36.1"
        << "tool folder";
    // Among every IDE size tool the highest version wins, even against an older plugin in the same
    // IDE. The PATH copy's 2.40 loses although its version is higher.
    QTest::newRow("the IDEs' newest, old plugins left beside new ones")
        << QStringList{kIde1132Size + "=2.38.20220708", kIde1141OldSize + "=2.36.1",
                       kIde1141Size + "=2.38.20230519", kUsrBinSize + "=2.40"}
        << "" << kIde1141Size << "2.38.20230519"
        << "STM32CubeIDE 1.14.1";
    // The bundled install's 2.42.0.20240614 beats the IDE's 2.38.20220708.
    QTest::newRow("STM32CubeCLT's GNU tools")
        << QStringList{kIde1132Size + "=2.38.20220708", kCltSize + "=2.42.0.20240614"} << ""
        << kCltSize << "2.42.0.20240614"
        << "STM32CubeCLT 1.16.0";
    // With the only installed copy broken, the search falls back to PATH.
    QTest::newRow("IDE's copy broken: Debian's")
        << QStringList{kIde1132Size + "=" + kBroken, kUsrBinSize + "=2.40"} << "" << kUsrBinSize
        << "2.40"
        << "PATH";
    QTest::newRow("nothing") << QStringList{} << ""
                             << ""
                             << ""
                             << "";
}

void TestToolDiscovery::sizeTool() {
    QFETCH(QStringList, tools);
    QFETCH(QString, parentExe);
    QFETCH(QString, expected);
    QFETCH(QString, version);
    QFETCH(QString, source);

    FakeInstalls tree;
    for (const QString& t : tools)
        QVERIFY(tree.Add(t));
    // The search is given a PATH of just usr/bin and no list for passed-over copies.
    const FoundTool found =
        FindSizeTool(tree.InstallDir(), tree.Places({"usr/bin"}, parentExe), Asker());
    QCOMPARE(tree.Rel(found.path), expected);
    QCOMPARE(found.version, version);
    QCOMPARE(found.source, source);
}

// Copies that misbehave when asked: three that hang (each with a child of its own), one that
// prints without end, one that answers but leaves a child running. All are asked at once; the
// one that answers is found, the others are passed over with their reasons, and nothing of
// any of them is left running. A later start asks none of them again.
void TestToolDiscovery::misbehavingCopiesArePassedOver() {
    FakeInstalls tree;
    QVERIFY(tree.Add(kIde1141 + "=" + kHangs));
    QVERIFY(tree.Add(kClt + "=" + kHangs));
    QVERIFY(tree.Add(kHomeIde + "=" + kHangs));
    QVERIFY(tree.Add(kUsrLocalCubeProg + "=" + kEndless));
    QVERIFY(tree.Add(kIde1132 + "=" + kLeavesChild));
    // No PATH and no starter. The answers file makes the results of this search remembered for the
    // next one.
    ToolSearchPlaces places = tree.Places({}, {});
    places.answersFile = tree.Abs(QStringLiteral("config/tool-versions"));
    const QString deadline = QStringLiteral("no answer within 5 s");

    QList<PassedOver> silent;
    const FoundTool found = FindVendorProgrammer(tree.InstallDir(), {}, places, Asker(), &silent);
    // Only the copy that leaves a child answers in time, so it is found with its 2.14.0.
    QCOMPARE(tree.Rel(found.path), kIde1132);
    QCOMPARE(found.version, QStringLiteral("2.14.0"));
    for (PassedOver& copy : silent)
        copy.path = tree.Rel(copy.path);
    // The reasons differ by kind: the hanging copies ran out of time, and the endless one was cut
    // off by its output size. The list follows the order the search reports, not the order the
    // copies were added.
    QCOMPARE(silent, (QList<PassedOver>{{kIde1141, deadline},
                                        {kHomeIde, deadline},
                                        {kUsrLocalCubeProg, "printed more than 64 KiB"},
                                        {kClt, deadline}}));
    // Every copy must have written its pid, which proves it ran. QTRY_VERIFY2 polls until its
    // process group is gone, so stopping may take a moment.
    for (const QString& copy : {kIde1141, kClt, kHomeIde, kUsrLocalCubeProg, kIde1132}) {
        const pid_t group = tree.GroupOf(copy);
        QVERIFY2(group > 0, qPrintable(copy));
        QTRY_VERIFY2(!GroupRuns(group), qPrintable(copy));
    }

    // Searching again with the same answers file asks no program at all. The same path and the
    // same count of passed-over copies come from the remembered answers.
    int asked = 0;
    QList<PassedOver> again;
    QCOMPARE(FindVendorProgrammer(tree.InstallDir(), {}, places, Counting(asked), &again).path,
             found.path);
    QCOMPARE(asked, 0);
    QCOMPARE(again.size(), silent.size());
}

// A remembered answer holds while the copy is the same file: one that changed is asked again,
// and so is one that gave no answer a day ago; the others are not.
void TestToolDiscovery::changedCopyIsAskedAgain() {
    FakeInstalls tree;
    QVERIFY(tree.Add(kIde1141 + "=2.15.0"));
    QVERIFY(tree.Add(kIde1132 + "=2.14.0"));
    QVERIFY(tree.Add(kIde1141Size + "=2.38.20230519"));
    ToolSearchPlaces places = tree.Places({}, {});
    places.answersFile = tree.Abs(QStringLiteral("config/tool-versions"));
    int asked = 0;
    // The first search asks all three copies, two programmers and a size tool, and picks the
    // highest, 2.15.0.
    QCOMPARE(DiscoverTools(tree.InstallDir(), {}, places, Counting(asked)).programmer.version,
             QStringLiteral("2.15.0"));
    QCOMPARE(asked, 3);

    // The file at kIde1132 is rewritten with another version, so its content and size change.
    QVERIFY(tree.Add(kIde1132 + "=2.16.10")); // another file in the same place
    asked = 0;
    const DiscoveredTools tools = DiscoverTools(tree.InstallDir(), {}, places, Counting(asked));
    // Only the rewritten copy is asked again. Its new 2.16.10 now beats the remembered 2.15.0.
    QCOMPARE(asked, 1);
    QCOMPARE(tree.Rel(tools.programmer.path), kIde1132);
    QCOMPARE(tools.programmer.version, QStringLiteral("2.16.10"));
    // The size tool's version still comes from the remembered answer without asking it.
    QCOMPARE(tools.sizeTool.version, QStringLiteral("2.38.20230519"));
}

// The places of this machine: PATH's folders in order (empty and repeated ones left out), the
// system's folders below TARNWICK_TOOLS_ROOT when it is set.
void TestToolDiscovery::placesOfThisProcess() {
    const QByteArray oldPath = qgetenv("PATH");
    // This PATH holds an empty entry and repeats /usr/local/bin; the result keeps the first place
    // of each folder.
    qputenv("PATH", "/usr/local/bin::/usr/bin:/usr/local/bin:/home/ala/bin");
    qputenv("TARNWICK_TOOLS_ROOT", "/tmp/fake-machine");
    const ToolSearchPlaces places = ToolSearchPlaces::OfThisProcess();
    // The environment is restored before any QCOMPARE, because a failed comparison returns at once
    // and would leave the changed PATH to later tests.
    qputenv("PATH", oldPath);
    qunsetenv("TARNWICK_TOOLS_ROOT");
    QCOMPARE(places.pathDirs, (QStringList{"/usr/local/bin", "/usr/bin", "/home/ala/bin"}));
    QCOMPARE(places.rootPrefix, QStringLiteral("/tmp/fake-machine"));
    // With the variable unset, there is no root prefix.
    QCOMPARE(ToolSearchPlaces::OfThisProcess().rootPrefix, QString());
}

// A front chooses from the search it is given: the programmer and the size tool found, each
// run in its own folder. Without a search only the tool folder counts.
void TestToolDiscovery::frontChoosesFromTheSearch() {
    FakeInstalls tree;
    QVERIFY(tree.Add(kToolFolderCli + "=" + kBroken));
    QVERIFY(tree.Add(kIde1141 + "=2.15.0"));
    QVERIFY(tree.Add(kIde1141Size + "=2.38.20230519"));
    const QString installDir = tree.InstallDir();
    // The tool folder copy is broken, so the search settles on the IDE's programmer and size tool.
    const ToolsInUse tools(installDir, DiscoverTools(installDir, {}, tree.Places({}, {}), Asker()));

    test::FakeRunner runner;
    const ProgrammerFront front(runner, tools);
    QCOMPARE(tree.Rel(front.Chosen().path), kIde1141);
    // The front has chosen the vendor tool, not the open programmer.
    QVERIFY(!front.Chosen().open);
    QCOMPARE(front.Chosen().folder, QFileInfo(tree.Abs(kIde1141)).canonicalPath());
    QCOMPARE(tree.Rel(front.SizeTool()), kIde1141Size);

    // The tool folder's copy, which did not answer, is all there is without the search.
    const ProgrammerFront unsearched(runner, ToolsInUse(installDir));
    QCOMPARE(unsearched.Chosen().path, CliPath(installDir));
    QCOMPARE(unsearched.SizeTool(), installDir + "tools/bin/arm-none-eabi-size");
}

// The tool folder is looked at on every choice: a vendor tool put there after the search (the
// tools are unpacked after start-up) is used at once; a copy there that did not answer is
// passed over, for the open programmer when nothing else was found.
void TestToolDiscovery::toolFolderStillComesFirst() {
    FakeInstalls tree;
    QVERIFY(tree.Add(kIde1132 + "=2.14.0"));
    const QString installDir = tree.InstallDir();
    const ToolsInUse tools(installDir, DiscoverTools(installDir, {}, tree.Places({}, {}), Asker()));
    // The search found only the IDE's copy, so that copy is chosen at first.
    QCOMPARE(tree.Rel(ChooseProgrammer(tools).path), kIde1132);
    // A copy added to the tool folder after the search is chosen at once, run from ToolFolder,
    // without searching again.
    QVERIFY(tree.Add(kToolFolderCli + "=2.16.0"));
    QCOMPARE(ChooseProgrammer(tools).path, CliPath(installDir));
    QCOMPARE(ChooseProgrammer(tools).folder, ToolFolder(installDir));

    FakeInstalls bare;
    // This tree has only a broken vendor copy in the tool folder and the open programmer beside
    // it.
    QVERIFY(bare.Add(kToolFolderCli + "=" + kBroken));
    QVERIFY(bare.Add(kInstall + "tools/bin/stm32_open_programmer=1.0"));
    const Programmer open = ChooseProgrammer(ToolsInUse(
        bare.InstallDir(), DiscoverTools(bare.InstallDir(), {}, bare.Places({}, {}), Asker())));
    // With no vendor copy answering anywhere, the choice falls to the open programmer at
    // OpenProgrammerPath.
    QVERIFY(open.open);
    QCOMPARE(open.path, OpenProgrammerPath(bare.InstallDir()));
}

void TestToolDiscovery::linesOfTheToolsInUse_data() {
    QTest::addColumn<QStringList>("tools");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("lines"); // "grey|text" or "red|text"; $R the root

    // Each found tool gives one line: its name, version, source in parentheses, then its full
    // path.
    QTest::newRow("IDE's programmer, Debian's size tool")
        << QStringList{kIde1141 + "=2.15.0", kUsrBinSize + "=2.40"} << ""
        << QStringList{"grey|programmer: STM32_Programmer_CLI 2.15.0 (STM32CubeIDE 1.14.1), $R/" +
                           kIde1141,
                       "grey|size tool: arm-none-eabi-size 2.40 (PATH), $R/" + kUsrBinSize};
    // When the open programmer is used, its line says so and names no version.
    QTest::newRow("open programmer")
        << QStringList{kInstall + "tools/bin/stm32_open_programmer=1.0", kToolFolderSize + "=2.40"}
        << ""
        << QStringList{"grey|programmer: Tarnwick open programmer (no STM32_Programmer_CLI "
                       "found), $R/" +
                           kInstall + "tools/bin/stm32_open_programmer",
                       "grey|size tool: arm-none-eabi-size 2.40 (tool folder), $R/" +
                           kToolFolderSize};
    // A silent chosen copy with nothing else gives three red lines, then a grey line naming the
    // passed-over copy and its reason.
    QTest::newRow("chosen programmer silent, nothing else")
        << QStringList{kHomeCubeProg + "=" + kBroken} << kHomeCubeProg
        << QStringList{"red|the programmer chosen in the options is not there or does not "
                       "answer: $R/" +
                           kHomeCubeProg,
                       "red|no programmer found: STM32_Programmer_CLI goes in $R/" + kInstall +
                           "tools/bin/, or install STM32CubeProgrammer or STM32CubeIDE",
                       "red|no size tool found: arm-none-eabi-size goes in $R/" + kInstall +
                           "tools/bin/, or install the Debian package binutils-arm-none-eabi",
                       "grey|passed over, no answer to --version: $R/" + kHomeCubeProg +
                           " (no version in its answer)"};
    // Passed-over programmers and size tools share one grey line, separated by ", ", each with its
    // reason.
    QTest::newRow("copies passed over, in one line")
        << QStringList{kIde1141 + "=" + kBroken, kIde1132 + "=2.14.0", kIde1132Size + "=" + kBroken,
                       kUsrBinSize + "=2.40"}
        << ""
        << QStringList{"grey|programmer: STM32_Programmer_CLI 2.14.0 (STM32CubeIDE 1.13.2), $R/" +
                           kIde1132,
                       "grey|size tool: arm-none-eabi-size 2.40 (PATH), $R/" + kUsrBinSize,
                       "grey|passed over, no answer to --version: $R/" + kIde1141 +
                           " (no version in its answer), $R/" + kIde1132Size +
                           " (no version in its answer)"};
}

void TestToolDiscovery::linesOfTheToolsInUse() {
    QFETCH(QStringList, tools);
    QFETCH(QString, chosen);
    QFETCH(QStringList, lines);

    FakeInstalls tree;
    for (const QString& t : tools)
        QVERIFY(tree.Add(t));
    const ToolsInUse found(tree.InstallDir(),
                           DiscoverTools(tree.InstallDir(),
                                         chosen.isEmpty() ? QString() : tree.Abs(chosen),
                                         tree.Places({"usr/bin"}, {}), Asker()));
    test::FakeLog log;
    test::FakeRunner runner;
    WriteToolsInUse(ProgrammerFront(runner, found), log);

    QStringList got;
    // Each log run must use a 9-point font, be grey or light red, and end in a newline. The
    // newline is dropped and the temporary root becomes $R, so the expected lines do not depend on
    // where the tree was made.
    for (const test::LogRun& run : log.Runs()) {
        QCOMPARE(run.font, QStringLiteral("Consolas"));
        QCOMPARE(run.size, 9);
        QVERIFY(run.color == Palette::clGray || run.color == Palette::LightRed);
        QString text = run.text;
        QVERIFY(text.endsWith('\n'));
        text.chop(1);
        got << (run.color == Palette::clGray ? "grey|" : "red|") + text.replace(tree.Root(), "$R");
    }
    QCOMPARE(got, lines);
}

QTEST_GUILESS_MAIN(TestToolDiscovery)
#include "tst_tooldiscovery.moc"

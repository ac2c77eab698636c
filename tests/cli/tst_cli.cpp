// The subcommands from start to end, as a script runs them: the program itself with a home of
// its own and no display, the simulated programmer (or only the open programmer) in its tool
// folder, exit codes, what the output holds piped and on a terminal, and the JSON summary.

#include "BootEmulator.h"
#include "FakeSysfs.h"
#include "FirmwareImage.h"
#include "FixturePaths.h"
#include "SimJournal.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

using namespace tw::test;

namespace {

// Folder of the sample project, fixed at build time; kElf is its Release image, the file most
// upload rows send, and the info rows read the linker map next to it.
const QString kSample = QStringLiteral(TARNWICK_SAMPLE_DIR);
const QString kElf = kSample + QStringLiteral("/Release/F407Blink.elf");

// Outcome of one run of the program; code stays -1 when the process did not exit normally, for
// example when Run killed it after the time limit.
struct Result {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// A home folder of its own in a temporary directory, removed again when the Home goes away. dir
// must stay declared before tools: members are built in declaration order, and tools is built from
// dir.path().
class Home {
public:
    // The tool folder sits under Documents/Tarnwick/tools/bin of the temporary home, and the
    // program looks for its programmers there; mkpath makes every missing level.
    Home() : tools(dir.path() + QStringLiteral("/Documents/Tarnwick/tools/bin")) {
        QDir().mkpath(tools);
    }
    // The simulated programmer stands in for the vendor's tool (test set-up).
    void WithSimulator() const { Copy(QStringLiteral(TARNWICK_SIM_CLI), "STM32_Programmer_CLI"); }
    // Puts only the open programmer in place; it does not remove a simulator copied earlier, so
    // callers that need the simulator gone delete it themselves.
    void WithOpenProgrammerOnly() const {
        Copy(QStringLiteral(TARNWICK_OPEN_PROGRAMMER), "stm32_open_programmer");
    }
    // QFile::copy does not overwrite an existing file, so the target is removed first. The
    // owner-only read, write and execute bits make the copy runnable as a program.
    void Copy(const QString& from, const char* name) const {
        const QString to = tools + QLatin1Char('/') + QLatin1String(name);
        QFile::remove(to);
        QFile::copy(from, to);
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // File the simulated programmer keeps its runs in; ReadJournal counts them. readFlash also
    // uses this path plus ".flash" as the simulated chip's flash contents.
    QString Journal() const { return tools + QStringLiteral("/STM32_Programmer_CLI.journal"); }

    // Without the display variables the program finds no display. NO_COLOR is dropped so each test
    // chooses colour itself. HOME and XDG_CONFIG_HOME point into the temporary folder, so options
    // written by severalProbes are the only ones the program reads.
    QProcessEnvironment Env() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NO_COLOR"})
            env.remove(QString::fromLatin1(name));
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.path() + "/.config");
        env.insert("TARNWICK_SIM_LINE_DELAY_MS", "0");
        return env;
    }

    QTemporaryDir dir;
    const QString tools;
};

// An empty folder leaves QProcess's working directory unset, so the child starts in the test's own
// current folder. Output is read only after the process has ended; nothing is collected while it
// runs.
Result Run(const QStringList& args, const QProcessEnvironment& env, const QString& folder = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral(TARNWICK_PROGRAM), args);
    Result r;
    // After 120 seconds the child is killed, and the second wait reaps it so its output can still
    // be read; its exit status is then not NormalExit, so code becomes -1.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A chip's flash before a test: random bytes, so that every offset is told apart.
QByteArray RandomFlash(qsizetype bytes) {
    // Each byte keeps the low 8 bits of a fresh 32-bit random value. With 1 MB of noise, bytes
    // read from a wrong offset or in a wrong order almost surely differ from flash.mid(offset,
    // length).
    QByteArray flash(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i)
        flash[i] = char(QRandomGenerator::global()->generate());
    return flash;
}

// The bytes a read wrote into `path` from `address`: raw, or from Intel HEX (which must start
// at `address`); empty with `why` set when the file does not hold them.
QByteArray ReadBack(const QString& path, quint32 address, QString* why) {
    // Checked without regard to case, so "part.HEX" takes the Intel HEX path. For a raw file a
    // failed open sets why, and readAll on the unopened file then returns empty.
    if (!path.endsWith(QLatin1String(".hex"), Qt::CaseInsensitive)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            *why = f.errorString();
        return f.readAll();
    }
    const tw::FirmwareImage image = tw::ReadFirmwareFile(path, 0);
    // A HEX file whose data begin at another address fails here even if its bytes match, because
    // the address it records is part of what read must get right.
    if (!image.Ok() || image.Start() != address) {
        *why = QStringLiteral("HEX starts at 0x%1: %2").arg(image.Start(), 0, 16).arg(image.error);
        return {};
    }
    // The decoded image as one byte array, which readFlash compares with the slice of the chip's
    // flash.
    return tw::FlatImage(image);
}

// protectedChip checks that this exact text appears exactly once in the output, so it must match
// the program's message character for character.
const QString kProtectedRemedy = QStringLiteral(
    "the chip is read-out protected (level 1): nothing can be read or written until the "
    "protection is removed, which erases the whole flash (STM32_Programmer_CLI -c port=... -rdu, "
    "or stm32flash -k PORT over the UART bootloader)");

// Every name in `folder`, hidden ones too.
QStringList Names(const QString& folder) {
    // Hidden entries count too, so a leftover dot-file beside the written file makes the name list
    // longer and fails the comparison.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The lines of the one record in `folder`.
QStringList ReadCsv(const QString& folder) {
    // Anything but exactly one CSV file gives an empty list. Lines are split on CRLF only, and
    // empty parts are dropped: "header\r\nrow\r\n" gives two lines, while a file ending its lines
    // in LF alone comes back as one.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.csv")});
    if (files.size() != 1)
        return {};
    QFile f(folder + QLatin1Char('/') + files.first());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

} // namespace

// Every test builds its own Home, starts the built program as a child process and judges it by
// exit code, printed text and the runs recorded in the simulated programmer's journal.
class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Exit codes a script can act on; a failure is never 0.
    void exitCodes_data() {
        // Rows map outcomes to codes: 0 done, 1 failed, 2 another chip, 3 no probe, chip or port,
        // 4 a bad file, address or project, 5 a missing tool, 64 a wrong command line.
        QTest::addColumn<QStringList>("args");
        // Besides these prefixes, setup may be "no programmer" or "no stm32flash", each handled in
        // exitCodes.
        QTest::addColumn<QString>("setup"); // "fault=<sim fault>", "chip=<names>", "broken"
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says"); // in the output
        QTest::addColumn<int>("runs");     // programmer runs (-1: not looked at)
        // The map's path without its extension; "info, no map" appends X, so no such map exists.
        const QString map = kSample + "/Release/F407Blink";
        // A successful upload leaves two runs of the simulated programmer in the journal.
        QTest::newRow("upload") << QStringList{"upload", kElf} << "" << 0
                                << "Start operation achieved successfully" << 2;
        QTest::newRow("upload, verify, hex with the project given")
            << QStringList{"upload", kSample + "/Release/F407Blink.hex", "--project", kSample,
                           "--verify"}
            << "" << 0 << "Download verified successfully" << 2;
        // The simulator reports another device name; the run stops after one programmer run with
        // exit 2 and nothing written.
        QTest::newRow("chip of another project")
            << QStringList{"upload", kElf} << "chip=STM32G03x/STM32G04x" << 2
            << "the project is for a different microcontroller !" << 1;
        QTest::newRow("no probe") << QStringList{"upload", kElf} << "fault=no_probe" << 3
                                  << "Error: No debug probe detected." << 1;
        QTest::newRow("download fails")
            << QStringList{"upload", kElf} << "fault=download_fail" << 1 << "Upload FAILED" << 2;
        // Missing files and missing project files end with exit 4 and no programmer run at all.
        QTest::newRow("file missing")
            << QStringList{"upload", kSample + "/nope.elf"} << "" << 4 << "does not exist" << 0;
        QTest::newRow("project without a project file")
            << QStringList{"upload", kElf, "--project", "/tmp"} << "" << 4
            << "no project file (.cproject) in /tmp" << 0;
        // Nothing in the tool folder can run as a programmer, and nothing to unpack over it.
        QTest::newRow("no programmer")
            << QStringList{"upload", kElf} << "no programmer" << 5 << "no programmer found" << 0;
        // check asks the chip once: one journal entry.
        QTest::newRow("check") << QStringList{"check"} << "" << 0 << "Connected MCU : " << 1;
        // The probe named by its serial number, the chip left as it is after writing.
        QTest::newRow("upload to a chosen probe, not started")
            << QStringList{"upload", kElf, "--probe", "066DFF575251717867154417", "--no-start"}
            << "" << 0 << "Time: " << 2;
        QTest::newRow("check, no probe") << QStringList{"check"} << "fault=no_probe" << 3
                                         << "Error: No debug probe detected." << 1;
        QTest::newRow("erase") << QStringList{"erase"} << "" << 0 << "Erase done!" << 1;
        QTest::newRow("reset, no chip")
            << QStringList{"reset"} << "fault=no_target" << 3
            << "the chip was not reset: Error: No STM32 target found!" << 1;
        // info reads only the map and the project file, so the programmer never runs.
        QTest::newRow("info") << QStringList{"info", map, kSample} << "" << 0
                              << "Target MCU    : STM32F407VGTx" << 0;
        QTest::newRow("info, no map")
            << QStringList{"info", map + "X", kSample} << "" << 4 << "no linker map" << 0;
        // Every command-line mistake below ends with 64 and no programmer run.
        QTest::newRow("no file given")
            << QStringList{"upload"} << "" << 64 << "upload takes 1 argument" << 0;
        QTest::newRow("unknown option")
            << QStringList{"upload", kElf, "--fast"} << "" << 64 << "unknown option --fast" << 0;
        QTest::newRow("mistyped command")
            << QStringList{"uplaod", kElf} << "" << 64 << "unknown command uplaod" << 0;
        QTest::newRow("erase over UART")
            << QStringList{"erase", "--uart", "/dev/ttyUSB0"} << "" << 64 << "runs over SWD" << 0;
        QTest::newRow("info without a project file") << QStringList{"info", map, "/tmp"} << "" << 4
                                                     << "no project file (.cproject) in /tmp" << 0;
        // An empty value (a script's unset $PORT) or the name of another connection never
        // falls back to the ST-Link, and an option counts once.
        QTest::newRow("--uart empty") << QStringList{"upload", kElf, "--uart", ""} << "" << 64
                                      << "--uart is given an empty value" << 0;
        // The "--uart=" form with nothing after the sign counts as an empty value, just like a
        // separate empty argument.
        QTest::newRow("--uart= empty") << QStringList{"upload", kElf, "--uart="} << "" << 64
                                       << "--uart is given an empty value" << 0;
        QTest::newRow("--uart swd")
            << QStringList{"upload", kElf, "--uart", "swd"} << "" << 64
            << "--uart takes a serial port such as /dev/ttyUSB0, not swd" << 0;
        // A name that is no serial port is refused with exit 64; the message quotes the value as
        // given.
        QTest::newRow("--uart=USB1")
            << QStringList{"check", "--uart=USB1"} << "" << 64 << "not USB1" << 0;
        // A value of only blanks counts as empty.
        QTest::newRow("--probe empty") << QStringList{"erase", "--probe", " "} << "" << 64
                                       << "--probe is given an empty value" << 0;
        // The separate and the "=" forms of the same option add up: using both counts as giving it
        // twice.
        QTest::newRow("--uart twice")
            << QStringList{"upload", kElf, "--uart", "/dev/ttyUSB0", "--uart=/dev/ttyUSB1"} << ""
            << 64 << "--uart is given twice" << 0;
        QTest::newRow("--verify twice") << QStringList{"upload", kElf, "--verify", "--verify"} << ""
                                        << 64 << "--verify is given twice" << 0;
        // The address: a number (64 otherwise), word-aligned, in the chip's flash (4).
        for (const char* wrong : {"zzz", "-1", "0x0x8000000", "0x", "+0x8000000"})
            QTest::addRow("--address %s", wrong)
                << QStringList{"upload", kElf, "--address", wrong} << "" << 64
                << QStringLiteral("--address takes an address such as 0x08000000, not ") + wrong
                << 0;
        // A well-formed but unaligned address is a command-line error (64), while a well-formed
        // address outside the flash is exit 4.
        QTest::newRow("--address not word-aligned")
            << QStringList{"upload", kElf, "--address=0x08000002"} << "" << 64
            << "--address must be word-aligned" << 0;
        // 0x100 lies below any flash start, so it is refused without asking the chip: no run.
        QTest::newRow("--address below the flash")
            << QStringList{"upload", kElf, "--address", "0x100"} << "" << 4
            << "wrong start address 0x100" << 0;
        // 0x08100000 = 0x08000000 + 0x100000 is the first byte after the 1 MB flash; the flash
        // size comes from the chip, so one programmer run happens before the refusal.
        QTest::newRow("--address past the chip's flash")
            << QStringList{"upload", kElf, "--address", "0x08100000"} << "" << 4
            << "start address 0x08100000 lies outside the chip's flash 0x08000000..0x080FFFFF "
               "(1024 KB), nothing was written"
            << 1;
        // read: the file's format by its extension, the range inside the flash the chip
        // reports (1 MB here); refused before anything is read.
        const QString never = QDir::tempPath() + "/tst_cli-never-written.bin";
        // An unsupported extension is refused with exit 4 before anything runs.
        QTest::newRow("read into a .elf")
            << QStringList{"read", QDir::tempPath() + "/flash.elf"} << "" << 4
            << "read writes a .bin or a .hex file, not flash.elf" << 0;
        // The output folder is checked before the chip is asked, so a run into a missing folder
        // never starts the programmer.
        QTest::newRow("read into a missing folder")
            << QStringList{"read", "/nonexistent-folder/flash.bin"} << "" << 4
            << "cannot write /nonexistent-folder/flash.bin: no such folder" << 0;
        QTest::newRow("read, no file given")
            << QStringList{"read"} << "" << 64 << "read takes 1 argument" << 0;
        // "0" is refused like the malformed values: a read of no bytes is a command-line error.
        for (const char* wrong : {"zzz", "0", "-5", "0x1x"})
            QTest::addRow("read --size %s", wrong)
                << QStringList{"read", never, "--size", wrong} << "" << 64
                << QStringLiteral("--size takes a number of bytes such as 65536 or 0x10000, not ") +
                       wrong
                << 0;
        QTest::newRow("read --address malformed")
            << QStringList{"read", never, "--address", "0x0x8"} << "" << 64
            << "--address takes an address such as 0x08000000, not 0x0x8" << 0;
        // --size is accepted only by read; other commands refuse it with 64.
        QTest::newRow("--size with upload") << QStringList{"upload", kElf, "--size", "16"} << ""
                                            << 64 << "--size belongs to read" << 0;
        QTest::newRow("read from below the flash")
            << QStringList{"read", never, "--address", "0x100"} << "" << 4
            << "address 0x100 lies outside the chip's flash 0x08000000..0x080FFFFF (1024 KB), "
               "nothing was read"
            << 1;
        QTest::newRow("read from past the flash")
            << QStringList{"read", never, "--address", "0x08100000"} << "" << 4
            << "address 0x08100000 lies outside the chip's flash" << 1;
        // 0x080FFF00 + 0x101 = 0x08100001, one byte past the flash end 0x08100000; 0x101 is the
        // 257 bytes the message names.
        QTest::newRow("read reaching past the flash")
            << QStringList{"read", never, "--address", "0x080FFF00", "--size", "0x101"} << "" << 4
            << "257 bytes from 0x080FFF00 reach past the chip's flash" << 1;
        // No chip answers: exit 3 after one run, and `never` must still not exist afterwards.
        QTest::newRow("read, no chip") << QStringList{"read", never} << "fault=no_target" << 3
                                       << "Error: No STM32 target found!" << 1;
        // The open programmer without stm32flash: a tool is missing, nothing failed to answer.
        QTest::newRow("upload, stm32flash not installed")
            << QStringList{"upload", kElf, "--uart", "/dev/ttyUSB0"} << "no stm32flash" << 5
            << "stm32flash is not installed" << -1;
        // The simulator is removed in this setup, so its journal is not looked at (-1).
        QTest::newRow("check, stm32flash not installed")
            << QStringList{"check", "--uart", "/dev/ttyUSB0"} << "no stm32flash" << 5
            << "stm32flash is not installed" << -1;
    }
    // Every row starts with the simulated programmer in place; the setup column then changes the
    // environment or the tool folder.
    void exitCodes() {
        QFETCH(QStringList, args);
        QFETCH(QString, setup);
        QFETCH(int, code);
        QFETCH(QString, says);
        QFETCH(int, runs);
        Home home;
        home.WithSimulator();
        QProcessEnvironment env = home.Env();
        // mid(6) drops the six characters of "fault=", mid(5) the five of "chip=".
        if (setup.startsWith("fault="))
            env.insert("TARNWICK_SIM_FAULT", setup.mid(6));
        else if (setup.startsWith("chip="))
            env.insert("TARNWICK_SIM_DEVICE_NAME", setup.mid(5));
        else if (setup == "no programmer") {
            // A folder, not a file, takes the open programmer's name: the name is there but cannot
            // run. The size tool is copied so that the programmer is what is missing.
            QFile::remove(home.tools + "/STM32_Programmer_CLI");
            QDir().mkpath(home.tools + "/stm32_open_programmer");
            home.Copy(QStringLiteral(TARNWICK_ARM_SIZE), "arm-none-eabi-size");
        } else if (setup == "no stm32flash") {
            // Only the open programmer stays, and PATH below is cut down to the tool folder, so an
            // stm32flash installed on the machine is not found.
            QFile::remove(home.tools + "/STM32_Programmer_CLI");
            home.WithOpenProgrammerOnly();
            home.Copy(QStringLiteral(TARNWICK_ARM_SIZE), "arm-none-eabi-size");
            env.insert("PATH", home.tools); // nothing else of the machine's is found
        }
        const Result r = Run(args, env);
        // Stdout and stderr are searched together, so a message passes wherever the program writes
        // it.
        const QString all = QString::fromUtf8(r.out + r.err);
        QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + "\n" + all));
        QVERIFY2(all.contains(says), qPrintable(all));
        if (runs >= 0)
            QCOMPARE(ReadJournal(home.Journal()).size(), runs);
        // Checked for every row, not only the read rows: a refused read must not leave even an
        // empty file behind, and a leftover from an earlier run fails all rows.
        QVERIFY(!QFile::exists(QDir::tempPath() + "/tst_cli-never-written.bin"));
    }

    // The chip's flash, or a part of it, into a file: exactly the bytes the chip holds, over
    // SWD (the simulated programmer) and over UART (the open programmer into the emulated
    // bootloader), raw and as Intel HEX; nothing else is left in the folder.
    void readFlash_data() {
        QTest::addColumn<bool>("uart");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("range");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("length"); // -1: to the end of the flash
        // Each range is tested twice, once over SWD with the simulator and once over UART with the
        // emulated bootloader.
        for (const bool uart : {false, true}) {
            const char* link = uart ? "UART" : "SWD";
            QTest::addRow("%s, the whole flash, .bin", link)
                << uart << "flash.bin" << QStringList{} << 0 << -1;
            QTest::addRow("%s, the whole flash, .hex", link)
                << uart << "flash.hex" << QStringList{} << 0 << -1;
            // Offset 0x404 with 301 bytes, a size that is no multiple of four.
            QTest::addRow("%s, a part, .bin", link)
                << uart << "part.bin" << QStringList{"--address", "0x08000404", "--size", "301"}
                << 0x404 << 301;
            // 134283264 is decimal for 0x08000000 + 0x10000 = 134217728 + 65536, so the address is
            // accepted in decimal and the size in hex; the extension is in capitals.
            QTest::addRow("%s, a part, .HEX", link)
                << uart << "part.HEX" << QStringList{"--address=134283264", "--size=0x10000"}
                << 0x10000 << 0x10000;
            // Length -1 reads to the end: 0x100000 - 0xFF000 = 0x1000, so 4096 bytes are expected.
            QTest::addRow("%s, from an address to the end, .bin", link)
                << uart << "tail.bin" << QStringList{"--address", "0x080FF000"} << 0xFF000 << -1;
        }
    }
    void readFlash() {
        QFETCH(bool, uart);
        QFETCH(QString, name);
        QFETCH(QStringList, range);
        QFETCH(int, offset);
        QFETCH(int, length);
        // UART rows need stm32flash on the machine and are skipped without it; SWD rows always
        // run.
        if (uart && QStandardPaths::findExecutable("stm32flash").isEmpty())
            QSKIP("stm32flash not installed");
        const QByteArray flash = RandomFlash(1024 * 1024);
        Home home;
        // The emulator is made in both cases but only loaded and started for UART rows.
        BootEmulator emu(TARNWICK_BOOTEMU);
        QStringList args{"read", name};
        if (uart) {
            home.WithOpenProgrammerOnly();
            // The flash is loaded before Start, so the bootloader answers with these bytes from
            // the first command on.
            QVERIFY(emu.Preload(flash));
            QVERIFY2(emu.Start({"--chip", "0x413"}), qPrintable(emu.Problem()));
            args << "--uart" << emu.Port();
        } else {
            home.WithSimulator();
            // Over SWD the simulated chip's flash is the file beside the journal, written here
            // with the same random bytes.
            QFile chip(home.Journal() + ".flash");
            QVERIFY(chip.open(QIODevice::WriteOnly) && chip.write(flash) == flash.size());
        }
        QTemporaryDir caller; // the file is named from the caller's folder
        // The relative output name is resolved against caller, so the file must appear there and
        // nowhere else.
        const Result r = Run(args + range, home.Env(), caller.path());
        const QString all = QString::fromUtf8(r.out + r.err);
        QVERIFY2(r.code == 0, qPrintable(QString::number(r.code) + "\n" + all));
        QVERIFY2(all.contains("Read done!"), qPrintable(all));
        // The progress bar must reach 100%, with one or two spaces after the bar's edge.
        QVERIFY2(all.contains(QRegularExpression("\\|  ?100%")), qPrintable(all)); // the bar
        QCOMPARE(Names(caller.path()), QStringList{name});
        QString why;
        // Raw files ignore the address; a HEX file must start at 0x08000000 plus the row's offset.
        const QByteArray read = ReadBack(caller.filePath(name), 0x08000000 + offset, &why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(read == flash.mid(offset, length)); // whole: QCOMPARE would print a megabyte
    }

    // A read the chip refuses (over SWD a read-protected chip only says that the read failed)
    // ends with no file: none made, and an older one left as it was.
    void failedReadLeavesNoFile_data() {
        QTest::addColumn<bool>("older");
        QTest::newRow("no file before") << false;
        QTest::newRow("an older file") << true;
    }
    void failedReadLeavesNoFile() {
        QFETCH(bool, older);
        Home home;
        home.WithSimulator();
        QProcessEnvironment env = home.Env();
        // The simulator plays a read-out protected chip, so the read fails.
        env.insert("TARNWICK_SIM_PROTECTED", "1");
        QTemporaryDir caller;
        const QByteArray before("older contents");
        if (older) {
            QFile f(caller.filePath("flash.hex"));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(before) == before.size());
        }
        // The relative name lands in caller, where the older file, if any, was written.
        const Result r = Run({"read", "flash.hex"}, env, caller.path());
        const QString all = QString::fromUtf8(r.out + r.err);
        QVERIFY2(r.code == 1, qPrintable(QString::number(r.code) + "\n" + all));
        QVERIFY2(all.contains("nothing was read"), qPrintable(all));
        // Without an older file the folder stays empty; with one, only that name remains and its
        // bytes are checked next.
        QCOMPARE(Names(caller.path()), older ? QStringList{"flash.hex"} : QStringList{});
        if (older) {
            QFile f(caller.filePath("flash.hex"));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        }
    }

    // With two ST-Links connected: --probe as given, else the probe chosen last in the window
    // (kept in the options) when it is connected; with none of them chosen, nobody is asked:
    // the command line is refused with both listed and the programmer never runs.
    void severalProbes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("stored"); // the kept choice
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("probe"); // the sn= of the programmer's run; empty: no run
        // The two serials match the devices added to the fake sysfs below; a third serial in
        // another row is connected nowhere.
        const QString first = QStringLiteral("0671FF485550755187121723");
        const QString second = QStringLiteral("003A00283132510B38363431");
        QTest::newRow("the stored one") << QStringList{"check"} << second << 0 << second;
        QTest::newRow("the stored one, for an upload")
            << QStringList{"upload", kElf} << first << 0 << first;
        QTest::newRow("none stored") << QStringList{"check"} << "" << 64 << "";
        // A kept serial that is not connected counts as no choice: exit 64 and no run.
        QTest::newRow("the stored one is not connected")
            << QStringList{"erase"} << "066DFF575251717867154417" << 64 << "";
        // --probe wins over the kept choice.
        QTest::newRow("given") << QStringList{"reset", "--probe", first} << second << 0 << first;
    }
    void severalProbes() {
        QFETCH(QStringList, args);
        QFETCH(QString, stored);
        QFETCH(int, code);
        QFETCH(QString, probe);
        Home home;
        home.WithSimulator();
        QTemporaryDir sysfs;
        // Two ST-Link USB devices are written under the temporary root; TARNWICK_SYSFS_ROOT below
        // makes the program look there.
        FakeSysfs sys(sysfs.path());
        sys.AddUsbDevice({"1-2", "0483", "374b", "0671FF485550755187121723", "STMicroelectronics",
                          "STM32 STLink"});
        sys.AddUsbDevice(
            {"1-3", "0483", "3753", "003A00283132510B38363431", "STMicroelectronics", "STLINK-V3"});
        if (!stored.isEmpty()) {
            // XDG_CONFIG_HOME points at .config in the temporary home, so this file is where the
            // kept probe is read from.
            QVERIFY(QDir().mkpath(home.dir.path() + "/.config/Tarnwick"));
            QFile options(home.dir.path() + "/.config/Tarnwick/Tarnwick.reg");
            QVERIFY(options.open(QIODevice::WriteOnly));
            // The choice is stored under the key probe_serial in the section [Tarnwick].
            options.write("[Tarnwick]\n\"probe_serial\"=\"" + stored.toLatin1() + "\"\n");
        }
        QProcessEnvironment env = home.Env();
        env.insert("TARNWICK_SYSFS_ROOT", sysfs.path());

        const Result r = Run(args, env);
        const QString all = QString::fromUtf8(r.out + r.err);
        QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + "\n" + all));
        const QList<ToolRun> runs = ReadJournal(home.Journal());
        // With no choice the run must stop before the programmer: no journal entries, and the
        // refusal lists both probes, product name and serial, in the order they were added.
        if (probe.isEmpty()) {
            QVERIFY(runs.isEmpty());
            QVERIFY2(all.contains("several ST-Link probes are connected; name one with --probe: "
                                  "STM32 STLink, SN 0671FF485550755187121723; STLINK-V3, SN "
                                  "003A00283132510B38363431"),
                     qPrintable(all));
            return;
        }
        QVERIFY(!runs.isEmpty());
        // Every programmer run must name the chosen probe by its serial.
        for (const ToolRun& run : runs)
            QVERIFY2(run.args.contains("sn=" + probe), qPrintable(run.args.join(' ')));
    }

    // A port another program has open (a terminal left running) would take the bootloader's
    // answers: the run ends before the port is used, with exit 3 and the holder named.
    void portHeldByAnotherProgram_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("upload") << "upload";
        QTest::newRow("check") << "check";
    }
    void portHeldByAnotherProgram() {
        QFETCH(QString, command);
        Home home;
        home.WithOpenProgrammerOnly();
        BootEmulator emu(TARNWICK_BOOTEMU);
        QVERIFY2(emu.Start({"--chip", "0x413"}), qPrintable(emu.Problem()));
        // The test itself holds the port open, so the holder named must be this test binary with
        // its own process id.
        QFile holder(emu.Port()); // this test is the other program
        QVERIFY(holder.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
        QStringList args{command, "--uart", emu.Port()};
        if (command == "upload")
            args.insert(1, kElf);
        const Result r = Run(args, home.Env());
        const QString all = QString::fromUtf8(r.out + r.err);
        // A held port is exit 3, the same class as a missing probe.
        QVERIFY2(r.code == 3, qPrintable(QString::number(r.code) + "\n" + all));
        const QString held =
            QStringLiteral("serial port %1 is in use by another program: tst_cli (process %2)")
                .arg(emu.Port())
                .arg(QCoreApplication::applicationPid());
        QVERIFY2(all.contains(held), qPrintable(all));
        const QByteArray flash = emu.StopAndReadFlash();
        // Every byte still 0xFF means nothing was written.
        QVERIFY(flash.count('\xFF') == flash.size()); // nothing written
    }

    // A file that cannot be written ends the run before any probe or port is asked: exit 4,
    // the programmer never started.
    void badFileEndsBeforeTheProbe_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("says");
        QTest::newRow("empty bin") << "fw.bin" << QByteArray() << QStringList{}
                                   << "fw.bin: the file is empty, nothing was written";
        // The UART rows name a port that may not exist; exit 4 instead of 3 shows the file is
        // judged before the port is opened.
        QTest::newRow("empty hex, over UART")
            << "fw.hex" << QByteArray() << QStringList{"--uart", "/dev/ttyUSB0"}
            << "fw.hex: the file is empty, nothing was written";
        // A type 04 record: its bytes 02 00 00 04 08 00 sum to 0x0E, so the right checksum is
        // 0xF2; 0xF3 is one off.
        QTest::newRow("HEX with a bad checksum")
            << "fw.hex" << QByteArray(":020000040800F3\n:00000001FF\n") << QStringList{}
            << "fw.hex: line 1: bad checksum 0xf3";
        QTest::newRow("text named .elf")
            << "fw.elf" << QByteArray("a build log, saved under the wrong name\n")
            << QStringList{"--uart", "/dev/ttyUSB0"} << "fw.elf: not an ELF file";
        // With --watch the same empty file stops the whole production run before the first board.
        QTest::newRow("production run")
            << "fw.bin" << QByteArray() << QStringList{"--watch", "--count", "1"}
            << "fw.bin: the file is empty, production run not started";
    }
    void badFileEndsBeforeTheProbe() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, options);
        QFETCH(QString, says);
        Home home;
        home.WithSimulator();
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const Result r = Run(QStringList{"upload", file.fileName()} + options, home.Env());
        const QString all = QString::fromUtf8(r.out + r.err);
        QVERIFY2(r.code == 4, qPrintable(QString::number(r.code) + "\n" + all));
        QVERIFY2(all.contains(says), qPrintable(all));
        // The programmer never started: the journal is empty.
        QCOMPARE(ReadJournal(home.Journal()).size(), 0);
    }

    // A file whose name is not valid UTF-8 (Latin-1 "é") is written, and one in an IDE build
    // folder is still checked against its project, its linker map beside it.
    void nameNotUtf8_data() {
        QTest::addColumn<bool>("inProject");
        QTest::addColumn<QString>("says");
        QTest::newRow("a file of its own") << false << "Start operation achieved successfully";
        QTest::newRow("a build of a project") << true << "Target MCU    : STM32F407VGTx";
    }
    void nameNotUtf8() {
        QFETCH(bool, inProject);
        QFETCH(QString, says);
        namespace fs = std::filesystem;
        Home home;
        home.WithSimulator();
        QTemporaryDir dir;
        // encodeName gives the path's bytes, so std::filesystem can build names that are not valid
        // UTF-8.
        const fs::path root(QFile::encodeName(dir.path()).toStdString());
        const fs::path release = root / "Release";
        fs::create_directory(release);
        // Byte 0xE9 is "é" in Latin-1 and no valid UTF-8 on its own.
        const std::string base = "Blink-caf\xe9";
        fs::copy_file(QFile::encodeName(kElf).toStdString(), release / (base + ".elf"));
        // The project file goes in the folder above Release and the map beside the ELF under the
        // same odd base name, as an IDE build lays them out.
        if (inProject) {
            fs::copy_file(QFile::encodeName(kSample + "/.cproject").toStdString(),
                          root / ".cproject");
            fs::copy_file(QFile::encodeName(kSample + "/Release/F407Blink.map").toStdString(),
                          release / (base + ".map"));
        }
        // QProcess passes arguments as text: the shell makes the name's bytes.
        QProcessEnvironment env = home.Env();
        // With a UTF-8 locale the program reads names as UTF-8, so the lone 0xE9 byte really is
        // invalid for it.
        env.insert("LC_ALL", "C.UTF-8");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path() + "/Release");
        // The shell receives the program's path as $0; printf turns octal 351 (0xE9 = 233) into
        // the raw byte, and exec makes the shell's exit code the program's own.
        p.start("sh", {"-c", "exec \"$0\" upload \"$(printf 'Blink-caf\\351.elf')\"",
                       QStringLiteral(TARNWICK_PROGRAM)});
        QVERIFY(p.waitForFinished(120000));
        const QString all = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QVERIFY2(p.exitCode() == 0, qPrintable(all));
        QVERIFY2(all.contains(says), qPrintable(all));
        // Two runs, as for any successful upload.
        QCOMPARE(ReadJournal(home.Journal()).size(), 2);
    }

    // Help is printed the same way for all three forms, with exit 0, on stdout, and with the
    // command and exit-code lists.
    void helpListsCommandsAndExitCodes() {
        Home home;
        for (const QStringList& args :
             {QStringList{"--help"}, QStringList{"help"}, QStringList{"upload", "--help"}}) {
            const Result r = Run(args, home.Env());
            QCOMPARE(r.code, 0);
            for (const char* part : {"Tarnwick upload FILE", "Tarnwick read FILE", "Tarnwick info",
                                     "Exit codes:", "  3  no probe", "64 a wrong command line"})
                QVERIFY2(r.out.contains(part), r.out.constData());
        }
    }

    // Piped: plain lines, the bar as a few lines; on a terminal: colours and the bar redrawn
    // in place, unless NO_COLOR or --color=never.
    void outputFitsWhereItGoes_data() {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("escapes");
        // Piped output gets escapes only with --color=always; on a terminal they appear unless
        // NO_COLOR or --color=never turns them off.
        QTest::newRow("piped") << false << "" << false;
        QTest::newRow("piped, --color=always") << false << "--color=always" << true;
        QTest::newRow("terminal") << true << "" << true;
        QTest::newRow("terminal, NO_COLOR") << true << "NO_COLOR" << false;
        QTest::newRow("terminal, --color=never") << true << "--color=never" << false;
    }
    void outputFitsWhereItGoes() {
        QFETCH(bool, terminal);
        QFETCH(QString, colour);
        QFETCH(bool, escapes);
        Home home;
        home.WithSimulator();
        QProcessEnvironment env = home.Env();
        QStringList args{"upload", kElf};
        // Env removed NO_COLOR, so only this row sets it; any other non-empty value is passed as
        // an option.
        if (colour == "NO_COLOR")
            env.insert("NO_COLOR", "1");
        else if (!colour.isEmpty())
            args << colour;
        Result r;
        if (terminal) {
            // script(1) gives the program a pseudo-terminal as its standard output.
            const QString script = QStandardPaths::findExecutable("script");
            if (script.isEmpty())
                QSKIP("script (util-linux) not found");
            // The program and its arguments are joined with spaces into the single command line
            // script's -c runs.
            QStringList quoted{QStringLiteral(TARNWICK_PROGRAM)};
            for (const QString& a : args)
                quoted << a;
            QProcess p;
            p.setProcessEnvironment(env);
            // -q keeps script quiet, -e returns the child's exit code, and /dev/null throws away
            // the typescript file; the program's terminal output comes back on script's stdout.
            p.start(script, {"-qec", quoted.join(' '), "/dev/null"});
            QVERIFY(p.waitForFinished(60000));
            r.code = p.exitCode();
            r.out = p.readAllStandardOutput();
        } else {
            r = Run(args, env);
        }
        QVERIFY2(r.code == 0, r.out.constData());
        // "\x1b[38;2;" opens a 24-bit colour, so its presence tells whether colours were written.
        QCOMPARE(r.out.contains("\x1b[38;2;"), escapes);
        QByteArray plain = r.out;
        // Reset codes are removed so that a bar line ending "100%\x1b[0m\n" still counts.
        plain.replace("\x1b[0m", "");
        // Lines ending right after a percent sign, with LF when piped and CRLF through the
        // pseudo-terminal.
        const int barLines = int(plain.count("%\n") + plain.count("%\r\n"));
        if (terminal) {
            // A carriage return followed by erase-to-end-of-line redraws the bar on the same line.
            QVERIFY2(r.out.contains("\r\x1b[K"), r.out.constData()); // redrawn in place
        } else {
            // Piped output has no carriage return at all, shows one to five bar lines and reaches
            // 100%.
            QVERIFY2(!r.out.contains('\r'), r.out.constData());
            QVERIFY2(barLines >= 1 && barLines <= 5, r.out.constData());
            QVERIFY(r.out.contains("100%"));
        }
    }

    // With --json stdout holds only the JSON summary, so the whole of it must parse; the log goes
    // to stderr.
    void jsonSummary() {
        Home home;
        home.WithSimulator();
        const Result r = Run({"upload", kElf, "--json"}, home.Env());
        QCOMPARE(r.code, 0);
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(r.out, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, r.out.constData());
        QCOMPARE(o["result"].toString(), QString("done"));
        QCOMPARE(o["exitCode"].toInt(), 0);
        QCOMPARE(o["target"].toString(), QString("STM32F407VGTx"));
        QCOMPARE(o["family"].toString(), QString("STM32F4"));
        QVERIFY(o["flash"].toObject()["used"].toInt() > 0);
        // 1024 * 1024 = 1048576, the 1 MB flash of the sample's chip.
        QCOMPARE(o["flash"].toObject()["length"].toInt(), 1024 * 1024);
        QVERIFY(o["ram"].toObject()["used"].toInt() > 0);
        QCOMPARE(o["tool"].toObject()["path"].toString(),
                 home.tools + QStringLiteral("/STM32_Programmer_CLI"));
        QVERIFY(r.err.contains("Start operation achieved successfully")); // the log
    }

    // A production run from the command line: boards until --count passed, a CSV line each;
    // a board refused (another chip) makes the exit code 1.
    void watch_data() {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("result");
        // One good board with --count 1 ends on its own with exit 0; a refused board counts as a
        // failure, exit 1.
        QTest::newRow("one board") << "" << 0 << "passed";
        QTest::newRow("another chip") << "STM32G03x/STM32G04x" << 1 << "refused";
    }
    void watch() {
        QFETCH(QString, chip);
        QFETCH(int, code);
        QFETCH(QString, result);
        Home home;
        home.WithSimulator();
        QProcessEnvironment env = home.Env();
        if (!chip.isEmpty())
            env.insert("TARNWICK_SIM_DEVICE_NAME", chip);
        // The CSV record is written into this temporary folder.
        QTemporaryDir record;
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TARNWICK_PROGRAM),
                {"upload", kElf, "--watch", "--count", "1", "--record", record.path()});
        if (code != 0) { // a refused board is not written again: stop the run by hand
            // Waits up to 30 seconds until one CSV holds the header and a line for the board.
            QTRY_VERIFY_WITH_TIMEOUT(!QDir(record.path()).entryList({"*.csv"}).isEmpty() &&
                                         ReadCsv(record.path()).size() >= 2,
                                     30000);
            // terminate asks the program to stop; it must still end with exit code 1.
            p.terminate();
        }
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), code);
        const QStringList lines = ReadCsv(record.path());
        // The header plus one board.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith("time,probe,device_id"));
        // The seventh field, index 6, holds the board's result.
        QCOMPARE(lines.at(1).section(',', 6, 6), result);
    }

    // A read-out protected chip behind the UART bootloader: upload and read each say so in one
    // line with the remedy; nothing is written or read.
    void protectedChip_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("code");
        QTest::newRow("upload") << "upload" << 1;
        QTest::newRow("read") << "read" << 1;
    }
    void protectedChip() {
        QFETCH(QString, command);
        QFETCH(int, code);
        // Both rows need stm32flash on the machine and are skipped without it.
        if (QStandardPaths::findExecutable("stm32flash").isEmpty())
            QSKIP("stm32flash not installed");
        Home home;
        home.WithOpenProgrammerOnly();
        BootEmulator emu(TARNWICK_BOOTEMU);
        const QByteArray flash = RandomFlash(1024 * 1024);
        QVERIFY(emu.Preload(flash));
        // The emulated bootloader plays a read-out protected chip holding the random flash.
        QVERIFY2(emu.Start({"--chip", "0x413", "--protected"}), qPrintable(emu.Problem()));
        QTemporaryDir caller;
        QStringList args{command, "--uart", emu.Port()};
        // upload sends the sample ELF; read writes flash.bin, relative to caller.
        args.insert(1, command == "upload" ? kElf : QStringLiteral("flash.bin"));
        const Result r = Run(args, home.Env(), caller.path());
        const QString all = QString::fromUtf8(r.out + r.err);
        QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + "\n" + all));
        // Exactly once: the remedy must not be repeated by several steps of the run.
        QCOMPARE(all.count(kProtectedRemedy), 1);
        QCOMPARE(Names(caller.path()), QStringList{});
        // The flash still equals what was loaded, byte for byte.
        QVERIFY(emu.StopAndReadFlash() == flash); // nothing written
    }

    // Over a pseudo-terminal into the emulated bootloader, with the open programmer only: the
    // firmware's bytes in its flash; another chip: nothing written, exit 2.
    // A port named relative to the caller's folder is the caller's, not the tool folder's.
    void uartUpload_data() {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<int>("code");
        // The row names say which chip id is the project's; the other id must be refused with exit
        // 2.
        QTest::newRow("the project's chip") << "0x413" << false << 0;
        QTest::newRow("another chip") << "0x460" << false << 2;
        QTest::newRow("port named from the caller's folder") << "0x413" << true << 0;
    }
    void uartUpload() {
        QFETCH(QString, chip);
        QFETCH(bool, relative);
        QFETCH(int, code);
        if (QStandardPaths::findExecutable("stm32flash").isEmpty())
            QSKIP("stm32flash not installed");
        Home home;
        home.WithOpenProgrammerOnly();
        BootEmulator emu(TARNWICK_BOOTEMU);
        QVERIFY2(emu.Start({"--chip", chip}), qPrintable(emu.Problem()));
        QTemporaryDir caller;
        QString port = emu.Port();
        if (relative) {
            // A link named "board" in the caller's folder points at the emulator's port, and the
            // port is then given by that relative name.
            QVERIFY(QFile::link(emu.Port(), caller.filePath("board")));
            port = "board";
        }
        const Result r = Run({"upload", kElf, "--uart", port}, home.Env(), caller.path());
        QVERIFY2(r.code == code, r.out.constData());
        // The sample's raw image is what the chip's flash must hold from 0x08000000 after a good
        // upload.
        QFile bin(kSample + "/Release/F407Blink.bin");
        QVERIFY(bin.open(QIODevice::ReadOnly));
        const QByteArray image = bin.readAll();
        const QByteArray flash = emu.StopAndReadFlash();
        if (code == 0) {
            QString why;
            QVERIFY2(FlashHolds(flash, 0x08000000, image, &why), qPrintable(why));
        } else {
            // A refused chip keeps every byte at 0xFF.
            QVERIFY(flash.count('\xFF') == flash.size());
        }
    }
};

// Runs without a GUI; the tests only start processes and read files.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"

// The ST-Link check before every upload: which devices count, the log lines, and the
// recovery run of OpenOCD from the program's folder.

#include "FakeLog.h"
#include "FakeSysfs.h"
#include "LogPalette.h"
#include "OrvTools.h"
#include "StLinkPresence.h"
#include "UsbLister.h"
#include "platform/ProcessList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace tw;
using tw::test::FakeLog;
using tw::test::FakeSysfs;

namespace {

// FakeLog::Describe writes each line with its bracketed prefix. These strings are compared
// literally, so any change to the wording or the prefix breaks the rows below.
const QString kLooking = QStringLiteral("<Verdana 8 12632256>looking for ST Link");
const QString kCloneLine = QStringLiteral("<Verdana 9 8421631>ST Link - old version or CLONE");
const QString kTrying =
    QStringLiteral("<Verdana 8 16744703>Trying to resurect USB enumeration of STLink");
const QString kSuccess = QStringLiteral("<Verdana 8 46848>Resurection Succesfull");

// The ID is "USB\VID_xxxx&PID_xxxx\" followed by the instance. It uses four hex digits, e.g.
// 0x046d becomes 046D. toUpper runs before the instance is appended, so the instance keeps its own
// case.
UsbDeviceRecord Record(quint16 vid, quint16 pid, const char* desc, const char* instance) {
    return {vid, pid, QString::fromLatin1(desc),
            QStringLiteral("USB\\VID_%1&PID_%2\\")
                    .arg(vid, 4, 16, QLatin1Char('0'))
                    .arg(pid, 4, 16, QLatin1Char('0'))
                    .toUpper() +
                QString::fromLatin1(instance)};
}

// kV2 carries a serial-like instance. kClone carries the ampersand form that the clone test flags.
// kMouse is from another vendor.
const UsbDeviceRecord kV2 = Record(0x0483, 0x3748, "STM32 STLink", "55FF6B065177495619420887");
const UsbDeviceRecord kClone = Record(0x0483, 0x3748, "STM32 STLink", "5&1A2B3C4D&0&1");
const UsbDeviceRecord kMouse = Record(0x046d, 0xc077, "USB Optical Mouse", "5&2B3C4D5E&0&2");

// The processes running a given executable, with their arguments.
QList<QStringList> RunsOf(const QString& executable) {
    QList<QStringList> runs;
    // Only processes whose executable path matches exactly are kept.
    for (const platform::RunningProcess& p : platform::RunningProcesses()) {
        if (p.executable != executable)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(p.id));
        // A process may end between the listing and this read, so an unreadable cmdline is
        // skipped.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QStringList args = QString::fromLocal8Bit(cmdline.readAll()).split(QChar(0));
        // cmdline ends with a NUL, so splitting leaves an empty last element, which is removed
        // here.
        args.removeLast(); // after the last NUL
        runs << args;
    }
    return runs;
}

// Debian's OpenOCD laid out as tool preparation unpacks it: <installDir>OpenOCD/bin, and the
// scripts under <installDir>OpenOCD/scripts with a board script that keeps it waiting (no
// probe is attached here).
QString LayOpenOcd(const QString& installDir) {
    // An empty return fails the caller's isExecutable check, so any step that fails here is caught
    // there.
    const QString bin = installDir + QStringLiteral("OpenOCD/bin/");
    const QString board = installDir + QStringLiteral("OpenOCD/scripts/board/");
    if (!QDir().mkpath(bin) || !QDir().mkpath(board))
        return {};
    const QString openocd = bin + QStringLiteral("openocd");
    // QFile::copy also copies the permissions, so the copy stays executable.
    QFile::copy(QStringLiteral("/usr/bin/openocd"), openocd);
    QFile script(board + QStringLiteral("VRD_STM32F413VTGx.cfg"));
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // The board script makes OpenOCD wait for 20 s, so the recovery must end it rather than wait
    // for it to exit.
    script.write("sleep 20000\n");
    return openocd;
}

} // namespace

Q_DECLARE_METATYPE(UsbDeviceRecord)

class TestStLinkPresence : public QObject {
    Q_OBJECT
private slots:
    void candidates_data();
    void candidates();
    void logLines_data();
    void logLines();
    void recoveryRunsOwnOpenOcdOnly();
    void killProcessByName();
};

// The vendor must be 0483. Then a listed product ID, or the word stlink in any case with a blank
// or hyphen, makes a device a candidate. Other vendors never qualify, even when named ST-Link.
void TestStLinkPresence::candidates_data() {
    QTest::addColumn<UsbDeviceRecord>("device");
    QTest::addColumn<bool>("candidate");
    QTest::addColumn<bool>("oldOrClone");

    QTest::newRow("product ID, no name word")
        << Record(0x0483, 0x374B, "Composite Device", "066D") << true << false;
    // Each of these product IDs counts even with an empty description.
    for (quint16 pid : {0x3744, 0x3748, 0x374D, 0x374E, 0x374F, 0x3752, 0x3753})
        QTest::addRow("product ID %04x", pid) << Record(0x0483, pid, "", "1") << true << false;
    QTest::newRow("word stlink, other product")
        << Record(0x0483, 0x5740, "STM32 STLink", "66FF") << true << false;
    // An instance in the "5&…&0&1" form with the plain STLink description marks a clone. Row 502
    // shows the same form with another description is not one.
    QTest::newRow("clone: made-up instance part")
        << Record(0x0483, 0x5740, "STM32 STLink", "5&1A2B3C4D&0&1") << true << true;
    // Blanks around the instance are trimmed, and the description's case is ignored.
    QTest::newRow("clone: blanks around the instance part")
        << Record(0x0483, 0x3748, "stm32 stlink", " 5&1A2B&0&1 ") << true << true;
    QTest::newRow("made-up instance, other description")
        << Record(0x0483, 0x3748, "STM32 STLink (Interface 0)", "6&1A2B&0&0000") << true << false;
    QTest::newRow("upper case STLINK") << Record(0x0483, 0x1, "MY STLINK", "1") << true << false;
    QTest::newRow("mixed case St-Link") << Record(0x0483, 0x1, "St-Link V3", "1") << true << false;
    QTest::newRow("with blank ST LINK") << Record(0x0483, 0x1, "ST LINK", "1") << true << false;
    QTest::newRow("ST device, no word")
        << Record(0x0483, 0x5740, "Virtual COM Port", "1") << false << false;
    QTest::newRow("other vendor named ST-Link")
        << Record(0x1366, 0x3748, "ST-Link", "5&1A&0&1") << false << false;
}

void TestStLinkPresence::candidates() {
    QFETCH(UsbDeviceRecord, device);
    QFETCH(bool, candidate);
    QFETCH(bool, oldOrClone);
    // Clone detection is only checked for candidates, because the non-candidate rows carry no
    // meaningful value for it.
    QCOMPARE(IsStLinkCandidate(device), candidate);
    if (candidate)
        QCOMPARE(IsOldOrCloneStLink(device), oldOrClone);
}

// second is used only if a recovery lists the devices again, and listings counts how many listings
// were made. In these rows a recovery happens only when exactly one candidate that is not a clone
// is found. Success is logged only when the second listing shows two such entries.
void TestStLinkPresence::logLines_data() {
    QTest::addColumn<QList<UsbDeviceRecord>>("first");
    QTest::addColumn<QList<UsbDeviceRecord>>("second");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("listings");

    QTest::newRow("no ST-Link") << QList<UsbDeviceRecord>{kMouse} << QList<UsbDeviceRecord>{}
                                << QStringList{"", kLooking} << 1;
    QTest::newRow("two candidates") << QList<UsbDeviceRecord>{kV2, kMouse, kV2}
                                    << QList<UsbDeviceRecord>{} << QStringList{"", kLooking} << 1;
    // Each clone adds its warning line followed by a blank line, and with no genuine probe no
    // recovery is tried.
    QTest::newRow("clone") << QList<UsbDeviceRecord>{kClone} << QList<UsbDeviceRecord>{}
                           << QStringList{"", kLooking, kCloneLine, ""} << 1;
    QTest::newRow("clone and genuine, one line each clone")
        << QList<UsbDeviceRecord>{kClone, kV2, kClone} << QList<UsbDeviceRecord>{}
        << QStringList{"", kLooking, kCloneLine, "", kCloneLine, ""} << 1;
    QTest::newRow("recovery, still one entry")
        << QList<UsbDeviceRecord>{kMouse, kV2} << QList<UsbDeviceRecord>{kV2, kMouse}
        << QStringList{"", kLooking, kTrying} << 2;
    QTest::newRow("recovery, two entries after")
        << QList<UsbDeviceRecord>{kV2} << QList<UsbDeviceRecord>{kV2, kV2}
        << QStringList{"", kLooking, kTrying, kSuccess} << 2;
    QTest::newRow("recovery, probe gone after")
        << QList<UsbDeviceRecord>{kV2} << QList<UsbDeviceRecord>{}
        << QStringList{"", kLooking, kTrying} << 2;
}

// Without an openocd under the folder, the recovery's start fails, and only the log lines and the
// listing count show that it was attempted.
void TestStLinkPresence::logLines() {
    QFETCH(QList<UsbDeviceRecord>, first);
    QFETCH(QList<UsbDeviceRecord>, second);
    QFETCH(QStringList, lines);
    QFETCH(int, listings);

    // No OpenOCD in this folder: the recovery's start fails and nothing else changes.
    QTemporaryDir installDir;
    FakeLog log;
    int calls = 0;
    // The first call returns first and every later call returns second. The folder gets a trailing
    // '/' because the install folder is used as a prefix of "OpenOCD/…".
    LookForStLink(
        log, [&] { return ++calls == 1 ? first : second; }, installDir.path() + QLatin1Char('/'));
    QCOMPARE(log.Describe(), lines);
    QCOMPARE(calls, listings);
}

void TestStLinkPresence::recoveryRunsOwnOpenOcdOnly() {
    // One ST-Link V2 in a fake device tree, read through the real lister.
    QTemporaryDir sysDir;
    FakeSysfs sys(sysDir.path());
    sys.AddUsbDevice({QStringLiteral("1-4"), QStringLiteral("0483"), QStringLiteral("3748"),
                      QStringLiteral("55FF6B065177495619420887"), QString(),
                      QStringLiteral("STM32 STLink")});
    // The variable is set before the lister is loaded and used, so the listing reads the fake
    // tree.
    qputenv("TARNWICK_SYSFS_ROOT", QFile::encodeName(sysDir.path()));
    const UsbLister lister =
        LoadUsbLister(nullptr, QFileInfo(QStringLiteral(WDI_LIBRARY_PATH)).path());
    // A null entry point would mean the library did not provide the lister.
    QVERIFY(lister.WdiCreateList != nullptr);

    QTemporaryDir home;
    const QString installDir = home.path() + QStringLiteral("/Tarnwick/");
    const QString openocd = LayOpenOcd(installDir);
    QVERIFY(QFileInfo(openocd).isExecutable());

    // The user's own OpenOCD session, which the recovery must leave alone.
    QProcess users;
    // The user's session runs /usr/bin/openocd, not the copy, so RunsOf(openocd) does not see it.
    // Whatever the recovery stops is matched by the copy's path.
    users.start(QStringLiteral("/usr/bin/openocd"),
                {QStringLiteral("-c"), QStringLiteral("sleep 30000")});
    QVERIFY(users.waitForStarted());

    // Half-way through the run: what runs, and the probe enumerating a second time.
    QList<QStringList> duringRun;
    // The timer can fire only if LookForStLink runs Qt's event loop while it waits. At 500 ms it
    // records what runs and plugs in a second entry with the same serial.
    QTimer::singleShot(500, [&] {
        duringRun = RunsOf(openocd);
        // The second entry makes the next listing show two candidates, which is what yields the
        // success line.
        sys.AddUsbDevice({QStringLiteral("1-5"), QStringLiteral("0483"), QStringLiteral("3748"),
                          QStringLiteral("55FF6B065177495619420887"), QString(),
                          QStringLiteral("STM32 STLink")});
    });

    FakeLog log;
    QElapsedTimer took;
    took.start();
    LookForStLink(
        log, [&] { return ListUsbDevices(lister); }, installDir);
    const qint64 ms = took.elapsed();

    // The state is read before the kill, so it reflects what the recovery left running.
    const bool usersStillRuns = users.state() == QProcess::Running;
    users.kill();
    users.waitForFinished();

    QCOMPARE(log.Describe(), (QStringList{"", kLooking, kTrying, kSuccess}));
    // Exactly one run of the copy is expected, with its scripts named relative to the scripts
    // folder.
    QCOMPARE(duringRun, (QList<QStringList>{{openocd, "-f", "board/VRD_STM32F413VTGx.cfg", "-f",
                                             "interface/stlink.cfg"}}));
    QVERIFY(RunsOf(openocd).isEmpty());
    QVERIFY(usersStillRuns);
    // The run must take at least a second, and the failure message shows the measured
    // milliseconds.
    QVERIFY2(ms >= 1000, qPrintable(QString::number(ms)));
}

void TestStLinkPresence::killProcessByName() {
    // A name of this test's own, so that no other process on the machine can match.
    QTemporaryDir dir;
    // The copies of sleep use names unique to this test's process ID. The upper-case name with
    // ".EXE" is asked for in lower case, so the match must ignore case.
    const QString sleeper = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    const QString name = QStringLiteral("TWKILL%1.EXE").arg(QCoreApplication::applicationPid());
    const QString other = QStringLiteral("twkeep%1").arg(QCoreApplication::applicationPid());
    QVERIFY(QFile::copy(sleeper, dir.filePath(name)));
    QVERIFY(QFile::copy(sleeper, dir.filePath(other)));
    const QString asked = name.toLower(); // "twkill<pid>.exe"

    // With no such process running, false is expected.
    QVERIFY(!KillProcessByName(asked));

    QProcess a, b, keep;
    for (QProcess* p : {&a, &b})
        p->start(dir.filePath(name), {QStringLiteral("30")});
    keep.start(dir.filePath(other), {QStringLiteral("30")});
    for (QProcess* p : {&a, &b, &keep})
        QVERIFY(p->waitForStarted());

    QVERIFY(KillProcessByName(asked));
    QVERIFY(a.waitForFinished(5000));
    QVERIFY(b.waitForFinished(5000));
    // CrashExit is how QProcess reports a process ended by a signal.
    QCOMPARE(a.exitStatus(), QProcess::CrashExit); // ended at once, not asked to stop
    QCOMPARE(keep.state(), QProcess::Running);
    // The check is made by name, in lower case as well.
    QVERIFY(!IsProcessRunning(asked));
    keep.kill();
    keep.waitForFinished();
}

QTEST_GUILESS_MAIN(TestStLinkPresence)
#include "tst_stlink_presence.moc"

// The programmer front: one programmer chosen for its life, every run in that programmer's
// folder over the front's link, and the memory read judged as the other runs to their end.

#include "FakeLog.h"
#include "FakeRunner.h"
#include "ProgrammerFront.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;
using tw::test::FakeRunner;

// Registers the script type with Qt's meta-type system, so QTest::addColumn and QFETCH can carry
// it as a data column.
Q_DECLARE_METATYPE(FakeRunner::Script)

class TestProgrammerFront : public QObject {
    Q_OBJECT
private slots:
    void readMemory_data();
    void readMemory();
    void linkOfEveryRun();
};

void TestProgrammerFront::readMemory_data() {
    QTest::addColumn<FakeRunner::Script>("run");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("last"); // the log's last line
    // Two output lines and the default result give a successful read, and the log's last line is
    // "Read done! " with its trailing space.
    QTest::newRow("read") << FakeRunner::Output({"Reading data...\n", "Data read successfully\n"})
                          << true << "Read done! ";
    FakeRunner::Script refused = FakeRunner::Output(
        {"Error: Device is under Read Out Protection\n", "Error: Data read failed\n"});
    // The protection error line together with exit code 1 must give false, and the last log line
    // must be the front's protected-chip text rather than the raw error.
    refused.result = FakeRunner::Exit(1);
    QTest::newRow("protected chip") << refused << false << ReadOutProtectedText();
    // There is no output at all, only exit code 3, so the failure line can only be built from the
    // exit code.
    FakeRunner::Script silent;
    silent.result = FakeRunner::Exit(3);
    QTest::newRow("exit code, no error line")
        << silent << false << "nothing was read: the programmer ended with exit code 3";
}

void TestProgrammerFront::readMemory() {
    QFETCH(FakeRunner::Script, run);
    QFETCH(bool, read);
    QFETCH(QString, last);
    QTemporaryDir dir;
    const QString installDir = dir.path() + '/';
    // The tool folder and an empty file at the CLI path, owner-readable and executable, make the
    // tool folder's copy exist as a file for the front to choose.
    QVERIFY(QDir().mkpath(ToolFolder(installDir)));
    QFile vendor(CliPath(installDir));
    QVERIFY(vendor.open(QIODevice::WriteOnly));
    QVERIFY(vendor.setPermissions(QFile::ReadOwner | QFile::ExeOwner));

    FakeRunner runner;
    runner.scripts = {run};
    test::FakeLog log;
    const ProgrammerFront front(runner, ToolsInUse(installDir),
                                ProgrammerLink{Transport::SWD, {}, "066DFF"});
    // Address 0x08000000 and length 1024 must pass on as "-u 0x08000000 1024". The output path
    // with its space must stay one argument, unquoted.
    QCOMPARE(front.ReadMemory(0x08000000, 1024, "/tmp/back up.hex", log), read);
    QCOMPARE(runner.calls.size(), 1);
    QCOMPARE(runner.calls[0].program, CliPath(installDir));
    QCOMPARE(runner.calls[0].workingDir, ToolFolder(installDir));
    QCOMPARE(runner.calls[0].args, (QStringList{"-c", "port=swd", "sn=066DFF", "-u", "0x08000000",
                                                "1024", "/tmp/back up.hex"}));
    // SkipEmptyParts drops the empty piece after the final newline, so last() is the last written
    // line.
    QStringList lines = log.Text().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("reading memory, wait... "));
    QCOMPARE(lines.last(), last);
}

// Over UART the port names the chip: a probe given with the link is not named in any run.
void TestProgrammerFront::linkOfEveryRun() {
    FakeRunner runner;
    test::FakeLog log;
    const ProgrammerFront front(runner, ToolsInUse(QStringLiteral("/nowhere/")),
                                ProgrammerLink{Transport::UART, "/dev/ttyUSB0", "066DFF"});
    // Query, ReadUniqueId and ReadMemory each make one run, three in all, and the loop checks
    // every one of them.
    ConnectedChip chip;
    front.Query(chip, log);
    front.ReadUniqueId(UniqueIdPlace{0x1FFF7A10});
    front.ReadMemory(0x1FFF7A10, 12, "/tmp/u.bin", log);
    QCOMPARE(runner.calls.size(), 3);
    for (const FakeRunner::Call& call : runner.calls) {
        // Each run must open with "-c port=/dev/ttyUSB0"; the probe serial "066DFF" given with the
        // link must never appear as "sn=".
        QCOMPARE(call.args.mid(0, 2), (QStringList{"-c", "port=/dev/ttyUSB0"}));
        QVERIFY(!call.args.join(' ').contains("sn="));
        // The program is the front's chosen path, and "/nowhere/" holds no tools, so this is the
        // tool folder path under it.
        QCOMPARE(call.program, front.Chosen().path);
    }
}

QTEST_GUILESS_MAIN(TestProgrammerFront)
#include "tst_programmerfront.moc"

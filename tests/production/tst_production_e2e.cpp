// Production runs end to end: the program's process runner and real programs. Boards are the
// simulated programmer's scenarios (a chip, none, a failing download, another chip) changed
// between its runs, and emulated UART bootloaders started and stopped in turn behind one port
// name; probes that arrive and leave come as the USB detector's notices. The record is read
// back line by line, and each emulated chip's flash is compared with the file.

#include "BootEmulator.h"
#include "CsvRows.h"
#include "FakeLog.h"
#include "FakeProductionView.h"
#include "FixturePaths.h"
#include "ProcessRunner.h"
#include "ProductionRun.h"
#include "SimJournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;
using namespace tw::test;

namespace {

const QString kFirmware = QStringLiteral(TARNWICK_SAMPLE_DIR "/Release/F407Blink.bin");
// The simulated programmer's probe.
const QString kSimProbe = QStringLiteral("066DFF575251717867154417");

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Sha256(const QString& path) {
    return QString::fromLatin1(
        QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256).toHex());
}

// The simulator's scenario for its next runs.
void SimBoard(const char* fault, const char* deviceId = nullptr, const char* name = nullptr) {
    qputenv("TARNWICK_SIM_FAULT", fault);
    if (deviceId) {
        qputenv("TARNWICK_SIM_DEVICE_ID", deviceId);
        qputenv("TARNWICK_SIM_DEVICE_NAME", name);
    } else {
        qunsetenv("TARNWICK_SIM_DEVICE_ID");
        qunsetenv("TARNWICK_SIM_DEVICE_NAME");
    }
}

bool IsUpload(const ToolRun& run) {
    return run.args.contains(QStringLiteral("-d"));
}

// A program folder with one programmer in tools/bin, a record folder, and a run on the
// program's own process runner.
class Line {
public:
    explicit Line(const QString& programmer, const QString& name)
        : installDir(dir.path() + QStringLiteral("/program/")),
          journal(dir.filePath(QStringLiteral("journal"))), run(log, DefaultProcessRunner(), view) {
        const QString bin = installDir + QStringLiteral("tools/bin/");
        QDir().mkpath(bin);
        QFile::copy(programmer, bin + name);
        QFile::setPermissions(bin + name, QFile::ReadOwner | QFile::ExeOwner);
        qputenv("TARNWICK_SIM_JOURNAL", QFile::encodeName(journal));
        qputenv("TARNWICK_SIM_LINE_DELAY_MS", "1");
        request.upload.firmwareFile = kFirmware;
        request.tools = ToolsInUse(installDir);
        request.recordFolder = dir.filePath(QStringLiteral("records"));
        run.SetPollIntervalMs(100);
    }
    ~Line() {
        run.Disarm();
        for (const char* name : {"TARNWICK_SIM_FAULT", "TARNWICK_SIM_DEVICE_ID",
                                 "TARNWICK_SIM_DEVICE_NAME", "TARNWICK_SIM_JOURNAL"})
            qunsetenv(name);
    }

    QList<ToolRun> Runs() const { return ReadJournal(journal); }
    qsizetype Uploads() const {
        const QList<ToolRun> runs = Runs();
        return std::count_if(runs.begin(), runs.end(), IsUpload);
    }
    qsizetype Queries() const {
        const QList<ToolRun> runs = Runs();
        return std::count_if(runs.begin(), runs.end(), [](const ToolRun& r) {
            return r.args.contains(QStringLiteral("mode=HOTPLUG")) && !IsUpload(r);
        });
    }
    int Boards() const { return int(view.tallies.size()) - 1; }
    CsvRead Record() const { return ReadCsv(ReadAll(run.RecordPath())); }

    QTemporaryDir dir;
    const QString installDir;
    const QString journal;
    FakeLog log;
    FakeProductionView view;
    ProductionRun run;
    ProductionRequest request;
};

} // namespace

class TestProductionE2E : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("TARNWICK_SIM_LINE_DELAY_MS", "1"); }

    // Boards swapped on the programmer's SWD cable: each is written once however long it
    // stays; a failing board in the middle, another chip refused; the record line by line.
    void boardsOnTheCable() {
        Line line(QStringLiteral(TARNWICK_SIM_CLI), QStringLiteral("STM32_Programmer_CLI"));
        SimBoard("no_target");
        QVERIFY(line.run.Arm(line.request));
        QTRY_VERIFY_WITH_TIMEOUT(line.Queries() >= 2, 30000);
        QCOMPARE(line.Boards(), 0);

        SimBoard("none"); // board 1
        QTRY_COMPARE_WITH_TIMEOUT(line.Boards(), 1, 30000);
        QVERIFY(line.view.tallies.last().lastOk);
        const qsizetype queriesAfter = line.Queries();
        QTRY_VERIFY_WITH_TIMEOUT(line.Queries() >= queriesAfter + 3,
                                 30000); // it stays on the cable
        QCOMPARE(line.Uploads(), 1);
        QCOMPARE(line.Boards(), 1);
        QCOMPARE(line.run.State(), ProductionState::Written);

        SimBoard("no_target");
        QTRY_COMPARE_WITH_TIMEOUT(line.run.State(), ProductionState::Waiting, 30000);
        SimBoard("download_fail"); // board 2
        QTRY_COMPARE_WITH_TIMEOUT(line.Boards(), 2, 30000);
        QVERIFY(!line.view.tallies.last().lastOk);

        SimBoard("no_target");
        QTRY_COMPARE_WITH_TIMEOUT(line.run.State(), ProductionState::Waiting, 30000);
        SimBoard("none", "0x415", "STM32L47x/L48x"); // board 3, another chip
        QTRY_COMPARE_WITH_TIMEOUT(line.Boards(), 3, 30000);

        SimBoard("no_target");
        QTRY_COMPARE_WITH_TIMEOUT(line.run.State(), ProductionState::Waiting, 30000);
        SimBoard("none"); // board 4
        QTRY_COMPARE_WITH_TIMEOUT(line.Boards(), 4, 30000);
        line.run.Disarm();
        QTRY_VERIFY_WITH_TIMEOUT(!line.run.Armed(), 30000);
        QCOMPARE(line.Uploads(), 3);

        const CsvRead record = line.Record();
        QCOMPARE(record.problem, QString());
        QCOMPARE(record.rows.size(), 5);
        QCOMPARE(record.rows.at(0), ProductionRecord::kColumns);
        const QString sha = Sha256(kFirmware);
        const QStringList results{"passed", "failed", "refused", "passed"};
        const QStringList ids{"0x413", "0x413", "0x415", "0x413"};
        const QStringList errors{"", "Error: failed to download Segment[0]",
                                 "device ID 0x415, the first board's is 0x413", ""};
        for (int i = 0; i < 4; ++i) {
            const QStringList& row = record.rows.at(i + 1);
            QCOMPARE(row.size(), ProductionRecord::kColumns.size());
            QVERIFY(QDateTime::fromString(row.at(0), Qt::ISODate).isValid());
            QCOMPARE(row.at(1), kSimProbe);
            QCOMPARE(row.at(2), ids.at(i));
            QCOMPARE(row.at(3), QString()); // the simulator reads no memory
            QCOMPARE(row.at(4), QStringLiteral("F407Blink.bin"));
            QCOMPARE(row.at(5), sha);
            QCOMPARE(row.at(6), results.at(i));
            QCOMPARE(row.at(7), errors.at(i));
            bool ok = false;
            QVERIFY(row.at(8).toDouble(&ok) >= 0 && ok);
        }
        const ProductionTally tally = line.run.Tally();
        QCOMPARE(tally.passed, 2);
        QCOMPARE(tally.failed, 2);
        // Every upload verified and started the chip.
        for (const ToolRun& run : line.Runs())
            if (IsUpload(run)) {
                QVERIFY(run.args.contains(QStringLiteral("-v")));
                QVERIFY(run.args.contains(QStringLiteral("--start")));
            }
        // Nothing of the polls in the log: four board blocks and the run's own lines.
        QCOMPARE(line.log.Lines().filter(QRegularExpression(QStringLiteral("^board \\d  "))).size(),
                 4);
        QVERIFY(!line.log.Text().contains(QStringLiteral("No STM32 target found")));
    }

    // Boards with their own ST-Link: the probe arrives with the board and leaves with it, and
    // the run asks at once (no polls between); each board's commands name its own probe.
    void probesArriveAndLeave() {
        Line line(QStringLiteral(TARNWICK_SIM_CLI), QStringLiteral("STM32_Programmer_CLI"));
        line.run.SetPollIntervalMs(3600 * 1000);
        QString probe;
        line.run.SetProbePicker([&probe] { return probe; });
        SimBoard("no_probe");
        QVERIFY(line.run.Arm(line.request));
        QTRY_COMPARE_WITH_TIMEOUT(line.Runs().size(), 1, 30000);

        const QStringList probes{QStringLiteral("0670FF485550755187121723"),
                                 QStringLiteral("066BFF545150898367184242")};
        for (int board = 0; board < 2; ++board) {
            SimBoard("none");
            probe = probes.at(board);
            line.run.UsbDeviceChanged(QStringLiteral("VID_0483"), QStringLiteral("PID_374B"), true);
            QTRY_COMPARE_WITH_TIMEOUT(line.Boards(), board + 1, 30000);
            QVERIFY(line.view.tallies.last().lastOk);
            SimBoard("no_probe");
            probe.clear();
            line.run.UsbDeviceChanged(QStringLiteral("VID_0483"), QStringLiteral("PID_374B"),
                                      false);
            QTRY_COMPARE_WITH_TIMEOUT(line.run.State(), ProductionState::Waiting, 30000);
        }
        QList<QStringList> uploads;
        for (const ToolRun& run : line.Runs())
            if (IsUpload(run))
                uploads << run.args;
        QCOMPARE(uploads.size(), 2);
        QVERIFY(uploads.at(0).contains(QStringLiteral("sn=") + probes.at(0)));
        QVERIFY(uploads.at(1).contains(QStringLiteral("sn=") + probes.at(1)));
        QCOMPARE(line.Record().rows.size(), 3);
    }

    // The command line's run against the simulator ends by itself after the boards asked for.
    void watchUntilEnoughBoards() {
        Line line(QStringLiteral(TARNWICK_SIM_CLI), QStringLiteral("STM32_Programmer_CLI"));
        line.request.stopAfterPassed = 1;
        SimBoard("none");
        QVERIFY(WatchProductionRun(line.run, line.request).armed);
        QCOMPARE(line.run.Tally().passed, 1);
        QVERIFY(!line.run.Armed());
        QCOMPARE(line.Record().rows.size(), 2);
    }

#ifdef TARNWICK_BOOTEMU
    // Boards on the UART adapter's wires: emulated bootloaders started and stopped in turn
    // behind one port name, through the open programmer and stm32flash. A chip whose flash
    // refuses the writes fails; the others hold the file afterwards.
    void uartBoardsInTurn() {
        Line line(QStringLiteral(TARNWICK_OPEN_PROGRAMMER),
                  QStringLiteral("stm32_open_programmer"));
        const QString port = line.dir.filePath(QStringLiteral("ttyBOARD"));
        line.request.upload.transport = Transport::UART;
        line.request.upload.port = port;
        line.run.SetPollIntervalMs(200);
        QVERIFY(line.run.Arm(line.request));
        QTest::qWait(500); // polls without a board: nothing happens
        QCOMPARE(line.Boards(), 0);

        const QByteArray image = ReadAll(kFirmware);
        const QList<QStringList> faults{{}, {"--fault", "nack-write"}, {}};
        for (int board = 0; board < faults.size(); ++board) {
            BootEmulator emu(QStringLiteral(TARNWICK_BOOTEMU));
            QVERIFY2(emu.Start(faults.at(board)), qPrintable(emu.Problem()));
            QFile::remove(port);
            QVERIFY(QFile::link(emu.Port(), port));
            line.run.PortChanged(port, true);
            QTRY_COMPARE_WITH_TIMEOUT(line.Boards(), board + 1, 60000);
            // The board answers on, and is not written again.
            QTest::qWait(1000);
            QCOMPARE(line.Boards(), board + 1);
            QCOMPARE(line.run.State(), ProductionState::Written);
            const QByteArray flash = emu.StopAndReadFlash();
            QFile::remove(port);
            line.run.PortChanged(port, false);
            QTRY_COMPARE_WITH_TIMEOUT(line.run.State(), ProductionState::Waiting, 30000);
            const bool passes = faults.at(board).isEmpty();
            QCOMPARE(line.view.tallies.last().lastOk, passes);
            if (passes) {
                QString why;
                QVERIFY2(FlashHolds(flash, 0x08000000, image, &why), qPrintable(why));
            }
        }
        line.run.Disarm();
        const CsvRead record = line.Record();
        QCOMPARE(record.problem, QString());
        QCOMPARE(record.rows.size(), 4);
        const QStringList results{"passed", "failed", "passed"};
        for (int i = 0; i < 3; ++i) {
            const QStringList& row = record.rows.at(i + 1);
            QCOMPARE(row.at(1), port);
            QCOMPARE(row.at(2), QStringLiteral("0x413"));
            QCOMPARE(row.at(6), results.at(i));
            QCOMPARE(row.at(7).isEmpty(), results.at(i) == QLatin1String("passed"));
        }
    }
#endif
};

QTEST_GUILESS_MAIN(TestProductionE2E)
#include "tst_production_e2e.moc"

// A production run on a fake runner: which boards are written, refused or left alone, what
// the log, the tally and the record say about each, how the run starts, ends and reacts to
// the USB detector; and the readers of the programmer's output it relies on.

#include "CsvRows.h"
#include "FakeLog.h"
#include "FakeProductionView.h"
#include "FakeRunner.h"
#include "LogPalette.h"
#include "ProductionRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace tw;
using tw::test::FakeLog;
using tw::test::FakeProductionView;
using tw::test::FakeRunner;
using tw::test::ReadCsv;

namespace {

// Drives ProductionRun through a Bench that owns its FakeLog, FakeRunner and FakeProductionView.
// Each case queues one FakeRunner::Script per programmer call and then forces a poll with PollNow,
// so the scripts in a poll are listed in the order the run must call the programmer. Results are
// read back from the runner's recorded calls, the CSV record parsed by Rows, the log's lines and
// colours, and the tallies and states handed to the view. The last cases feed saved programmer
// output straight to the free readers for device ID, probe serial and unique ID.
const QString kProbe = QStringLiteral("066DFF575251717867154417");
// Default device-name list for Chip; projectTarget checks that the log names the first entry of
// this list for the connected MCU.
const QString kF4Names = QStringLiteral("STM32F405xx/F407xx/F415xx/F417xx");

// The chip's answer to the query, as the vendor's programmer gives it over SWD.
FakeRunner::Script Chip(const QString& id, const QString& names = kF4Names) {
    // Two output chunks: the probe block, whose serial the record's column 1 must carry (kProbe),
    // and the target block with the device ID the run keys boards on.
    return FakeRunner::Output(
        {QStringLiteral("ST-LINK SN  : ") + kProbe + QStringLiteral("\nST-LINK FW  : V2J40M27\n"),
         QStringLiteral("Device ID   : ") + id + QStringLiteral("\nDevice name : ") + names +
             QStringLiteral("\nDevice type : MCU\n")});
}

// A probe with no target behind it, ending with exit code 1; polls that get this mean no board is
// present.
FakeRunner::Script NoChip() {
    FakeRunner::Script s = FakeRunner::Output(
        {QStringLiteral("ST-LINK SN  : ") + kProbe + QStringLiteral("\nVoltage     : 0.00V\n"),
         QStringLiteral("Error: No STM32 target found!\n")});
    s.result = FakeRunner::Exit(1);
    return s;
}

// A download that verified and started, exiting normally; the run records such a board as passed.
FakeRunner::Script Written() {
    return FakeRunner::Output({QStringLiteral("File download complete\n"),
                               QStringLiteral("Download verified successfully\n"),
                               QStringLiteral("Start operation achieved successfully\n")});
}

// A failed download with exit code 1; the last error line is what the record's reason column must
// hold.
FakeRunner::Script NotWritten() {
    FakeRunner::Script s =
        FakeRunner::Output({QStringLiteral("Error: failed to download Segment[0]\n"),
                            QStringLiteral("Error: failed to download the File\n")});
    s.result = FakeRunner::Exit(1);
    return s;
}

// An upload is recognised by its -d argument, which is followed by the file to write; queries and
// memory reads never carry it.
bool IsUpload(const FakeRunner::Call& call) {
    return call.args.contains(QStringLiteral("-d"));
}

// Counts the upload calls among everything the runner was asked, so a refused or skipped board
// shows as one fewer.
int Uploads(const FakeRunner& runner) {
    return int(std::count_if(runner.calls.begin(), runner.calls.end(), IsUpload));
}

// A run with its log, view and runner, a firmware file and a record folder.
class Bench {
public:
    // The run takes the log, runner and view at construction, so those members must be declared
    // before run, as they are below.
    Bench() : run(log, runner, view) {
        // One hour, so the timer never fires within a case and every programmer call comes from
        // PollNow, Arm's first question or a device notice.
        run.SetPollIntervalMs(3600 * 1000); // polls only when a case asks, or a notice comes
        firmware = dir.filePath(QStringLiteral("F407Blink.bin"));
        WriteFirmware("image 1");
        request.upload.firmwareFile = firmware;
        // Programmer tools are looked for under the temporary folder; with the fake runner nothing
        // there has to exist.
        request.tools = ToolsInUse(dir.filePath(QStringLiteral("program/")));
        request.recordFolder = dir.filePath(QStringLiteral("records"));
        // Off by default so a board costs exactly query, query, upload; uniqueIdAndProbe turns it
        // on and expects an extra memory read.
        request.readUniqueId = false;
        // Counts how often the run reports its end; cases check it is exactly 1 so a double end is
        // caught.
        run.SetOnEnded([this] { ++ended; });
    }

    void WriteFirmware(const QByteArray& bytes) {
        QFile f(firmware);
        // Truncate so a shorter second image (fileChangedDuringRun) leaves no tail of the first in
        // the file.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Recomputes the firmware's SHA-256 as hex for comparison with the record's column 5; empty if
    // the file cannot be opened.
    QString Sha256() const {
        QFile f(firmware);
        return f.open(QIODevice::ReadOnly)
                   ? QString::fromLatin1(
                         QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex())
                   : QString();
    }
    // The record's lines after the header; a record that is not well-formed fails the case.
    QList<QStringList> Rows() const {
        // A missing record gives no rows, which the cases that expect boards then fail on through
        // their size checks.
        QFile f(run.RecordPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const auto read = ReadCsv(f.readAll());
        // A parse problem or a file without even a header turns into a single row starting "bad
        // record:", so the next comparison fails and shows the reason.
        if (!read.problem.isEmpty() || read.rows.isEmpty())
            return {{QStringLiteral("bad record: ") + read.problem}};
        // Row 0 is the header; callers index columns as 0 time, 1 probe, 2 device ID, 3 unique ID,
        // 4 file name, 5 SHA-256, 6 result, 7 reason.
        return read.rows.mid(1);
    }
    // Each poll in turn, with the runs of the board it finds.
    void Polls(const QList<QList<FakeRunner::Script>>& polls) {
        for (const auto& scripts : polls) {
            // Scripts are queued before the poll starts, so every call that poll makes finds its
            // answer already waiting.
            runner.scripts << scripts;
            run.PollNow();
        }
    }

    QTemporaryDir dir;
    QString firmware;
    FakeLog log;
    FakeRunner runner;
    FakeProductionView view;
    ProductionRun run;
    ProductionRequest request;
    int ended = 0;
};

QString Text(const FakeLog& log) {
    return log.Text();
}

} // namespace

Q_DECLARE_METATYPE(FakeRunner::Script)

class TestProductionRun : public QObject {
    Q_OBJECT
private slots:
    // An upload prints for as long as it writes: the error line that ends a long one is the
    // record's reason, however much came before it.
    void longUploadKeepsItsErrorLine() {
        Bench b;
        QVERIFY(b.run.Arm(b.request));
        QStringList chunks;
        // 300 chunks of 1000 '#' plus a percentage, i/3 running from 0 to 99, with carriage
        // returns only, so the error line comes after some 300 KB on one unbroken line.
        for (int i = 0; i < 300; ++i) // about 300 KB of progress bar, no line break
            chunks << QStringLiteral("\r ") + QString(1000, QLatin1Char('#')) +
                          QStringLiteral(" %1%").arg(i / 3);
        chunks << QStringLiteral("\nError: failed to download Segment[3]\n");
        FakeRunner::Script upload = FakeRunner::Output(chunks);
        upload.result = FakeRunner::Exit(1);
        // The poll's query, the run's second query, then the long failing upload.
        b.Polls({{Chip("0x413"), Chip("0x413"), upload}});
        const QList<QStringList> rows = b.Rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][6], QStringLiteral("failed"));
        QCOMPARE(rows[0][7], QStringLiteral("Error: failed to download Segment[3]"));
    }

    // Boards one after another: written once each however long they stay, a failing board
    // in the middle, another chip refused; one block per board in the log, none per poll.
    void boardsOneAfterAnother() {
        Bench b;
        QVERIFY(b.run.Arm(b.request));
        QVERIFY(b.run.Armed());
        // Lines written at arming are skipped later, so the per-board checks see only what the
        // polls added.
        const int headerLines = b.log.LineCount();
        b.Polls({{NoChip()},
                 {Chip("0x413"), Chip("0x413"), Written()}, // board 1
                 {Chip("0x413")},                           // still there
                 {Chip("0x413")},
                 {NoChip()},
                 {Chip("0x413"), Chip("0x413"), NotWritten()}, // board 2
                 {NoChip()},
                 {Chip("0x415", "STM32L47x/L48x")}, // board 3: another chip
                 {Chip("0x415", "STM32L47x/L48x")},
                 {NoChip()},
                 {Chip("0x413"), Chip("0x413"), Written()}}); // board 4
        b.run.Disarm();
        QVERIFY(!b.run.Armed());
        QCOMPARE(b.ended, 1);

        // Four boards but three uploads: board 3 is refused on its device ID without being
        // written.
        QCOMPARE(Uploads(b.runner), 3);
        for (const auto& call : b.runner.calls)
            if (IsUpload(call)) {
                QVERIFY(call.args.contains(QStringLiteral("-v")));
                // The programmer's private copy of the checked file, under the file's name.
                QCOMPARE(QFileInfo(call.args.value(call.args.indexOf(QStringLiteral("-d")) + 1))
                             .fileName(),
                         QFileInfo(b.firmware).fileName());
                QVERIFY(call.args.contains(QStringLiteral("--start")));
            }

        const QString sha = b.Sha256();
        const QList<QStringList> rows = b.Rows();
        QCOMPARE(rows.size(), 4);
        const QStringList results{rows[0][6], rows[1][6], rows[2][6], rows[3][6]};
        QCOMPARE(results, (QStringList{"passed", "failed", "refused", "passed"}));
        QCOMPARE(rows[1][7], QStringLiteral("Error: failed to download Segment[0]"));
        // The first board's device ID becomes the run's reference; board 3 with 0x415 is refused
        // against 0x413.
        QCOMPARE(rows[2][7], QStringLiteral("device ID 0x415, the first board's is 0x413"));
        for (const QStringList& row : rows) {
            QCOMPARE(row.size(), ProductionRecord::kColumns.size());
            QCOMPARE(row[1], kProbe);
            QCOMPARE(row[4], QStringLiteral("F407Blink.bin"));
            QCOMPARE(row[5], sha);
            QVERIFY(QDateTime::fromString(row[0], Qt::ISODate).isValid());
        }
        QCOMPARE(rows[0][2], QStringLiteral("0x413"));
        QCOMPARE(rows[2][2], QStringLiteral("0x415"));
        // A passed board leaves the reason column empty.
        QCOMPARE(rows[0][7], QString());

        const ProductionTally last = b.view.tallies.last();
        QCOMPARE(last.passed, 2);
        // Failed counts both board 2's failed download and board 3's refusal, hence 2 beside 2
        // passed.
        QCOMPARE(last.failed, 2);
        QVERIFY(last.lastOk);
        QCOMPARE(last.lastMessage, QStringLiteral("board 4 passed"));
        // Five tallies: one at arming, then one each for boards 1 to 4, so index 2 is board 2's.
        QCOMPARE(b.view.tallies.size(), 5); // at arming, then one per board
        QCOMPARE(b.view.tallies.at(2).lastMessage, rows[1][7]);
        QVERIFY(!b.view.tallies.at(2).lastOk);

        using S = ProductionState;
        // Each board, the refused one too, goes Writing then Written then back to Waiting; Disarm
        // adds the final Off.
        QCOMPARE(b.view.states, (QList<S>{S::Waiting, S::Writing, S::Written, S::Waiting,
                                          S::Writing, S::Written, S::Waiting, S::Writing,
                                          S::Written, S::Waiting, S::Writing, S::Written, S::Off}));
        // Eight entries, a busy true at each board's start and false at its end; polls with no
        // board add none.
        QCOMPARE(b.view.busyCalls,
                 (QList<bool>{true, false, true, false, true, false, true, false}));

        // The polls are quiet: their answers and errors never reach the log.
        const QString log = Text(b.log);
        QVERIFY2(!log.contains(QStringLiteral("No STM32 target found")), qPrintable(log));
        const QStringList lines = b.log.Lines().mid(headerLines);
        // Each board's block opens with "board N" and a two-digit time field, giving exactly 4
        // headers for the 11 polls.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^board \\d  \\d\\d:"))).size(), 4);
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^board 1 passed, \\d+\\.\\d s$")))
                     .size(),
                 1);
        QCOMPARE(lines
                     .filter(QRegularExpression(
                         QStringLiteral("^board 2 FAILED, \\d+\\.\\d s: Error: failed to "
                                        "download Segment\\[0\\]$")))
                     .size(),
                 1);
        QCOMPARE(lines.filter(QStringLiteral("board 3 refused")).size(), 1);
        QCOMPARE(lines.last(), QStringLiteral("production run ended: 2 passed, 2 failed"));
        // Finds board 1's pass line in the full log, adding back the header offset, to check its
        // first coloured run is lime.
        const QList<test::LogRun> passedLine = b.log.LineRuns(int(
            lines.indexOf(lines.filter(QStringLiteral("board 1 passed")).first()) + headerLines));
        QCOMPARE(passedLine.first().color, Palette::clLime);
    }

    // With a project every board must be the project's chip; the first board sets nothing.
    void projectTarget_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("written");
        QTest::newRow("the project's chip") << "STM32F407"
                                            << "STM32F4" << true;
        QTest::newRow("another chip") << "STM32L476"
                                      << "STM32L4" << false;
    }
    void projectTarget() {
        QFETCH(QString, target);
        QFETCH(QString, family);
        QFETCH(bool, written);
        Bench b;
        b.request.withProject = true;
        b.request.build.TargetMcu = target;
        b.request.build.TargetMcuSuffix = QStringLiteral("VGTx");
        b.request.build.TargetFamily = family;
        b.request.projectName = QStringLiteral("F407Blink");
        QVERIFY(b.run.Arm(b.request));
        // A matching chip costs query, query, upload; a foreign one is refused after the single
        // query, so no upload is queued.
        if (written)
            b.Polls({{Chip("0x413"), Chip("0x413"), Written()}});
        else
            b.Polls({{Chip("0x413")}});
        QCOMPARE(Uploads(b.runner), written ? 1 : 0);
        const QList<QStringList> rows = b.Rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][6], written ? QStringLiteral("passed") : QStringLiteral("refused"));
        if (!written) {
            QCOMPARE(rows[0][7],
                     QStringLiteral("the project is for a different microcontroller !"));
            QVERIFY(b.log.Text().contains(QStringLiteral("Connected MCU : STM32F405x,")));
        }
    }

    // Disarmed while a board is written: the board is finished and recorded, then the run
    // ends and asks nothing more.
    void disarmDuringBoard() {
        Bench b;
        QVERIFY(b.run.Arm(b.request));
        FakeRunner::Script upload = Written();
        bool runningThen = false, armedThen = false;
        // The hook fires while the upload is under way, as runningThen and armedThen confirm, and
        // disarms the run from inside it.
        upload.at = 1;
        upload.during = [&] {
            runningThen = b.run.Running();
            armedThen = b.run.Armed();
            b.run.Disarm();
        };
        b.Polls({{Chip("0x413"), Chip("0x413"), upload}});
        QVERIFY(runningThen);
        QVERIFY(armedThen);
        QVERIFY(!b.run.Armed());
        QVERIFY(!b.run.Running());
        QCOMPARE(b.ended, 1);
        QCOMPARE(b.Rows().size(), 1);
        QCOMPARE(b.Rows()[0][6], QStringLiteral("passed"));
        const qsizetype calls = b.runner.calls.size();
        // After the run has ended a forced poll must call nothing, so the call count stays as it
        // was.
        b.run.PollNow();
        QCOMPARE(b.runner.calls.size(), calls);
        QCOMPARE(b.log.Lines().last(), QStringLiteral("production run ended: 1 passed, 0 failed"));
    }

    // The detector's notices: an ST-Link coming or going (SWD) or a port (UART) makes the run
    // ask at once; other devices do not.
    void deviceNotices_data() {
        QTest::addColumn<bool>("uart");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("vid");
        QTest::addColumn<bool>("arrived");
        QTest::addColumn<bool>("asks");
        QTest::newRow("ST-Link arrives") << false << "usb"
                                         << "VID_0483" << true << true;
        QTest::newRow("ST-Link leaves") << false << "usb"
                                        << "VID_0483" << false << true;
        QTest::newRow("FTDI bridge, SWD run") << false << "usb"
                                              << "VID_0403" << true << false;
        QTest::newRow("port, SWD run") << false << "port"
                                       << "" << true << false;
        QTest::newRow("port, UART run") << true << "port"
                                        << "" << true << true;
        QTest::newRow("ST-Link, UART run") << true << "usb"
                                           << "VID_0483" << true << false;
    }
    void deviceNotices() {
        QFETCH(bool, uart);
        QFETCH(QString, kind);
        QFETCH(QString, vid);
        QFETCH(bool, arrived);
        QFETCH(bool, asks);
        Bench b;
        if (uart) {
            b.request.upload.transport = Transport::UART;
            b.request.upload.port = QStringLiteral("/dev/ttyUSB0");
        }
        // Two answers: one for Arm's immediate question and one for the question a notice may
        // trigger.
        b.runner.scripts << NoChip() << NoChip();
        QVERIFY(b.run.Arm(b.request));
        // QTRY waits on the event loop, so the first question is asynchronous yet comes without a
        // poll.
        QTRY_COMPARE(b.runner.calls.size(), 1); // the first question, at once
        if (kind == QLatin1String("usb"))
            b.run.UsbDeviceChanged(vid, QStringLiteral("PID_374B"), arrived);
        else
            b.run.PortChanged(QStringLiteral("/dev/ttyUSB0"), arrived);
        if (asks) {
            QTRY_COMPARE(b.runner.calls.size(), 2);
        } else {
            // Three settle periods with no second call show the notice was ignored, not just
            // delayed.
            QTest::qWait(3 * ProductionRun::kArrivalSettleMs);
            QCOMPARE(b.runner.calls.size(), 1);
        }
    }

    // The unique ID is read before the board is written, through the probe the picker names.
    void uniqueIdAndProbe() {
        Bench b;
        b.request.readUniqueId = true;
        // The picker's serial must reach every call's sn= argument: query, memory read and upload
        // alike.
        b.run.SetProbePicker([] { return QStringLiteral("0030001755535009"); });
        QVERIFY(b.run.Arm(b.request));
        // Calls in order: query, a 12-byte read at the F4 unique-ID address, a second query, then
        // the upload.
        b.Polls({{Chip("0x413"),
                  FakeRunner::Output({QStringLiteral("Reading 32-bit memory content\n"
                                                     "  Size          : 12 Bytes\n"
                                                     "  Address:      : 0x1FFF7A10\n\n"
                                                     "0x1FFF7A10 : 0035003A 34385106 32343631\n")}),
                  Chip("0x413"), Written()}});
        QCOMPARE(b.runner.calls.size(), 4);
        QCOMPARE(b.runner.calls[0].args,
                 (QStringList{"-c", "port=swd", "sn=0030001755535009", "mode=HOTPLUG"}));
        QCOMPARE(b.runner.calls[1].args, (QStringList{"-c", "port=swd", "sn=0030001755535009",
                                                      "-r32", "0x1FFF7A10", "12"}));
        QVERIFY(b.runner.calls[3].args.contains(QStringLiteral("sn=0030001755535009")));
        // The three 32-bit words read are joined with hyphens into the record's unique-ID column.
        QCOMPARE(b.Rows()[0][3], QStringLiteral("0035003A-34385106-32343631"));
    }

    // Nothing to run the chip with: the run says so once and ends.
    void programmerMissing() {
        Bench b;
        FakeRunner::Script missing;
        // The runner reports that the programmer could not be started at all; the run must end on
        // that first poll.
        missing.result = FakeRunner::NotStarted();
        b.runner.scripts << missing;
        QVERIFY(b.run.Arm(b.request));
        b.run.PollNow();
        QVERIFY(!b.run.Armed());
        QCOMPARE(b.ended, 1);
        QVERIFY(b.log.Text().contains(QStringLiteral("no programmer found at ")));
        QCOMPARE(b.view.states.last(), ProductionState::Off);
    }

    // What keeps a run from starting: one light-red line, nothing asked, nothing recorded.
    void armRefused_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("line");
        QTest::newRow("UART without a port") << "uart"
                                             << "no serial port selected for the UART Bootloader";
        QTest::newRow("no file") << "file"
                                 << "missing.bin: cannot read ";
        QTest::newRow("project without a target")
            << "project"
            << "the project file (.cproject) is missing or names no target";
        QTest::newRow("no record folder") << "folder"
                                          << "no folder chosen for the production record";
        QTest::newRow("record folder blocked") << "blocked"
                                               << "the production record cannot be written: ";
    }
    void armRefused() {
        QFETCH(QString, change);
        QFETCH(QString, line);
        Bench b;
        if (change == QLatin1String("uart"))
            b.request.upload.transport = Transport::UART;
        else if (change == QLatin1String("file"))
            b.request.upload.firmwareFile = b.dir.filePath(QStringLiteral("missing.bin"));
        else if (change == QLatin1String("project"))
            b.request.withProject = true;
        else if (change == QLatin1String("folder"))
            b.request.recordFolder.clear();
        else {
            // A plain file where the record folder should be, so the folder cannot be created
            // there.
            QFile blocker(b.request.recordFolder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QVERIFY(!b.run.Arm(b.request));
        QVERIFY(!b.run.Armed());
        // Lets any queued first question run before the call count is checked.
        QTest::qWait(10);
        QCOMPARE(b.runner.calls.size(), 0);
        QVERIFY2(b.log.Text().contains(line), qPrintable(b.log.Text()));
        QVERIFY(b.log.Lines().last().endsWith(QStringLiteral(", production run not started")));
        // A refused Arm sends the view no state at all, not even Waiting.
        QCOMPARE(b.view.states, QList<ProductionState>{});
    }

    // The file rebuilt during a run: no board gets the new image under the old one's record.
    void fileChangedDuringRun() {
        Bench b;
        QVERIFY(b.run.Arm(b.request));
        // Board 1 passes on the first image, then the board leaves so the next poll counts as a
        // new board.
        b.Polls({{Chip("0x413"), Chip("0x413"), Written()}, {NoChip()}});
        b.WriteFirmware("image 2");
        // Only one query is queued: the changed file must be caught before the second query and
        // the upload.
        b.Polls({{Chip("0x413")}});
        QCOMPARE(Uploads(b.runner), 1);
        QCOMPARE(b.Rows().size(), 2);
        QCOMPARE(b.Rows()[1][6], QStringLiteral("refused"));
        QCOMPARE(b.Rows()[1][7], QStringLiteral("the file has changed since the run started"));
    }

    // A record that can no longer be written ends the run after that board, with the reason.
    void recordLost() {
        Bench b;
        QVERIFY(b.run.Arm(b.request));
        // The record is deleted after Arm created it, so the next write for a board finds it gone.
        QVERIFY(QFile::remove(b.run.RecordPath()));
        b.Polls({{Chip("0x413"), Chip("0x413"), Written()}});
        QVERIFY(!b.run.Armed());
        QVERIFY(b.log.Text().contains(QStringLiteral("the production record cannot be written: ")));
        QVERIFY(b.run.RecordError().contains(QStringLiteral("the file is gone")));
        // The board was still written and counted as passed before the run ended on the record.
        QCOMPARE(b.view.tallies.last().passed, 1);
    }

    // A set number of passed boards ends the run by itself.
    void stopAfterPassed() {
        Bench b;
        b.request.stopAfterPassed = 2;
        QVERIFY(b.run.Arm(b.request));
        // One pass and one failure leave the run armed, as a failed board does not count toward
        // the stop number of 2.
        b.Polls({{Chip("0x413"), Chip("0x413"), Written()},
                 {NoChip()},
                 {Chip("0x413"), Chip("0x413"), NotWritten()},
                 {NoChip()}});
        QVERIFY(b.run.Armed());
        b.Polls({{Chip("0x413"), Chip("0x413"), Written()}});
        QVERIFY(!b.run.Armed());
        QCOMPARE(b.ended, 1);
    }

    // The command line's run: a Ctrl-C ends it once the board in progress is done, and the
    // program goes on.
    void watchEndsOnInterrupt() {
        Bench b;
        FakeRunner::Script upload = Written();
        upload.at = 1;
        // A real SIGINT sent to the test process during the upload, to reach the watch's own
        // signal handling.
        upload.during = [] { ::kill(::getpid(), SIGINT); };
        b.runner.scripts << Chip("0x413") << Chip("0x413") << upload;
        bool timedOut = false;
        // If the signal were never handled, this 60-second fallback disarms so the case ends and
        // timedOut fails it.
        QTimer::singleShot(60000, [&] {
            timedOut = true;
            b.run.Disarm();
        });
        // Runs the command-line watch loop until the run ends, reporting whether Arm succeeded and
        // which signal stopped it.
        const WatchEnd end = WatchProductionRun(b.run, b.request);
        QVERIFY(end.armed);
        QCOMPARE(end.signal, SIGINT);
        QVERIFY(!timedOut);
        QVERIFY(!b.run.Armed());
        QCOMPARE(b.Rows().size(), 1);
        QCOMPARE(b.Rows()[0][6], QStringLiteral("passed"));
        QCOMPARE(b.ended, 0); // the watch's own end handler stood in for the case's
    }

    // Ctrl-C during a board: the first one is acknowledged and the board finished; the next
    // one stops the programmer, and the board is recorded as aborted with what was left of the
    // chip (untouched while the programmer had not begun to write), and no run starts after it.
    void interrupts_data() {
        QTest::addColumn<int>("during"); // the board's run they come in: 0 the query, 1 the upload
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("uploads");
        QTest::newRow("once, while writing") << 1 << 1 << "passed"
                                             << "" << 1;
        QTest::newRow("twice, while writing") << 1 << 2 << "aborted"
                                              << "the chip is partly written" << 1;
        QTest::newRow("twice, before writing") << 0 << 2 << "aborted"
                                               << "no byte was written yet" << 0;
    }
    void interrupts() {
        QFETCH(int, during);
        QFETCH(int, count);
        QFETCH(QString, result);
        QFETCH(QString, error);
        QFETCH(int, uploads);
        Bench b;
        QVERIFY(b.run.Arm(b.request));
        QList<FakeRunner::Script> board{Chip("0x413"), Written()};
        // Index 0 is the run's second query and 1 the upload; the poll's own first query is
        // prefixed below.
        board[during].at = 1;
        board[during].during = [&] {
            for (int i = 0; i < count; ++i)
                b.run.Interrupt();
        };
        // The poll's first query, then the board's second query and upload, each answered in that
        // order.
        b.Polls({QList<FakeRunner::Script>{Chip("0x413")} + board});
        QVERIFY(b.log.Text().contains(
            QStringLiteral("stopping after this board; Ctrl-C again aborts it")));
        QVERIFY(!b.run.Armed());
        QCOMPARE(b.ended, 1);
        QCOMPARE(Uploads(b.runner), uploads);
        QCOMPARE(b.Rows().size(), 1);
        QCOMPARE(b.Rows()[0][6], result);
        QCOMPARE(b.Rows()[0][7], error);
        // Only a second Ctrl-C leaves an abort; a single one lets the board pass and counts
        // nothing as failed.
        QCOMPARE(b.run.Aborted().has_value(), count > 1);
        QCOMPARE(b.view.tallies.last().failed, count > 1 ? 1 : 0);
    }

    // Ctrl-C while no board is in progress ends the run at once, with nothing to record.
    void interruptWhileWaiting() {
        Bench b;
        QVERIFY(b.run.Arm(b.request));
        // One empty poll first, so the run is waiting with no board in progress when interrupted.
        b.Polls({{NoChip()}});
        b.run.Interrupt();
        QVERIFY(!b.run.Armed());
        QCOMPARE(b.ended, 1);
        QVERIFY(b.Rows().isEmpty());
        QVERIFY(!b.run.Aborted());
    }

    // ---- the programmer's output ----

    void readDeviceId_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("id");
        const auto transcript = [](const char* name) {
            // Transcripts are read without their first line, keeping only what follows the first
            // newline.
            QFile f(QStringLiteral(TARNWICK_TRANSCRIPTS_DIR "/") + QLatin1String(name));
            if (!f.open(QIODevice::ReadOnly))
                return QString();
            const QString text = QString::fromUtf8(f.readAll());
            return text.mid(text.indexOf(QLatin1Char('\n')) + 1);
        };
        const auto fixture = [](const char* name) {
            QFile f(QStringLiteral(TARNWICK_PRODUCTION_FIXTURES "/") + QLatin1String(name));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        QTest::newRow("ST-Link") << transcript("swd-download-verify.txt") << "0x468";
        QTest::newRow("UART bootloader's Chip ID")
            << transcript("uart-read-protected.txt") << "0x419";
        QTest::newRow("DFU, four digits") << fixture("dfu-read32.txt") << "0x495";
        QTest::newRow("no chip") << transcript("target-not-found.txt") << "";
        // Device ID wins over Chip ID even when it appears second, and its leading zero is
        // dropped: 0x0419 reads as 0x419.
        QTest::newRow("Device ID before Chip ID") << "Chip ID: 0x413\nDevice ID   : 0x0419\n"
                                                  << "0x419";
    }
    void readDeviceId() {
        QFETCH(QString, output);
        QFETCH(QString, id);
        // A fixture that failed to load is empty and would pass as "no chip", so only the no-chip
        // row may be empty.
        QVERIFY(!output.isEmpty() || id.isEmpty());
        QCOMPARE(ReadDeviceId(output), id);
    }

    void readProbeSerial() {
        QFile f(QStringLiteral(TARNWICK_TRANSCRIPTS_DIR "/swd-download-verify.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(ReadProbeSerial(QString::fromUtf8(f.readAll())),
                 QStringLiteral("004B002D3137510539383538"));
        // Output without a probe line yields no serial rather than some other field.
        QCOMPARE(ReadProbeSerial(QStringLiteral("Device ID   : 0x413\n")), QString());
    }

    void readUniqueId_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("uid");
        // The words as the vendor's programmer prints them, four to a line.
        QTest::newRow("F4, one line")
            << "Reading 32-bit memory content\n  Size          : 12 Bytes\n"
               "  Address:      : 0x1FFF7A10\n\n0x1FFF7A10 : 0035003A 34385106 32343631\n"
            << "0x413"
            << "0035003A-34385106-32343631";
        // Words begin at 0x1FF80050, so the third word at 0x14 past it is 0x1FF80064: the second
        // word of the second line, 15002E00; the words at 0x58, 0x5C and 0x60 are skipped.
        QTest::newRow("L0, third word 0x14 on, second line")
            << "0x1FF80050 : 3139510E 36313534 11000000 00FFFFFF\n"
               "0x1FF80060 : 11008C67 15002E00\n"
            << "0x417"
            << "3139510E-36313534-15002E00";
        QTest::newRow("read refused") << "Error: Data read failed\n"
                                      << "0x413"
                                      << "";
        // Only two of the three words are printed, so no partial ID is returned.
        QTest::newRow("too short") << "0x1FFF7A10 : 0035003A 34385106\n"
                                   << "0x413"
                                   << "";
    }
    void readUniqueId() {
        QFETCH(QString, output);
        QFETCH(QString, deviceId);
        QFETCH(QString, uid);
        const std::optional<UniqueIdPlace> place = UniqueIdPlaceOf(deviceId);
        // Every row's device ID must have a known place, or the case fails here rather than in
        // ReadUniqueId.
        QVERIFY(place);
        QCOMPARE(ReadUniqueId(output, *place), uid);
    }

    void uniqueIdPlace_data() {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<quint32>("readSize");
        QTest::newRow("F1") << "0x410" << quint32(0x1FFFF7E8) << quint32(12);
        QTest::newRow("F4") << "0x413" << quint32(0x1FFF7A10) << quint32(12);
        QTest::newRow("G0") << "0x460" << quint32(0x1FFF7590) << quint32(12);
        QTest::newRow("H743") << "0x450" << quint32(0x1FF1E800) << quint32(12);
        QTest::newRow("L1 cat. 3") << "0x427" << quint32(0x1FF800D0) << quint32(24);
        // An address of 0 marks rows where no place may exist, for an unknown ID or one never
        // read.
        QTest::newRow("unknown") << "0x999" << quint32(0) << quint32(0);
        QTest::newRow("not read") << "" << quint32(0) << quint32(0);
    }
    void uniqueIdPlace() {
        QFETCH(QString, deviceId);
        QFETCH(quint32, address);
        QFETCH(quint32, readSize);
        const std::optional<UniqueIdPlace> place = UniqueIdPlaceOf(deviceId);
        // The place exists exactly when the table gives a nonzero address; size and address are
        // then both checked.
        QCOMPARE(place.has_value(), address != 0);
        if (place) {
            QCOMPARE(place->address, address);
            QCOMPARE(place->ReadSize(), readSize);
        }
    }
};

QTEST_GUILESS_MAIN(TestProductionRun)
#include "tst_productionrun.moc"

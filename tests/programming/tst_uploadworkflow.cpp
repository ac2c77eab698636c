// The upload workflow on a fake runner and a fake view: how each way the programmer's runs end
// shows in the log and the window, and that every run's output stays with that run.

#include "FakeLog.h"
#include "FakeRunner.h"
#include "FakeUploadView.h"
#include "FileBytes.h"
#include "HexRecords.h"
#include "LogPalette.h"
#include "UploadWorkflow.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <algorithm>

using namespace tw;
using tw::test::FakeLog;
using tw::test::FakeRunner;
using tw::test::FakeUploadView;
using namespace tw::test;

namespace {

const QString kInstall = QStringLiteral("/home/user/Documents/Tarnwick/");
const QString kCli = kInstall + QStringLiteral("tools/bin/STM32_Programmer_CLI");
const QString kToDo = QString(QChar(0x00B1)); // "±" as the tool's byte 0xB1 arrives
const QString kDone = QString(QChar(0x0170)); // "Ű" (byte 0xDB)
const QString kChipAnswer = QStringLiteral("Device name : STM32F405xx/F407xx/F415xx/F417xx\n");

QString Look(int size, quint32 colour, const QString& text) {
    return FakeLog::Tag(LogFace::kConsolas, size, false, colour) + text;
}

// 16 bytes at the start of the flash.
QByteArray SmallHex(char fill) {
    return kHexUpper0800 + HexRecord(0, 0, QByteArray(16, fill)) + kHexEnd;
}

FakeRunner::Script Answer(const QString& chunk) {
    return FakeRunner::Output({chunk});
}

// One workflow on fakes whose runner plays `scripts`, and what its uploads fill in; the file
// to write is a small sound HEX file of the test's own.
struct Upload {
    explicit Upload(QList<FakeRunner::Script> scripts) {
        runner.scripts = std::move(scripts);
        WriteAll(firmware, SmallHex('\x11'));
    }
    UploadRequest Request() const {
        UploadRequest r;
        r.firmwareFile = firmware;
        r.manualUpload = true;
        return r;
    }
    int Run() { return Run(Request()); }
    int Run(const UploadRequest& request) {
        return int(workflow.FirmwareUpload(request, kInstall, QString(), build, chip, usage));
    }
    // The file the programmer was handed in the last run's "-d".
    QString Handed() const {
        const QStringList& args = runner.calls.last().args;
        return args.value(args.indexOf(QStringLiteral("-d")) + 1);
    }

    QTemporaryDir dir;
    const QString firmware = dir.filePath(QStringLiteral("fw.hex"));

    FakeLog log;
    FakeRunner runner;
    FakeUploadView view;
    UploadWorkflow workflow{log, runner, view};
    BuildInfo build;
    ConnectedChip chip;
    MemoryUsage usage;
};

} // namespace

Q_DECLARE_METATYPE(FakeRunner::Script)

class TestUploadWorkflow : public QObject {
    Q_OBJECT
private slots:
    // How the chip query ends decides whether the upload runs and what the user is told.
    void queryEnds_data() {
        using Outcome = UploadWorkflow::Outcome;
        QTest::addColumn<FakeRunner::Script>("query");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QList<bool>>("results");

        FakeRunner::Script missing;
        missing.result = FakeRunner::NotStarted(ENOENT);
        QTest::newRow("no programmer installed")
            << missing << int(Outcome::UploadFailed)
            << QStringList{"", Look(10, Palette::LightRed, "no programmer found at " + kCli), "",
                           Look(12, Palette::ErrorRed, "Upload FAILED")}
            << QList<bool>{false};
        FakeRunner::Script hangs;
        hangs.result = FakeRunner::Ended(RunResult::End::TimedOut);
        QTest::newRow("programmer does not answer")
            << hangs << int(Outcome::UploadFailed)
            << QStringList{"",
                           Look(10, Palette::LightRed,
                                "the programmer did not answer within 30 s and was stopped"),
                           "", Look(12, Palette::ErrorRed, "Upload FAILED")}
            << QList<bool>{false};
        QTest::newRow("no chip named")
            << Answer(QStringLiteral("Error: No debug probe detected.\n")) << int(Outcome::NoChip)
            << QStringList{Look(12, Palette::ErrorRed, "Error: No debug probe detected.")}
            << QList<bool>{};
    }
    void queryEnds() {
        QFETCH(FakeRunner::Script, query);
        QFETCH(int, outcome);
        QFETCH(QStringList, log);
        QFETCH(QList<bool>, results);
        Upload up({query});

        QCOMPARE(up.Run(), outcome);
        QCOMPARE(up.log.Describe(), log);
        QCOMPARE(up.runner.calls.size(), 1); // nothing is written to the chip
        QCOMPARE(up.runner.calls[0].timeoutMs, kQueryTimeoutMs);
        QCOMPARE(up.view.results, results);
        QCOMPARE(up.view.autoCloseArmed, 0);
        QCOMPARE(up.view.busyCalls, (QList<bool>{true, false}));
        QVERIFY(!up.workflow.Running());
    }

    // How the upload run ends: only an exit code 0 without error lines is a success.
    void uploadEnds_data() {
        QTest::addColumn<FakeRunner::Script>("upload");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("lastLine");
        const QString done = QStringLiteral("Start operation achieved successfully\n");
        QTest::newRow("exit 0") << Answer(done) << true
                                << Look(10, Palette::LightYellow,
                                        "Start operation achieved successfully");
        FakeRunner::Script exit1 = Answer(done);
        exit1.result = FakeRunner::Exit(1);
        QTest::newRow("exit 1") << exit1 << false << Look(12, Palette::ErrorRed, "Upload FAILED");
        // The tool's last line, without a line break and cut by the reads, is not lost: it is
        // shown whole, and an error in it fails the upload.
        QTest::newRow("last line without a line break")
            << FakeRunner::Output({"Start operation ach", "ieved successfully"}) << true
            << Look(10, Palette::LightYellow, "Start operation achieved successfully");
        QTest::newRow("last line an error without a line break")
            << FakeRunner::Output({done, "Error: failed to download", " the File"}) << false
            << Look(12, Palette::ErrorRed, "Upload FAILED");
        FakeRunner::Script stopped = Answer(done);
        stopped.result = FakeRunner::Ended(RunResult::End::Stopped);
        QTest::newRow("stopped") << stopped << false
                                 << Look(12, Palette::ErrorRed, "Upload FAILED");
        FakeRunner::Script killed = Answer(done);
        killed.result = FakeRunner::Ended(RunResult::End::Signalled);
        QTest::newRow("killed") << killed << false << Look(12, Palette::ErrorRed, "Upload FAILED");
        // The programmer went away between the query and the upload.
        FakeRunner::Script gone;
        gone.result = FakeRunner::NotStarted(ENOENT);
        QTest::newRow("programmer gone")
            << gone << false << Look(12, Palette::ErrorRed, "Upload FAILED");
    }
    void uploadEnds() {
        QFETCH(FakeRunner::Script, upload);
        QFETCH(bool, succeeded);
        QFETCH(QString, lastLine);
        Upload up({Answer(kChipAnswer), upload});

        up.Run();
        QCOMPARE(up.runner.calls.size(), 2);
        QCOMPARE(up.runner.calls[1].timeoutMs, 0); // an upload may be silent for long
        QCOMPARE(up.view.results, QList<bool>{succeeded});
        QCOMPARE(up.view.autoCloseArmed, succeeded ? 1 : 0);
        QCOMPARE(up.log.Describe().last(), lastLine);
    }

    // The file and the start address are checked before any probe or port is asked; where
    // they lie is compared with the flash size the chip gave before anything is written. Bad
    // input is never handed to the programmer.
    void badInputIsNeverWritten_data() {
        QTest::addColumn<QString>("flashLine");
        QTest::addColumn<QString>("name"); // "": no file
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("startAddr");
        QTest::addColumn<QString>("problem"); // the start of the light-red line; "": written
        QTest::addColumn<int>("runs");        // the programmer's runs
        const QString k64 = QStringLiteral("Flash size  : 64 KBytes\n");
        const QByteArray bin64(64 * 1024, '\x11');
        const QString a = QStringLiteral("0x08000000");
        QTest::newRow("fits") << k64 << "fw.bin" << bin64 << a << "" << 2;
        QTest::newRow("one byte too many")
            << k64 << "fw.bin" << bin64 + 'x' << a
            << "fw.bin: the image's data at 0x08000000..0x08010000 (65537 bytes) lies outside "
               "the chip's flash 0x08000000..0x0800FFFF (64 KB), nothing was written"
            << 1;
        QTest::newRow("flash size not given: the tool judges")
            << ""
            << "fw.bin" << bin64 + bin64 << a << "" << 2;
        QTest::newRow("HEX with a bad checksum")
            << k64 << "fw.hex" << QByteArray(":020000040800F3\n:00000001FF\n") << a
            << "fw.hex: line 1: bad checksum 0xf3, the record's bytes give 0xf2, nothing was "
               "written"
            << 0;
        QTest::newRow("HEX cut short")
            << k64 << "fw.hex" << SmallHex('\x11').chopped(int(kHexEnd.size())) << a
            << "fw.hex: line 2: the file ends without an end-of-file record" << 0;
        QTest::newRow("empty file") << k64 << "fw.bin" << QByteArray() << a
                                    << "fw.bin: the file is empty, nothing was written" << 0;
        QTest::newRow("no file") << k64 << "" << QByteArray() << a << "fw.hex: cannot read " << 0;
        QTest::newRow("start address not a number")
            << k64 << "fw.bin" << bin64 << "zzz"
            << "wrong start address zzz: give a word-aligned address in the flash, such as "
               "0x08000000, nothing was written"
            << 0;
        QTest::newRow("start address not word-aligned") << k64 << "fw.bin" << bin64 << "0x08000002"
                                                        << "wrong start address 0x08000002" << 0;
        QTest::newRow("start address below the flash") << k64 << "fw.bin" << bin64 << "0x100"
                                                       << "wrong start address 0x100" << 0;
        QTest::newRow("start address past the chip's flash")
            << k64 << "fw.hex" << SmallHex('\x11') << "0x08010000"
            << "start address 0x08010000 lies outside the chip's flash 0x08000000..0x0800FFFF "
               "(64 KB), nothing was written"
            << 1;
        QTest::newRow("start address at the flash's last word")
            << k64 << "fw.hex" << SmallHex('\x11') << "0x0800FFFC"
            << "" << 2;
    }
    void badInputIsNeverWritten() {
        QFETCH(QString, flashLine);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, startAddr);
        QFETCH(QString, problem);
        QFETCH(int, runs);
        Upload up({Answer(kChipAnswer + flashLine),
                   Answer(QStringLiteral("Start operation achieved successfully\n"))});
        UploadRequest request = up.Request();
        request.firmwareFile = up.dir.filePath(name.isEmpty() ? QStringLiteral("fw.hex") : name);
        if (name.isEmpty())
            QVERIFY(QFile::remove(request.firmwareFile));
        else
            QVERIFY(WriteAll(request.firmwareFile, content));
        request.startAddr = startAddr;

        const int outcome = up.Run(request);
        QCOMPARE(outcome, int(problem.isEmpty() ? UploadWorkflow::Outcome::Uploaded
                                                : UploadWorkflow::Outcome::BadInput));
        QCOMPARE(up.runner.calls.size(), runs);
        QCOMPARE(up.view.results, QList<bool>{problem.isEmpty()});
        if (problem.isEmpty())
            return;
        const QStringList log = up.log.Describe();
        const QString line = Look(10, Palette::LightRed, problem);
        QVERIFY2(std::any_of(log.begin(), log.end(),
                             [&line](const QString& l) { return l.startsWith(line); }),
                 qPrintable(log.join('\n')));
        QCOMPARE(log.last(), Look(12, Palette::ErrorRed, "Upload FAILED"));
    }

    // The file is read once: the programmer gets a private copy of exactly the bytes that were
    // checked, under the file's own name, gone after the run; a change to the file after the
    // check does not reach the chip.
    void programmerGetsTheCheckedBytes() {
        Upload up({Answer(kChipAnswer),
                   Answer(QStringLiteral("Start operation achieved successfully\n"))});
        const QByteArray checked = ReadAll(up.firmware);
        up.runner.scripts[0].during = [&up] { QVERIFY(WriteAll(up.firmware, SmallHex('\x22'))); };
        QByteArray handed;
        up.runner.scripts[1].during = [&up, &handed] { handed = ReadAll(up.Handed()); };

        QCOMPARE(up.Run(), int(UploadWorkflow::Outcome::Uploaded));
        QCOMPARE(handed, checked);
        QVERIFY(up.Handed() != up.firmware);
        QCOMPARE(QFileInfo(up.Handed()).fileName(), QStringLiteral("fw.hex"));
        QVERIFY(!QFileInfo::exists(up.Handed()));
        QVERIFY(!QFileInfo::exists(QFileInfo(up.Handed()).path()));
    }

    // A production run writes only the bytes it was armed with: other bytes are refused before
    // the chip is asked.
    void expectedBytesOnly_data() {
        QTest::addColumn<char>("armedWith");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("runs");
        QTest::newRow("the same bytes") << '\x11' << int(UploadWorkflow::Outcome::Uploaded) << 2;
        QTest::newRow("the file changed") << '\x22' << int(UploadWorkflow::Outcome::BadInput) << 0;
    }
    void expectedBytesOnly() {
        QFETCH(char, armedWith);
        QFETCH(int, outcome);
        QFETCH(int, runs);
        Upload up({Answer(kChipAnswer),
                   Answer(QStringLiteral("Start operation achieved successfully\n"))});
        UploadRequest request = up.Request();
        request.expectedSha256 = QString::fromLatin1(
            QCryptographicHash::hash(SmallHex(armedWith), QCryptographicHash::Sha256).toHex());

        QCOMPARE(up.Run(request), outcome);
        QCOMPARE(up.runner.calls.size(), runs);
        if (runs == 0)
            QVERIFY(up.log.Describe().contains(
                Look(10, Palette::LightRed,
                     "fw.hex: the file has changed since it was checked, nothing was written")));
    }

    // The chip's answer cut by the reads anywhere in its "Device name" line, or ending without
    // a line break, still names the chip.
    void chipAnswerCutByTheReads_data() {
        QTest::addColumn<QStringList>("chunks");
        QTest::newRow("inside the label") << QStringList{"Device na", "me : STM32F405xx/F407xx\n"};
        QTest::newRow("inside the names") << QStringList{"Device name : STM32F4", "05xx/F407xx\n"};
        QTest::newRow("CR LF parted")
            << QStringList{"Device name : STM32F405xx/F407xx\r", "\nDevice ID : 0x413\r\n"};
        QTest::newRow("no final line break") << QStringList{"Device name : STM32F405xx/F407xx"};
    }
    void chipAnswerCutByTheReads() {
        QFETCH(QStringList, chunks);
        Upload up({FakeRunner::Output(chunks),
                   Answer(QStringLiteral("Start operation achieved successfully\n"))});
        QCOMPARE(up.Run(), int(UploadWorkflow::Outcome::Uploaded));
        QCOMPARE(up.chip.ToolOutput, (QStringList{"STM32F4", "STM32F405x", "STM32F407x"}));
    }

    // A bar line cut off at the very end of a run is drawn with that run; the next run's first
    // line is its own.
    void cutBarLineStaysWithItsRun() {
        FakeRunner::Script first;
        first.chunks = {QStringLiteral("flash programming...\n") + kToDo.repeated(50) +
                            QStringLiteral(" 0%\n") + kDone.repeated(25) + QStringLiteral(" 50%"),
                        kDone.repeated(24)}; // the tool ends before the rest of its line
        Upload up({Answer(kChipAnswer), first, Answer(kChipAnswer),
                   Answer(QStringLiteral("Start operation achieved successfully\n"))});

        up.Run();
        // The cut group is not drawn; the bar drawn before stays in the log.
        QVERIFY(up.log.Lines().contains(QStringLiteral("|").repeated(25) +
                                        QStringLiteral("·").repeated(25) +
                                        QStringLiteral("  50%")));
        up.log.Clear();
        up.Run();
        QCOMPARE(up.log.Describe().last(),
                 Look(10, Palette::LightYellow, "Start operation achieved successfully"));
        QCOMPARE(up.view.results, (QList<bool>{true, true}));
    }
};

QTEST_GUILESS_MAIN(TestUploadWorkflow)
#include "tst_uploadworkflow.moc"

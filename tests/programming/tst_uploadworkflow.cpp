// The upload workflow on a fake runner and a fake view: how each way the programmer's runs end
// shows in the log and the window, and that every run's output stays with that run.

#include "FakeLog.h"
#include "FakeRunner.h"
#include "FakeUploadView.h"
#include "LogPalette.h"
#include "UploadWorkflow.h"

#include <QtTest/QtTest>

using namespace tw;
using tw::test::FakeLog;
using tw::test::FakeRunner;
using tw::test::FakeUploadView;

namespace {

const QString kInstall = QStringLiteral("/home/user/Documents/Tarnwick/");
const QString kCli = kInstall + QStringLiteral("tools/bin/STM32_Programmer_CLI");
const QString kToDo = QString(QChar(0x00B1)); // "±" as the tool's byte 0xB1 arrives
const QString kDone = QString(QChar(0x0170)); // "Ű" (byte 0xDB)
const QString kChipAnswer = QStringLiteral("Device name : STM32F405xx/F407xx/F415xx/F417xx\n");

QString Look(int size, quint32 colour, const QString& text) {
    return FakeLog::Tag(LogFace::kConsolas, size, false, colour) + text;
}

UploadRequest ManualRequest() {
    UploadRequest r;
    r.firmwareFile = QStringLiteral("/home/user/fw.hex");
    r.manualUpload = true;
    return r;
}

FakeRunner::Script Answer(const QString& chunk) {
    return FakeRunner::Output({chunk});
}

// One workflow on fakes whose runner plays `scripts`, and what its uploads fill in.
struct Upload {
    explicit Upload(QList<FakeRunner::Script> scripts) { runner.scripts = std::move(scripts); }
    int Run(const UploadRequest& request = ManualRequest()) {
        return int(workflow.FirmwareUpload(request, kInstall, QString(), build, chip, usage));
    }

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

    // Before the vendor's tool writes, the image is read and compared with the flash size the
    // chip gave: a file that does not fit, or cannot be read, is never handed to the tool.
    void vendorUploadChecksTheImage_data() {
        QTest::addColumn<QString>("flashLine");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem"); // "" : the upload runs
        const QByteArray k64(64 * 1024, '\x11');
        QTest::newRow("fits") << "Flash size  : 64 KBytes\n"
                              << "fw.bin" << k64 << "";
        QTest::newRow("one byte too many")
            << "Flash size  : 64 KBytes\n"
            << "fw.bin" << k64 + 'x'
            << "fw.bin: the image's data at 0x08000000..0x08010000 (65537 bytes) lies outside "
               "the chip's flash 0x08000000..0x0800FFFF (64 KB), nothing was written";
        QTest::newRow("HEX with a bad checksum")
            << "Flash size  : 1 MBytes\n"
            << "fw.hex" << QByteArray(":020000040800F3\n:00000001FF\n")
            << "fw.hex: line 1: bad checksum 0xf3, the record's bytes give 0xf2, nothing was "
               "written";
        QTest::newRow("flash size not given: the tool judges") << ""
                                                               << "fw.bin" << k64 + k64 << "";
    }
    void vendorUploadChecksTheImage() {
        QFETCH(QString, flashLine);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        Upload up({Answer(kChipAnswer + flashLine),
                   Answer(QStringLiteral("Start operation achieved successfully\n"))});
        UploadRequest request = ManualRequest();
        request.firmwareFile = file.fileName();

        up.Run(request);
        QCOMPARE(up.runner.calls.size(), problem.isEmpty() ? 2 : 1);
        QCOMPARE(up.view.results, QList<bool>{problem.isEmpty()});
        if (!problem.isEmpty())
            QVERIFY2(up.log.Describe().contains(Look(10, Palette::LightRed, problem)),
                     qPrintable(up.log.Describe().join('\n')));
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

// The upload from start to end: the main window started as the IDE starts it (or in manual
// use), the simulated programmer and the system's size tool in the program's folder, and what
// the user sees afterwards: the log line by line, the pictures, the memory panel, the
// auto-close timer, and the programmer's runs as its journal records them.

#include "LogPalette.h"
#include "StartedWindow.h"
#include "UploadFixture.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QLocale>
#include <QProcess>
#include <QtTest>

using namespace tw;
using namespace tw::test;

namespace {

const QString kSample = QStringLiteral(TARNWICK_SAMPLE_DIR);
const QString kSampleSpace = QStringLiteral(TARNWICK_SAMPLE_SPACE_DIR);
const QString kC = QStringLiteral("Consolas");
const QString kVerdana = QStringLiteral("Verdana");

// A project built by the IDE: its folder, build configuration and name.
struct Build {
    QString projectDir;
    QString config;
    QString name;
    QString Base() const { return projectDir + '/' + config + '/' + name; }
    QStringList Args() const { return {Base(), projectDir, name, config}; }
};

const Build kSampleBuild{kSample, QStringLiteral("Release"), QStringLiteral("F407Blink")};

QString L(quint32 colour, const QString& text, int size = 10, const QString& font = kC) {
    return Look(font, size, colour) + text;
}

// The four header lines of an IDE start.
// "2.40" from "GNU size (GNU Binutils for Debian) 2.40".
QString SizeToolVersion() {
    QProcess p;
    p.start(QStringLiteral(TARNWICK_ARM_SIZE), {QStringLiteral("--version")});
    p.waitForFinished(10000);
    const QString first = QString::fromLocal8Bit(p.readAllStandardOutput()).section('\n', 0, 0);
    return first.section(' ', -1);
}

QStringList HeaderLines(const Build& b) {
    using namespace Palette;
    const QDateTime date = QFileInfo(b.Base() + QStringLiteral(".elf")).lastModified();
    const quint32 config = b.config == QLatin1String("Release") ? LightBlue : LightRed;
    return {L(clAqua, "Firmware to upload: [ ") + "<Consolas 10 bold 65535>" + b.name + ".elf" +
                L(clAqua, " ]"),
            L(clWhite, "File Date/Time: " + date.toString("yyyy-MM-dd hh:mm:ss")),
            L(PaleBlue, "Profil: ") + QStringLiteral("<Consolas 10 bold %1>").arg(config) +
                b.config,
            L(clGray, "wait..."),
            // Which tools this start uses: the simulator and the system's size tool, both
            // copied into the program's tool folder.
            L(clGray,
              "programmer: STM32_Programmer_CLI 2.14.0 (tool folder), " + ProgramFolder().toolsBin +
                  "/STM32_Programmer_CLI",
              9),
            L(clGray,
              "size tool: arm-none-eabi-size " + SizeToolVersion() + " (tool folder), " +
                  ProgramFolder().toolsBin + "/arm-none-eabi-size",
              9)};
}

// The log when the upload starts: the header, then the ST-Link check (no probe on the bus).
QStringList UploadStartLines(const Build& b) {
    return HeaderLines(b) << "" << L(Palette::clSilver, "looking for ST Link", 8, kVerdana);
}

// text, data and bss of the image as the size tool's berkeley format gives them.
QList<qint64> BerkeleySizes(const QString& elf) {
    QProcess p;
    p.start(QStringLiteral(TARNWICK_ARM_SIZE), {QStringLiteral("--format=berkeley"), elf});
    if (!p.waitForFinished(10000))
        return {};
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < 2)
        return {};
    const QStringList fields =
        lines.at(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return {fields.value(0).toLongLong(), fields.value(1).toLongLong(),
            fields.value(2).toLongLong()};
}

// "##0.00 % / ###0.00 KB"
QString UsedText(qint64 used, qint64 length) {
    const QLocale loc;
    return loc.toString(double(used) * 100.0 / double(length), 'f', 2) + QStringLiteral(" % / ") +
           loc.toString(double(used) / 1024.0, 'f', 2) + QStringLiteral(" KB");
}

// The bar as drawn after `cells` of 50 cells: "|" cells, "·" cells, two spaces, percentage.
QString BarText(int cells, const QString& percent) {
    return QString(cells, QLatin1Char('|')) + QString(50 - cells, QChar(0x00B7)) +
           QStringLiteral("  ") + percent;
}

// Elapsed times vary: "Time: hh:mm:ss.zzz".
QStringList WithoutElapsedTime(QStringList lines) {
    static const QRegularExpression time(QStringLiteral("Time: \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    for (QString& line : lines)
        line.replace(time, QStringLiteral("Time: hh:mm:ss.zzz"));
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(Build)

class TestUploadE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { t.InitTestCase(); }
    void init() {
        t.Init();
        QDir::setCurrent(kSample + QStringLiteral("/Release"));
    }
    void cleanup() { t.Cleanup(); }

    // The IDE starts the program in the build's configuration folder; one second later the
    // chip is asked, matches, the memory panel is filled, the image is written and started.
    void matchingChipUploads_data() {
        QTest::addColumn<Build>("build");
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<QString>("target"); // TargetMcu and TargetMcuSuffix
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("listed");     // the connected names that match, in yellow
        QTest::addColumn<qint64>("flashLength"); // the map's regions
        QTest::addColumn<qint64>("ramLength");
        QTest::addColumn<QString>("flashText");
        QTest::addColumn<QString>("ramText");
        QTest::addColumn<bool>("autoClose");
        QTest::addColumn<QByteArrayList>("simSettings");
        const QString f4 = QStringLiteral("STM32F405xx/F407xx/F415xx/F417xx");
        const auto sample = [&](const char* row) -> QTestData& {
            return QTest::newRow(row) << kSampleBuild << f4 << "STM32F407"
                                      << "VGTx"
                                      << "STM32F407x" << qint64(1048576) << qint64(131072) << "1 MB"
                                      << "128 KB";
        };
        sample("sample") << true << QByteArrayList{};
        sample("auto close unticked") << false << QByteArrayList{};
        // The Windows tool ends its lines with CR LF; a tool that writes everything at the end
        // hands over the whole output at once.
        sample("CR LF line ends") << true << QByteArrayList{"TARNWICK_SIM_CRLF=1"};
        sample("output in one write") << true << QByteArrayList{"TARNWICK_SIM_FLUSH=0"};
        // Bar lines further apart than the runner's polls arrive one chunk each and are
        // redrawn in place, on one line.
        sample("bar lines in separate chunks")
            << true << QByteArrayList{"TARNWICK_SIM_LINE_DELAY_MS=150"};
        sample("CR LF, bar lines in separate chunks")
            << true << QByteArrayList{"TARNWICK_SIM_CRLF=1", "TARNWICK_SIM_LINE_DELAY_MS=150"};
        QTest::newRow("folder name with a space")
            << Build{kSampleSpace, "Release", "F407Blink"} << f4 << "STM32F407"
            << "VGTx"
            << "STM32F407x" << qint64(1048576) << qint64(131072) << "1 MB"
            << "128 KB" << true << QByteArrayList{};
        const QString fixtures = QStringLiteral(TARNWICK_FIXTURES_DIR);
        QTest::newRow("G031, KB sizes")
            << Build{fixtures + "/G031Blink", "Release", "G031Blink"} << "STM32G03x/STM32G04x"
            << "STM32G031"
            << "K8Tx"
            << "STM32G03x" << qint64(65536) << qint64(8192) << "64 KB"
            << "8 KB" << true << QByteArrayList{};
        QTest::newRow("H743 Debug build")
            << Build{fixtures + "/H743Blink", "Debug", "H743Blink"} << "STM32H7xx"
            << "STM32H743"
            << "ZITx"
            << "STM32H7x" << qint64(2097152) << qint64(131072) << "2 MB"
            << "128 KB" << true << QByteArrayList{};
    }
    void matchingChipUploads() {
        using namespace Palette;
        QFETCH(Build, build);
        QFETCH(QString, deviceName);
        QFETCH(QString, target);
        QFETCH(QString, suffix);
        QFETCH(QString, listed);
        QFETCH(qint64, flashLength);
        QFETCH(qint64, ramLength);
        QFETCH(QString, flashText);
        QFETCH(QString, ramText);
        QFETCH(bool, autoClose);
        QFETCH(QByteArrayList, simSettings);
        qputenv("TARNWICK_SIM_DEVICE_NAME", deviceName.toUtf8());
        for (const QByteArray& setting : simSettings)
            qputenv(setting.left(setting.indexOf('=')), setting.mid(setting.indexOf('=') + 1));
        QDir::setCurrent(build.projectDir + '/' + build.config);
        const QString elf = build.Base() + QStringLiteral(".elf");

        MainWindow w(build.Args(), exe);
        QCOMPARE(w.State().InstallDir, folder.installDir);
        if (!autoClose) {
            w.ui()->cbxAutoClose->click();
            w.Timer2()->stop(); // the installation chain is not part of this run
        }
        QVERIFY(w.Timer1()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(w.LastUploadOutcome() != UploadWorkflow::Outcome::NotStarted,
                                 30000);
        QCOMPARE(w.LastUploadOutcome(), UploadWorkflow::Outcome::Uploaded);
        QCOMPARE(w.Timer3()->isActive(), autoClose);

        QStringList expected = UploadStartLines(build);
        expected << L(clBlack, deviceName, 12)
                 << L(clAqua, "Target MCU    : " + target, 12) + L(clGray, suffix, 12)
                 << L(clWhite, "Connected MCU : ", 12) + L(clYellow, listed, 12)
                 << "" // the programmer's banner
                 << L(LightYellow, "ST-LINK SN  : 066DFF575251717867154417")
                 << L(LightYellow, "ST-LINK FW  : V2J40M27") << L(LightYellow, "Board       : --")
                 << L(LightYellow, "Voltage     :") + L(Pink, " 3.24V", 10, kVerdana)
                 << L(LightYellow, "SWD freq    : 4000 KHz")
                 << L(LightYellow, "Connect mode: Under Reset")
                 << L(LightYellow, "Reset mode  : Hardware reset")
                 << L(LightYellow, "Device ID   : 0x413")
                 << L(clYellow, "Device name : " + deviceName)
                 << L(clWhite, "Flash size  :") + L(clAqua, " " + flashText, 12)
                 << L(clWhite, "RAM size    :") + L(clAqua, " " + ramText, 12)
                 << L(LightYellow, "Device type : MCU") << L(LightYellow, "Device CPU  : Cortex-M4")
                 << "" // "Memory Programming ..."
                 << L(LightYellow, "Opening and parsing file: " + build.name + ".elf")
                 << L(LightYellow, "  File          : " + build.name + ".elf")
                 << L(LightYellow,
                      QStringLiteral("  Size          : %1 Bytes").arg(QFileInfo(elf).size()))
                 << L(LightYellow, "  Address       :") + L(clWhite, " 0x08000000", 11, kVerdana)
                 << "" << L(LightYellow, "Erasing memory corresponding to segment 0:")
                 << L(LightYellow, "Erasing internal memory sectors [0]")
                 << L(LightYellow, "flash programming...") << L(clLime, BarText(50, "100%"))
                 << "" // "File download complete"
                 << L(LightYellow, "Time: hh:mm:ss.zzz") << L(LightYellow, "RUNNING Program ...")
                 << L(LightYellow, "  Address:") + L(clWhite, "      : 0x08000000", 11, kVerdana)
                 << L(LightYellow, "Start operation achieved successfully");
        QCOMPARE(WithoutElapsedTime(DescribeDoc(w.ui()->Memo1->document())), expected);

        QVERIFY(w.ui()->imgOK->isVisibleTo(&w));
        QVERIFY(!w.ui()->imgFailed->isVisibleTo(&w));
        QVERIFY(!w.ui()->pbar->isVisibleTo(&w));
        QVERIFY(w.ui()->BtnZipProject->isVisibleTo(&w));
        QVERIFY(w.ui()->btnOpenProjFolder->isVisibleTo(&w));
        QVERIFY(!w.ui()->Panel2->isVisibleTo(&w));

        // The memory panel, recomputed from the size tool's own figures and the map's regions.
        QVERIFY(w.ui()->pnlMemory->isVisibleTo(&w));
        const QList<qint64> sizes = BerkeleySizes(elf);
        QCOMPARE(sizes.size(), 3);
        const qint64 flashUsed = sizes[0] + sizes[1];
        const qint64 ramUsed = sizes[1] + sizes[2];
        QCOMPARE(w.ui()->lbFlashUsed->text(), UsedText(flashUsed, flashLength));
        QCOMPARE(w.ui()->lbRamUsed->text(), UsedText(ramUsed, ramLength));
        QCOMPARE(w.ui()->lbFlash->text(), flashText);
        QCOMPARE(w.ui()->lbRam->text(), ramText);
        QCOMPARE(w.ui()->barFlash->value(), qRound(double(flashUsed) * 100 / flashLength));
        QCOMPARE(w.ui()->barRAM->value(), qRound(double(ramUsed) * 100 / ramLength));

        // The query, then the upload; both in the tool folder, the path as one argument.
        QCOMPARE(
            WithFirmwareAs(folder.Runs(), elf),
            (QList<ToolRun>{{folder.RunFolder(), kQueryArgs},
                            {folder.RunFolder(),
                             {"-c", "port=swd", "mode=ur", "-d", elf, "--start", "0x08000000"}}}));
    }

    // Another chip answers: the names in light red, the project named, nothing written, and
    // the failure picture instead of a fade-out.
    void otherChipIsRefused_data() {
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<QStringList>("listing");
        QTest::newRow("other family")
            << "STM32G03x/STM32G04x" << QStringList{"STM32G03x,", "             or STM32G04x"};
        QTest::newRow("F1 with description")
            << "STM32F101/F102/F103 Medium-density"
            << QStringList{"STM32F101,", "             or STM32F102,", "             or STM32F103"};
        QTest::newRow("same family, other chips")
            << "STM32F42xxx/F43xxx" << QStringList{"STM32F42x,", "             or STM32F43x"};
    }
    void otherChipIsRefused() {
        using namespace Palette;
        QFETCH(QString, deviceName);
        QFETCH(QStringList, listing);
        qputenv("TARNWICK_SIM_DEVICE_NAME", deviceName.toUtf8());

        MainWindow w(kSampleBuild.Args(), exe);
        w.Timer1()->stop();
        w.FirmwareUpload();
        QCOMPARE(w.LastUploadOutcome(), UploadWorkflow::Outcome::Mismatch);

        QStringList expected = UploadStartLines(kSampleBuild);
        expected << L(clBlack, deviceName, 12)
                 << L(clAqua, "Target MCU    : STM32F407", 12) + L(clGray, "VGTx", 12)
                 << L(clWhite, "Connected MCU : ", 12) + L(ErrorRed, listing.first(), 12);
        for (qsizetype i = 1; i < listing.size(); ++i)
            expected << L(ErrorRed, listing.at(i), 12);
        expected << "" << L(clSilver, "Project: ") + L(clYellow, "F407Blink")
                 << L(LightRed, "the project is for a different microcontroller !");
        QCOMPARE(DescribeDoc(w.ui()->Memo1->document()), expected);

        QCOMPARE(folder.Runs(), (QList<ToolRun>{{folder.RunFolder(), kQueryArgs}}));
        // Nothing was uploaded: a failure, and the window stays with it.
        QVERIFY(!w.Timer3()->isActive());
        QVERIFY(!w.ui()->pnlMemory->isVisibleTo(&w));
        QVERIFY(!w.ui()->imgOK->isVisibleTo(&w));
        QVERIFY(w.ui()->imgFailed->isVisibleTo(&w));
    }

    // Runs that write nothing, or fail while writing, are never shown as a success and never
    // fade the window out over their error lines.
    void failedRunsDoNotAutoClose_data() {
        using namespace Palette;
        const QString bar44 = L(Orange, BarText(22, "44%"));
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<bool>("failurePicture");
        // The tools were never unpacked: the query cannot start; the path is named and the
        // run ends as a failure.
        QTest::newRow("programmer missing")
            << "" << 0
            << QStringList{"",
                           L(LightRed,
                             "no programmer found at " + folder.toolsBin + "/STM32_Programmer_CLI"),
                           "", L(ErrorRed, "Upload FAILED", 12)}
            << true;
        QTest::newRow("no probe") << "no_probe" << 1
                                  << QStringList{L(ErrorRed, "Error: No debug probe detected.", 12)}
                                  << false;
        QTest::newRow("no target")
            << "no_target" << 1 << QStringList{L(ErrorRed, "Error: No STM32 target found!", 12)}
            << false;
        QTest::newRow("download fails")
            << "download_fail" << 2
            << QStringList{L(LightYellow, "flash programming..."),
                           bar44,
                           " ",
                           " ",
                           L(ErrorRed, "Error: failed to download Segment[0]"),
                           " ",
                           " ",
                           L(ErrorRed, "Error: failed to download the File"),
                           "",
                           L(ErrorRed, "Upload FAILED", 12)}
            << true;
    }
    void failedRunsDoNotAutoClose() {
        QFETCH(QString, fault);
        QFETCH(int, runs);
        QFETCH(QStringList, tail);
        QFETCH(bool, failurePicture);
        if (fault.isEmpty())
            QVERIFY(QFile::remove(folder.toolsBin + QStringLiteral("/STM32_Programmer_CLI")));
        else
            qputenv("TARNWICK_SIM_FAULT", fault.toUtf8());

        MainWindow w(kSampleBuild.Args(), exe);
        w.Timer1()->stop();
        w.FirmwareUpload();

        const QStringList lines = DescribeDoc(w.ui()->Memo1->document());
        const qsizetype start = UploadStartLines(kSampleBuild).size();
        QVERIFY2(lines.size() >= start + tail.size(), qPrintable(lines.join('\n')));
        QCOMPARE(lines.mid(lines.size() - tail.size()), tail);
        if (runs <= 1) // the query's error line, if any, follows the ST-Link check directly
            QCOMPARE(lines.size(), start + tail.size());
        QCOMPARE(folder.Runs().size(), runs);
        QVERIFY(!w.Timer3()->isActive());
        QVERIFY(!w.ui()->imgOK->isVisibleTo(&w));
        QCOMPARE(w.ui()->imgFailed->isVisibleTo(&w), failurePicture);
        QVERIFY(!w.ui()->pbar->isVisibleTo(&w));
    }

    // Manual use: the file, transport, port, "Verify" and start address of the controls give
    // the upload's argument list; no memory accounting, the tool's own Flash size is shown.
    void manualUploadArguments_data() {
        QTest::addColumn<bool>("uart");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<QString>("startAddr");
        QTest::addColumn<QStringList>("middle"); // after "-d <file>", before "--start"
        const QString port = QStringLiteral("port=/dev/ttyUSB0");
        QTest::addColumn<QStringList>("connect");
        QTest::newRow("UART bin") << true << ".bin" << false << "0x08000000"
                                  << QStringList{"0x08000000"} << QStringList{"-c", port};
        QTest::newRow("UART bin verify, other address")
            << true << ".bin" << true << "0x08004000" << QStringList{"0x08004000", "-v"}
            << QStringList{"-c", port};
        QTest::newRow("UART hex") << true << ".hex" << false << "0x08000000" << QStringList{}
                                  << QStringList{"-c", port};
        QTest::newRow("SWD bin, other start address")
            << false << ".bin" << false << "0x08004000" << QStringList{"0x08000000"}
            << QStringList{"-c", "port=swd", "mode=ur"};
        QTest::newRow("SWD hex verify")
            << false << ".hex" << true << "0x08000000" << QStringList{"-v"}
            << QStringList{"-c", "port=swd", "mode=ur"};
    }
    void manualUploadArguments() {
        QFETCH(bool, uart);
        QFETCH(QString, ext);
        QFETCH(bool, verify);
        QFETCH(QString, startAddr);
        QFETCH(QStringList, middle);
        QFETCH(QStringList, connect);
        const QString image = kSample + QStringLiteral("/Release/F407Blink") + ext;

        MainWindow w({}, exe);
        QVERIFY(!w.IdeMode());
        FinishStartWithoutChain(w); // the installation chain is not part of this run
        w.ui()->cbxComPort->addItem(QStringLiteral("/dev/ttyUSB0"));
        w.ui()->cbxComPort->setCurrentIndex(w.ui()->cbxComPort->count() - 1);
        (uart ? w.ui()->rbUART : w.ui()->rbSWD)->click();
        w.ui()->cbxVerify->setChecked(verify);
        w.ui()->edStartAddr->setText(startAddr);
        w.State().FirmwareFile = image;
        w.State().ManualUpload = true;
        w.ui()->Panel2->hide();
        w.btnUploadClick();
        QTRY_VERIFY_WITH_TIMEOUT(w.LastUploadOutcome() != UploadWorkflow::Outcome::NotStarted,
                                 30000);
        QCOMPARE(w.LastUploadOutcome(), UploadWorkflow::Outcome::Uploaded);

        const QStringList upload =
            connect + QStringList{"-d", image} + middle + QStringList{"--start", startAddr};
        // The chip is asked over the upload's own transport: the bootloader on the port.
        const QStringList query = uart ? connect : kQueryArgs;
        QCOMPARE(WithFirmwareAs(folder.Runs(), image),
                 (QList<ToolRun>{{folder.RunFolder(), query}, {folder.RunFolder(), upload}}));
        QVERIFY(w.ui()->Panel2->isVisibleTo(&w));
        QVERIFY(!w.ui()->pnlMemory->isVisibleTo(&w));
        QVERIFY(w.ui()->imgOK->isVisibleTo(&w));
        QVERIFY(!w.Timer3()->isActive()); // manual use unticks "Auto Close"
        const QStringList lines = DescribeDoc(w.ui()->Memo1->document());
        QVERIFY2(lines.contains(L(Palette::LightYellow, "Flash size  : 1 MBytes")),
                 qPrintable(lines.join('\n')));
        QVERIFY(!lines.join('\n').contains(QStringLiteral("Target MCU")));
    }

    // "UART Bootloader" with no port to name: the programmer is not started at all (it would
    // be handed "port=" and nothing else).
    void uartWithoutPortStartsNothing() {
        MainWindow w({}, exe);
        FinishStartWithoutChain(w);
        QCOMPARE(w.ui()->cbxComPort->count(), 0); // no serial ports on this (fake) machine
        w.ui()->rbUART->click();
        w.State().FirmwareFile = kSampleBuild.Base() + QStringLiteral(".bin");
        w.btnUploadClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Timer1()->isActive(), 5000);
        QCOMPARE(folder.Runs(), QList<ToolRun>());
        const QStringList lines = DescribeDoc(w.ui()->Memo1->document());
        QCOMPARE(lines.last(), L(Palette::LightRed, "no serial port selected for the UART "
                                                    "Bootloader, upload not started"));
        QVERIFY(!w.ui()->imgOK->isVisibleTo(&w));
        QVERIFY(w.ui()->Panel2->isVisibleTo(&w));
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    // An upload asked for while one runs (the window keeps handling events during the runs)
    // is turned away with one grey line; the first run goes on to its end.
    void secondUploadDuringARunIsIgnored() {
        qputenv("TARNWICK_SIM_LINE_DELAY_MS", "60"); // an upload that spans several polls
        MainWindow w(kSampleBuild.Args(), exe);
        w.Timer1()->stop();
        bool asked = false;
        QTimer poke;
        poke.setInterval(5);
        QObject::connect(&poke, &QTimer::timeout, &w, [&] {
            if (w.Upload().Running() && folder.Runs().size() == 2) {
                poke.stop();
                asked = true;
                w.FirmwareUpload();
            }
        });
        poke.start();
        w.FirmwareUpload();
        QVERIFY(asked);
        QCOMPARE(w.LastUploadOutcome(), UploadWorkflow::Outcome::Uploaded);
        QCOMPARE(folder.Runs().size(), 2);

        const QStringList lines = DescribeDoc(w.ui()->Memo1->document());
        const QString refused =
            L(Palette::clGray, "an upload is already running, this request is ignored");
        QCOMPARE(lines.count(refused), 1);
        QVERIFY2(lines.last() == L(Palette::LightYellow, "Start operation achieved successfully"),
                 qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains(L(Palette::clLime, BarText(50, "100%"))),
                 qPrintable(lines.join('\n')));
        // The note never leaves an old bar behind: one bar line in the log.
        const QStringList text = DocLines(w.ui()->Memo1->document());
        QCOMPARE(std::count_if(text.begin(), text.end(),
                               [](const QString& l) { return l.contains(QLatin1Char('|')); }),
                 1);
    }

    // Closing while the programmer runs waits for it: the run goes on to its end and the window
    // closes then. Asked again meanwhile, the user may stop the programmer ("No" keeps waiting).
    void closeDuringARunWaitsForIt_data() {
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("answer"); // to the question of the second request
        QTest::addColumn<bool>("uploaded");
        QTest::newRow("one request") << 1 << int(IDNO) << true;
        QTest::newRow("second request, keep waiting") << 2 << int(IDNO) << true;
        QTest::newRow("second request, stop the programmer") << 2 << int(IDYES) << false;
    }
    void closeDuringARunWaitsForIt() {
        using namespace Palette;
        QFETCH(int, requests);
        QFETCH(int, answer);
        QFETCH(bool, uploaded);
        qputenv("TARNWICK_SIM_LINE_DELAY_MS", "150"); // bar lines several polls apart
        QStringList questions;
        SetMessageBoxHandler([&](const QString&, const QString& caption, unsigned flags) {
            questions << caption;
            return (flags & MB_DEFBUTTON2) ? answer : int(IDYES);
        });
        auto w = ManualWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        int asked = 0;
        QTimer poke;
        poke.setInterval(5);
        QObject::connect(&poke, &QTimer::timeout, w.get(), [&] {
            if (Writing(*w) && asked < requests) {
                ++asked;
                QVERIFY(!w->close());
                QVERIFY(w->isVisible());
            }
        });
        poke.start();
        w->btnUploadClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 30000);
        QCOMPARE(asked, requests);
        QCOMPARE(w->LastUploadOutcome(), uploaded ? UploadWorkflow::Outcome::Uploaded
                                                  : UploadWorkflow::Outcome::UploadFailed);
        QCOMPARE(questions, requests > 1 ? QStringList{kCaptionQuestion} : QStringList{});
        QCOMPARE(folder.Runs().size(), 2);

        const QStringList lines = DescribeDoc(w->ui()->Memo1->document());
        QCOMPARE(lines.count(L(clGray, "the window closes when the programmer has finished")), 1);
        const QString stopped =
            L(LightRed, "the programmer was stopped: the chip may be half-written");
        QCOMPARE(lines.contains(stopped), !uploaded);
        QCOMPARE(lines.contains(L(clLime, BarText(50, "100%"))), uploaded);
    }

    // While the programmer runs, the buttons that would start it again or wipe the run's log
    // are disabled; they come back when the run ends, whatever its outcome.
    void controlsWaitDuringARun_data() {
        QTest::addColumn<QByteArray>("fault");
        QTest::newRow("upload succeeds") << QByteArray();
        QTest::newRow("upload fails") << QByteArray("download_fail");
    }
    void controlsWaitDuringARun() {
        QFETCH(QByteArray, fault);
        qputenv("TARNWICK_SIM_LINE_DELAY_MS", "150");
        if (!fault.isEmpty())
            qputenv("TARNWICK_SIM_FAULT", fault);
        auto w = ManualWindow();
        const QList<QAbstractButton*> waiting{w->ui()->btnCheckUC, w->ui()->btnErase,
                                              w->ui()->btnReset, w->ui()->AdvGlowButton3,
                                              w->ui()->AdvGlowButton1};
        QList<bool> enabledDuring;
        QTimer poke;
        poke.setInterval(5);
        QObject::connect(&poke, &QTimer::timeout, w.get(), [&] {
            if (Writing(*w)) {
                poke.stop();
                for (QAbstractButton* b : waiting) {
                    enabledDuring << b->isEnabled();
                    b->click();
                }
            }
        });
        poke.start();
        w->btnUploadClick();
        QTRY_VERIFY_WITH_TIMEOUT(w->LastUploadOutcome() != UploadWorkflow::Outcome::NotStarted,
                                 30000);
        QCOMPARE(enabledDuring, QList<bool>(waiting.size(), false));
        for (QAbstractButton* b : waiting)
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        QCOMPARE(folder.Runs().size(), 2); // no erase, no second query
        const QStringList lines = DescribeDoc(w->ui()->Memo1->document());
        QVERIFY2(lines.size() > 10, qPrintable(lines.join('\n'))); // the log was not cleared
    }

    // A broken programmer, size tool, build files or program folder, as a new user's machine
    // can have them: the work goes on where it can, and one light-red line says what is wrong.
    void hostileSurroundings_data() {
        using namespace Palette;
        using O = UploadWorkflow::Outcome;
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("lines"); // in this order among the log's lines
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("autoClose");
        QTest::addColumn<QString>("flashPanel"); // lbFlashUsed, lbFlash ("" : not looked at)
        const QString mismatch = L(LightRed, "the project is for a different microcontroller !");
        const QString noTarget = L(LightRed, "the project file (.cproject) is missing or names "
                                             "no target microcontroller !");
        QTest::newRow("programmer prints zero bytes before its error, exit 0")
            << "zeros"
            << QStringList{L(ErrorRed, "Error: failed to download the File"),
                           L(ErrorRed, "Upload FAILED", 12)}
            << int(O::UploadFailed) << false << "";
        QTest::newRow("size tool missing")
            << "no size tool"
            << QStringList{L(LightRed,
                             "the size tool could not be started: $TOOLS/arm-none-eabi-size"),
                           L(LightYellow, "Start operation achieved successfully")}
            << int(O::Uploaded) << true << "-- % / --, 1 MB";
        QTest::newRow("linker map empty")
            << "empty map"
            << QStringList{L(LightRed, "the linker map has no memory configuration (FLASH, RAM): "
                                       "F407Blink.map"),
                           L(LightYellow, "Start operation achieved successfully")}
            << int(O::Uploaded) << true << "";
        QTest::newRow("project file missing")
            << "no project file" << QStringList{noTarget, mismatch} << int(O::Mismatch) << false
            << "";
        QTest::newRow("project file not XML")
            << "garbage project file" << QStringList{noTarget, mismatch} << int(O::Mismatch)
            << false << "";
        QTest::newRow("INI file cannot be written")
            << "read-only program folder"
            << QStringList{L(LightRed, "Unable to write to /proc/Tarnwick.ini (auto-close delay "
                                       "3000 ms used)"),
                           L(LightYellow, "Start operation achieved successfully")}
            << int(O::Uploaded) << true << "";
    }
    void hostileSurroundings() {
        QFETCH(QString, setup);
        QFETCH(QStringList, lines);
        QFETCH(int, outcome);
        QFETCH(bool, autoClose);
        QFETCH(QString, flashPanel);

        // A copy of the sample project that the row may spoil.
        QTemporaryDir project;
        QTemporaryDir emptyBin;
        std::optional<ScopedEnv> path;
        const Build build{project.path(), QStringLiteral("Release"), QStringLiteral("F407Blink")};
        QVERIFY(QDir().mkpath(build.projectDir + "/Release"));
        for (const char* file : {"/Release/F407Blink.elf", "/Release/F407Blink.map", "/.cproject"})
            QVERIFY(
                QFile::copy(kSample + QLatin1String(file), build.projectDir + QLatin1String(file)));
        QDir::setCurrent(build.projectDir + "/Release");
        const auto spoil = [](const QString& path, const QByteArray& bytes) {
            QFile::remove(path);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        QString exePath = exe;
        const QString cli = folder.toolsBin + QStringLiteral("/STM32_Programmer_CLI");
        if (setup == "zeros") {
            // The chip query goes to the simulator; the upload prints its error after zeros.
            QVERIFY(QFile::rename(cli, folder.toolsBin + "/sim"));
            spoil(cli, "#!/bin/sh\n"
                       "case \"$*\" in *-hardRst*) exec \"$(dirname \"$0\")/sim\" \"$@\";; esac\n"
                       "printf 'File download complete\\n\\0\\0Error: failed to download the "
                       "File\\n'\nexit 0\n");
            QVERIFY(QFile::setPermissions(cli, QFile::ReadOwner | QFile::ExeOwner));
        } else if (setup == "no size tool") {
            QVERIFY(QFile::remove(folder.toolsBin + "/arm-none-eabi-size"));
            // Nor one on the PATH (Debian's binutils-arm-none-eabi).
            path.emplace("PATH", emptyBin.path().toUtf8());
        } else if (setup == "empty map") {
            spoil(build.Base() + ".map", QByteArray());
        } else if (setup == "no project file") {
            QVERIFY(QFile::remove(build.projectDir + "/.cproject"));
        } else if (setup == "garbage project file") {
            spoil(build.projectDir + "/.cproject", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        } else if (setup == "read-only program folder") {
            exePath = QStringLiteral("/proc/Tarnwick"); // nobody may write an INI file there
        }
        for (QString& line : lines)
            line.replace("$TOOLS", folder.toolsBin);

        MainWindow w(build.Args(), exePath);
        w.Timer1()->stop();
        w.FirmwareUpload();

        const QStringList log = DescribeDoc(w.ui()->Memo1->document());
        qsizetype from = 0;
        for (const QString& line : std::as_const(lines)) {
            from = log.indexOf(line, from);
            QVERIFY2(from >= 0, qPrintable(line + "\n--- log:\n" + log.join('\n')));
        }
        QCOMPARE(int(w.LastUploadOutcome()), outcome);
        QCOMPARE(w.Timer3()->isActive(), autoClose);
        if (!flashPanel.isEmpty())
            QCOMPARE(w.ui()->lbFlashUsed->text() + ", " + w.ui()->lbFlash->text(), flashPanel);
        if (setup == "read-only program folder")
            QCOMPARE(w.Timer3()->interval(), 3000);
    }

private:
    // The programmer is writing the chip: the upload's bar is in the log.
    static bool Writing(MainWindow& w) {
        return w.Upload().Running() &&
               w.ui()->Memo1->toPlainText().contains(QStringLiteral("flash programming..."));
    }

    // A manual-mode window ready to upload the sample's .hex over SWD.
    std::unique_ptr<MainWindow> ManualWindow() {
        auto w = std::make_unique<MainWindow>(CommandLine(), exe);
        FinishStartWithoutChain(*w); // the installation chain is not part of these runs
        w->State().FirmwareFile = kSampleBuild.Base() + QStringLiteral(".hex");
        return w;
    }

    E2ECase t;
    const ProgramFolder& folder = t.folder;
    const QString& exe = t.exe;
};

QTEST_MAIN(TestUploadE2E)
#include "tst_upload_e2e.moc"

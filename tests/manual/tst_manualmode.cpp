// The manual programmer: the port list and its descriptions on a fake sysfs tree, the
// transport choice, the file choice, and the upload through the simulated programmer
// installed where the program looks for the vendor tool.

#include "DocRuns.h"
#include "FakeSysfs.h"
#include "FixturePaths.h"
#include "LocalUpdateServer.h"
#include "LogPalette.h"
#include "MessageCatcher.h"
#include "OrvFormSR.h"
#include "ProductionRun.h"
#include "ProductionWindowView.h"
#include "SimJournal.h"
#include "StartedWindow.h"
#include "TestHome.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

using namespace tw;
using namespace tw::test;

namespace {

const QString kSample = QStringLiteral(TARNWICK_SAMPLE_DIR) + QStringLiteral("/Release/F407Blink");
const QString kSpaceSample =
    QStringLiteral(TARNWICK_SAMPLE_SPACE_DIR) + QStringLiteral("/Release/F407Blink");
const QString kConsolas = QStringLiteral("Consolas");
const QString kStLinkDesc = QStringLiteral("STMicroelectronics STM32 STLink");
const QString kFtdiDesc = QStringLiteral("FTDI FT232R USB UART");
const QString kPicoDesc = QStringLiteral("Raspberry Pi Pico");
const QString kAcm0 = QStringLiteral("/dev/ttyACM0");
const QString kAcm1 = QStringLiteral("/dev/ttyACM1");
const QString kUsb0 = QStringLiteral("/dev/ttyUSB0");
const QString kUsb1 = QStringLiteral("/dev/ttyUSB1");

// The machines the cases run on.
enum class Tree {
    Empty,           // no serial port at all
    StLinkAndFtdi,   // ST-Link on ttyACM0, FTDI bridge on ttyUSB0
    OtherBoardFirst, // a Pico on ttyACM0 ahead of the ST-Link on ttyACM1
    FtdiOnly,        // the FTDI bridge alone
};

void AddPico(FakeSysfs& sys, const QString& busPath, const QString& tty) {
    const QString dev = sys.AddUsbDevice({busPath, QStringLiteral("2e8a"), QStringLiteral("000a"),
                                          QStringLiteral("E6605838833A2A2F"),
                                          QStringLiteral("Raspberry Pi"), QStringLiteral("Pico")});
    sys.AddAcmPort(sys.AddUsbInterface(dev, 0, QStringLiteral("cdc_acm")), tty);
}

void AddStLink(FakeSysfs& sys, const QString& tty) {
    const QString dev = sys.AddUsbDevice(
        {QStringLiteral("1-2"), QStringLiteral("0483"), QStringLiteral("374b"), kFakeStLinkSerial,
         QStringLiteral("STMicroelectronics"), QStringLiteral("STM32 STLink")});
    sys.AddAcmPort(sys.AddUsbInterface(dev, 2, QStringLiteral("cdc_acm")), tty);
}

void AddFtdi(FakeSysfs& sys, const QString& busPath, const QString& serial, const QString& tty) {
    const QString dev =
        sys.AddUsbDevice({busPath, QStringLiteral("0403"), QStringLiteral("6001"), serial,
                          QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART")});
    sys.AddUsbSerialPort(sys.AddUsbInterface(dev, 0, QStringLiteral("ftdi_sio")), tty,
                         QStringLiteral("ftdi_sio"));
}

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The user picks item `index` of the port selector.
// The text a label or tooltip shows: rich text (always, for a rich-text label; for a tooltip,
// when Qt takes it for markup) is rendered to its plain words.
QString Shown(const QString& text, bool richLabel) {
    if (!richLabel && !Qt::mightBeRichText(text))
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

void ChoosePort(MainWindow& w, int index) {
    QComboBox* box = w.ui()->cbxComPort;
    box->setCurrentIndex(index);
    emit box->activated(index);
}

QLabel* StatusPanel1(MainWindow& w) {
    return w.findChild<QLabel*>(QStringLiteral("StatusPanel1"));
}

QString SelectedLine(const QString& port, const QString& description) {
    return QStringLiteral("Selected: ") + port + QStringLiteral(" - ") + description;
}

// The description of each port in the selector's order.
QStringList Descriptions(const MainWindow& w) {
    QStringList out;
    for (const PortRecord& p : w.Ports().Records())
        out << p.description;
    return out;
}

// The number of ports the selector had when the window was first painted; -1 before that.
class FirstPaintItems : public QObject {
public:
    explicit FirstPaintItems(MainWindow& w) : w_(w) { w.installEventFilter(this); }
    int items = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == &w_ && e->type() == QEvent::Paint && items < 0)
            items = w_.ui()->cbxComPort->count();
        return QObject::eventFilter(watched, e);
    }

private:
    MainWindow& w_;
};

const char* OutcomeName(UploadWorkflow::Outcome o) {
    switch (o) {
    case UploadWorkflow::Outcome::NotStarted:
        return "NotStarted";
    case UploadWorkflow::Outcome::AlreadyRunning:
        return "AlreadyRunning";
    case UploadWorkflow::Outcome::NoChip:
        return "NoChip";
    case UploadWorkflow::Outcome::Mismatch:
        return "Mismatch";
    case UploadWorkflow::Outcome::Uploaded:
        return "Uploaded";
    case UploadWorkflow::Outcome::UploadFailed:
        return "UploadFailed";
    case UploadWorkflow::Outcome::BadInput:
        return "BadInput";
    }
    return "?";
}

} // namespace

Q_DECLARE_METATYPE(Tree)

class TestManualMode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        qputenv("TARNWICK_SIM_LINE_DELAY_MS", "0");
        // A raw image whose extension is written in capitals.
        QVERIFY(capsDir.isValid());
        capsBin = capsDir.path() + QStringLiteral("/F407Blink.BIN");
        QVERIFY(QFile::copy(kSample + QStringLiteral(".bin"), capsBin));
    }

    void init() {
        // Every case is a first run for this user, on a machine of its own.
        ResetTestSettings();
        KeepUpdateCheckLocal();
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        exe = work->path() + QStringLiteral("/Tarnwick");
        sysfsRoot = work->path() + QStringLiteral("/sys");
        QVERIFY(QDir().mkpath(sysfsRoot));
        qputenv("TARNWICK_SYSFS_ROOT", QFile::encodeName(sysfsRoot));
        journal = work->path() + QStringLiteral("/journal");
        qputenv("TARNWICK_SIM_JOURNAL", QFile::encodeName(journal));
        boxes = std::make_unique<MessageCatcher>();
    }

    void cleanup() {
        const QStringList shown = boxes->texts();
        boxes.reset();
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char('\n'))));
    }

    void portListAndPreselection_data() {
        QTest::addColumn<Tree>("tree");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("descriptions");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("description");
        QTest::newRow("ST-Link and FTDI")
            << Tree::StLinkAndFtdi << QStringList{kAcm0, kUsb0}
            << QStringList{kStLinkDesc, kFtdiDesc} << kAcm0 << kStLinkDesc;
        QTest::newRow("ST-Link after another board")
            << Tree::OtherBoardFirst << QStringList{kAcm0, kAcm1}
            << QStringList{kPicoDesc, kStLinkDesc} << kAcm1 << kStLinkDesc;
        QTest::newRow("no ST-Link: the first port")
            << Tree::FtdiOnly << QStringList{kUsb0} << QStringList{kFtdiDesc} << kUsb0 << kFtdiDesc;
    }
    void portListAndPreselection() {
        QFETCH(Tree, tree);
        QFETCH(QStringList, items);
        QFETCH(QStringList, descriptions);
        QFETCH(QString, selected);
        QFETCH(QString, description);
        BuildTree(tree);
        const auto w = NewWindow();
        const QComboBox* box = w->ui()->cbxComPort;
        QCOMPARE(Items(box), items);
        QCOMPARE(Descriptions(*w), descriptions);
        QCOMPARE(box->currentText(), selected);
        QCOMPARE(box->toolTip(), QLatin1Char(' ') + description + QLatin1Char(' '));
        QCOMPARE(w->Log().LineCount(), 0); // with ST-Link chosen the preselection is silent

        w->ui()->rbUART->click();
        const QTextDocument* doc = w->ui()->Memo1->document();
        QCOMPARE(doc->toPlainText(),
                 QLatin1Char('\n') + SelectedLine(selected, description) + QLatin1Char('\n'));
        QCOMPARE(DocLineRuns(doc, 1), (QList<LogRun>{{SelectedLine(selected, description),
                                                      kConsolas, 10, false, Palette::Lavender}}));
    }

    // What the first frame does not show comes right after it: the ports, the choice of the
    // port used last (ahead of the ST-Link's), its hint; then the installation chain's timer.
    // A window that is never painted gets them after a fallback delay.
    void portsComeAfterTheFirstFrame_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown: after the first paint") << true;
        QTest::newRow("never shown: after the fallback delay") << false;
    }
    void portsComeAfterTheFirstFrame() {
        QFETCH(bool, shown);
        BuildTree(Tree::StLinkAndFtdi);
        NewWindow()->Settings().Save(settings::kComPort, kUsb0);

        MainWindow w({}, exe);
        const FirstPaintItems firstPaint(w);
        const QComboBox* box = w.ui()->cbxComPort;
        QCOMPARE(box->count(), 0);
        QVERIFY(!w.Timer2()->isActive());
        if (shown) {
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
        }
        QTRY_VERIFY(w.StartFinished());
        QCOMPARE(firstPaint.items, shown ? 0 : -1);
        QCOMPARE(Items(box), (QStringList{kAcm0, kUsb0}));
        QCOMPARE(box->currentText(), kUsb0);
        QCOMPARE(box->toolTip(), QLatin1Char(' ') + kFtdiDesc + QLatin1Char(' '));
        QCOMPARE(w.Log().LineCount(), 0);
        QVERIFY(w.Timer2()->isActive());
        w.Timer2()->stop();
    }

    void choosingAPort_data() {
        QTest::addColumn<bool>("uart");
        QTest::newRow("ST-Link") << false;
        QTest::newRow("UART Bootloader") << true;
    }
    void choosingAPort() {
        QFETCH(bool, uart);
        BuildTree(Tree::StLinkAndFtdi);
        const auto w = NewWindow();
        if (uart)
            w->ui()->rbUART->click();
        w->Log().Clear();
        ChoosePort(*w, 1);
        QCOMPARE(w->ui()->cbxComPort->toolTip(), QLatin1Char(' ') + kFtdiDesc + QLatin1Char(' '));
        QStringList expected;
        if (uart)
            expected << QString() << SelectedLine(kUsb0, kFtdiDesc);
        QCOMPARE(DocLines(w->ui()->Memo1->document()), expected);
    }

    void enableStates_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<bool>("uart");
        QTest::newRow("at start") << QStringList{} << false;
        QTest::newRow("UART Bootloader") << QStringList{"rbUART"} << true;
        QTest::newRow("UART Bootloader, then ST-Link") << QStringList{"rbUART", "rbSWD"} << false;
        QTest::newRow("ST-Link twice, then UART")
            << QStringList{"rbSWD", "rbSWD", "rbUART"} << true;
    }
    void enableStates() {
        QFETCH(QStringList, clicks);
        QFETCH(bool, uart);
        BuildTree(Tree::StLinkAndFtdi);
        const auto w = NewWindow();
        for (const QString& name : clicks)
            w->findChild<QAbstractButton*>(name)->click();
        QCOMPARE(w->ui()->rbUART->isChecked(), uart);
        QCOMPARE(w->ui()->cbxComPort->isEnabled(), uart);
        for (QWidget* probeButton :
             {static_cast<QWidget*>(w->ui()->btnCheckUC), static_cast<QWidget*>(w->ui()->btnErase),
              static_cast<QWidget*>(w->ui()->btnReset)})
            QVERIFY2(probeButton->isVisibleTo(w.get()) == !uart,
                     qPrintable(probeButton->objectName()));
    }

    void openFileIsRemembered_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("hex") << kSample + QStringLiteral(".hex");
        QTest::newRow("bin in a folder with a space") << kSpaceSample + QStringLiteral(".bin");
        // Shown as typed: never large and red.
        QTest::newRow("name that looks like markup")
            << QDir::tempPath() + QStringLiteral("/<h1><font color=red>BIG.hex");
    }
    void openFileIsRemembered() {
        QFETCH(QString, file);
        const QFileInfo info(file);
        const QString folder = info.absolutePath() + QLatin1Char('/');
        const QString panelText = QStringLiteral("File to upload: ") + info.fileName();
        const QString hint = QLatin1Char(' ') + info.fileName() + QLatin1Char(' ');
        BuildTree(Tree::StLinkAndFtdi);
        QStringList asked; // the initial folder of every dialog shown
        QString answer = file;
        const auto dialog = [&](const QString& initial) {
            asked << initial;
            return answer;
        };
        {
            const auto w = NewWindow();
            QVERIFY(!w->ui()->btnUpload->isEnabled());
            w->SetOpenFileDialog(dialog);
            w->ui()->btnOpenFile->click();
            QCOMPARE(asked, QStringList{QDir::homePath() + QLatin1Char('/')});
            QCOMPARE(w->Settings().ReadRegINI(QStringLiteral("open_folder"), QString()), folder);
            QCOMPARE(w->State().FirmwareFile, file);
            QCOMPARE(Shown(StatusPanel1(*w)->text(), true), panelText);
            QVERIFY(w->ui()->btnUpload->isEnabled());
            QCOMPARE(Shown(w->ui()->btnUpload->toolTip(), false), hint);

            // The next dialog opens in that folder; cancelling it changes nothing.
            answer.clear();
            w->ui()->btnOpenFile->click();
            QCOMPARE(asked.size(), 2);
            QCOMPARE(asked.last(), folder);
            QCOMPARE(w->Settings().ReadRegINI(QStringLiteral("open_folder"), QString()), folder);
            QCOMPARE(w->State().FirmwareFile, file);
            QCOMPARE(Shown(StatusPanel1(*w)->text(), true), panelText);
            QVERIFY(w->ui()->btnUpload->isEnabled());
            QCOMPARE(Shown(w->ui()->btnUpload->toolTip(), false), hint);
        }
        // After a restart the dialog still opens there.
        const auto w = NewWindow();
        w->SetOpenFileDialog(dialog);
        w->ui()->btnOpenFile->click();
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked.last(), folder);
    }

    // A file manager starts the program with the file: the window opens with it chosen, as
    // the "Open file" button chooses it; a file it cannot take is named in the log instead.
    void fileFromTheCommandLine_data() {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("chosen"); // empty: nothing chosen
        QTest::addColumn<QString>("problem");
        const QString hex = kSample + QStringLiteral(".hex");
        QTest::newRow("hex") << hex << hex << QString();
        QTest::newRow("relative name")
            << QStringLiteral("F407Blink.elf") << kSample + QStringLiteral(".elf") << QString();
        QTest::newRow("extension in capitals") << capsBin << capsBin << QString();
        QTest::newRow("missing") << QStringLiteral("/nonexistent/x.hex") << QString()
                                 << QStringLiteral(
                                        "The file to open does not exist: /nonexistent/x.hex");
        QTest::newRow("not firmware")
            << kSample + QStringLiteral(".map") << QString()
            << QStringLiteral("Not a firmware file (.hex, .bin or .elf): ") + kSample +
                   QStringLiteral(".map");
        QTest::newRow("a folder") << QDir::tempPath() << QString()
                                  << QStringLiteral("Not a firmware file (.hex, .bin or .elf): ") +
                                         QDir::tempPath();
    }
    void fileFromTheCommandLine() {
        QFETCH(QString, arg);
        QFETCH(QString, chosen);
        QFETCH(QString, problem);
        BuildTree(Tree::StLinkAndFtdi);
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(QFileInfo(kSample).absolutePath());
        const auto w = NewWindow({arg});
        QDir::setCurrent(cwd);
        QVERIFY(!w->IdeMode());
        QCOMPARE(w->ui()->btnUpload->isEnabled(), !chosen.isEmpty());
        if (chosen.isEmpty()) {
            QCOMPARE(DocLines(w->ui()->Memo1->document()), QStringList{problem});
            return;
        }
        QCOMPARE(w->State().FirmwareFile, chosen);
        QCOMPARE(Shown(StatusPanel1(*w)->text(), true),
                 QStringLiteral("File to upload: ") + QFileInfo(chosen).fileName());
        QCOMPARE(w->Log().LineCount(), 0);
    }

    void cancellingTheFirstDialogChangesNothing() {
        BuildTree(Tree::StLinkAndFtdi);
        const auto w = NewWindow();
        const QString panelBefore = StatusPanel1(*w)->text();
        w->SetOpenFileDialog([](const QString&) { return QString(); });
        w->ui()->btnOpenFile->click();
        QCOMPARE(w->Settings().ReadRegINI(QStringLiteral("open_folder"), QStringLiteral("unset")),
                 QStringLiteral("unset"));
        QCOMPARE(w->State().FirmwareFile, QString());
        QCOMPARE(StatusPanel1(*w)->text(), panelBefore);
        QVERIFY(!w->ui()->btnUpload->isEnabled());
    }

    void uploadRunsTheProgrammer_data() {
        QTest::addColumn<bool>("uart");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<QString>("startAddr");
        QTest::addColumn<QStringList>("uploadArgs");
        const QString hex = kSample + QStringLiteral(".hex");
        const QString elf = kSample + QStringLiteral(".elf");
        const QString bin = kSample + QStringLiteral(".bin");
        const QString spaceHex = kSpaceSample + QStringLiteral(".hex");
        const QString a = QStringLiteral("0x08000000");
        const QString own = QStringLiteral("0x08000100");
        const QString swd = QStringLiteral("port=swd");
        // The one ST-Link of the machine is named in every SWD command.
        const QString sn = QStringLiteral("sn=") + kFakeStLinkSerial;
        const QString usb0 = QStringLiteral("port=") + kUsb0;
        QTest::newRow("ST-Link hex")
            << false << hex << false << a
            << QStringList{"-c", swd, sn, "mode=ur", "-d", hex, "--start", a};
        QTest::newRow("ST-Link elf")
            << false << elf << false << a
            << QStringList{"-c", swd, sn, "mode=ur", "-d", elf, "--start", a};
        QTest::newRow("ST-Link bin")
            << false << bin << false << a
            << QStringList{"-c", swd, sn, "mode=ur", "-d", bin, a, "--start", a};
        QTest::newRow("ST-Link BIN in capitals")
            << false << capsBin << false << a
            << QStringList{"-c", swd, sn, "mode=ur", "-d", capsBin, a, "--start", a};
        QTest::newRow("ST-Link hex, Verify")
            << false << hex << true << a
            << QStringList{"-c", swd, sn, "mode=ur", "-d", hex, "-v", "--start", a};
        QTest::newRow("ST-Link bin, Verify, own start address")
            << false << bin << true << own
            << QStringList{"-c", swd, sn, "mode=ur", "-d", bin, a, "-v", "--start", own};
        QTest::newRow("ST-Link hex in a folder with a space")
            << false << spaceHex << false << a
            << QStringList{"-c", swd, sn, "mode=ur", "-d", spaceHex, "--start", a};
        QTest::newRow("UART hex") << true << hex << false << a
                                  << QStringList{"-c", usb0, "-d", hex, "--start", a};
        QTest::newRow("UART elf, Verify")
            << true << elf << true << a << QStringList{"-c", usb0, "-d", elf, "-v", "--start", a};
        QTest::newRow("UART bin, own start address")
            << true << bin << false << own
            << QStringList{"-c", usb0, "-d", bin, own, "--start", own};
    }
    void uploadRunsTheProgrammer() {
        QFETCH(bool, uart);
        QFETCH(QString, file);
        QFETCH(bool, verify);
        QFETCH(QString, startAddr);
        QFETCH(QStringList, uploadArgs);
        BuildTree(Tree::StLinkAndFtdi);
        const auto w = NewWindow();
        InstallSimulator(*w);
        if (uart) {
            w->ui()->rbUART->click();
            ChoosePort(*w, 1);
        }
        w->ui()->cbxVerify->setChecked(verify);
        w->ui()->edStartAddr->setText(startAddr);
        w->SetOpenFileDialog([&file](const QString&) { return file; });
        w->ui()->btnOpenFile->click();
        w->Log().WriteLog(QStringLiteral("left from before\n"), kConsolas, 10, false,
                          Palette::clWhite);

        w->ui()->btnUpload->click();
        // A fresh log with the port line (UART) and "wait...", the upload 100 ms later.
        const QTextDocument* doc = w->ui()->Memo1->document();
        QStringList lines;
        if (uart)
            lines << QString() << SelectedLine(kUsb0, kFtdiDesc);
        lines << QStringLiteral("wait...");
        QCOMPARE(DocLines(doc), lines);
        QCOMPARE(DocLineRuns(doc, -1), (QList<LogRun>{{QStringLiteral("wait..."), kConsolas, 10,
                                                       false, Palette::LightYellow}}));
        QVERIFY(w->State().ManualUpload);
        QVERIFY(w->Timer1()->isActive());
        QCOMPARE(w->Timer1()->interval(), 100);
        w->ui()->Panel2->hide(); // the run shows it again

        QTRY_VERIFY_WITH_TIMEOUT(w->LastUploadOutcome() != UploadWorkflow::Outcome::NotStarted,
                                 30000);
        QCOMPARE(OutcomeName(w->LastUploadOutcome()), "Uploaded");

        // The chip is asked over the chosen transport (the bootloader on the port for UART),
        // then the image is written.
        const QString toolDir =
            QDir(w->State().InstallDir + QStringLiteral("tools/bin")).canonicalPath();
        const QList<ToolRun> runs = WithFirmwareAs(ReadJournal(journal), file);
        QCOMPARE(runs.size(), 2);
        const QStringList query =
            uart ? QStringList{"-c", QStringLiteral("port=") + kUsb0}
                 : QStringList{"-c", "port=swd", "sn=" + kFakeStLinkSerial, "-hardRst"};
        QCOMPARE(runs.at(0), (ToolRun{toolDir, query}));
        QCOMPARE(runs.at(1), (ToolRun{toolDir, uploadArgs}));

        QVERIFY(w->ui()->Panel2->isVisibleTo(w.get()));
        QVERIFY(w->ui()->imgOK->isVisibleTo(w.get()));
        // There is no project to pack or open.
        QVERIFY(!w->ui()->BtnZipProject->isVisibleTo(w.get()));
        QVERIFY(!w->ui()->btnOpenProjFolder->isVisibleTo(w.get()));
        // No target check in manual use, and the tool's own Flash size stays.
        QVERIFY2(!doc->toPlainText().contains(QStringLiteral("Target MCU")),
                 qPrintable(doc->toPlainText()));
        const QStringList shown = DocLines(doc);
        qsizetype flash = 0;
        while (flash < shown.size() && !shown.at(flash).startsWith(QStringLiteral("Flash size")))
            ++flash;
        QVERIFY2(flash < shown.size(), qPrintable(doc->toPlainText()));
        QCOMPARE(DocLineRuns(doc, int(flash)),
                 (QList<LogRun>{{QStringLiteral("Flash size  : 1 MBytes"), kConsolas, 10, false,
                                 Palette::LightYellow}}));
    }

    void uartWithoutPortIsRefused_data() {
        QTest::addColumn<Tree>("tree");
        QTest::addColumn<bool>("portGone");
        QTest::newRow("no serial port at all") << Tree::Empty << false;
        QTest::newRow("the port went away before the list was opened") << Tree::FtdiOnly << true;
    }
    void uartWithoutPortIsRefused() {
        QFETCH(Tree, tree);
        QFETCH(bool, portGone);
        BuildTree(tree);
        const auto w = NewWindow();
        InstallSimulator(*w);
        w->ui()->rbUART->click();
        if (portGone) {
            QVERIFY(QFile::remove(sysfsRoot + QStringLiteral("/class/tty/ttyUSB0")));
            w->cbxComPortDropDown();
        }
        QCOMPARE(w->ui()->cbxComPort->currentText(), QString());
        w->SetOpenFileDialog([](const QString&) { return kSample + QStringLiteral(".hex"); });
        w->ui()->btnOpenFile->click();

        w->ui()->btnUpload->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Timer1()->isActive(), 5000);
        QCOMPARE(OutcomeName(w->LastUploadOutcome()), "NotStarted");
        const QList<LogRun> last = DocLineRuns(w->ui()->Memo1->document(), -1);
        QCOMPARE(last.size(), 1);
        QVERIFY(!last.first().text.trimmed().isEmpty());
        QCOMPARE(last.first().color, Palette::LightRed);
        QVERIFY2(!QFile::exists(journal), "the programmer was run");
    }

    // The names are read again; each port keeps the description read at start-up, and a port
    // that came later has none, wherever it stands in the list.
    void dropDownRefillsOnlyThePortNames_data() {
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("opened"); // how the list is opened; empty: the handler itself
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("descriptions");
        const QStringList last{kStLinkDesc, kFtdiDesc, QString()};
        QTest::newRow("a port after the others") << "ttyUSB1"
                                                 << "" << QStringList{kAcm0, kUsb0, kUsb1} << last;
        QTest::newRow("a port between the others")
            << "ttyACM1"
            << "" << QStringList{kAcm0, kAcm1, kUsb0}
            << QStringList{kStLinkDesc, QString(), kFtdiDesc};
        // Every way the list opens refills it.
        for (const char* way : {"mouse", "F4", "Alt+Down", "Space"})
            QTest::addRow("list opened with %s", way)
                << "ttyUSB1" << way << QStringList{kAcm0, kUsb0, kUsb1} << last;
    }
    void dropDownRefillsOnlyThePortNames() {
        QFETCH(QString, added);
        QFETCH(QString, opened);
        QFETCH(QStringList, items);
        QFETCH(QStringList, descriptions);
        BuildTree(Tree::StLinkAndFtdi);
        const auto w = NewWindow();
        QCOMPARE(Descriptions(*w), (QStringList{kStLinkDesc, kFtdiDesc}));
        w->ui()->rbUART->click();
        AddPort(added);
        QComboBox* box = w->ui()->cbxComPort;
        if (opened.isEmpty()) {
            w->cbxComPortDropDown();
        } else {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            box->setFocus();
            if (opened == QLatin1String("mouse"))
                QTest::mouseClick(box, Qt::LeftButton);
            else
                QTest::keySequence(box, QKeySequence(opened));
            QTRY_VERIFY(box->view()->isVisible());
            box->hidePopup();
        }
        QCOMPARE(Items(box), items);
        QCOMPARE(Descriptions(*w), descriptions);
        QCOMPARE(box->currentText(), kAcm0);
    }

    // The "Production" box arms the opened file: the board is written once, the tally says so,
    // the record has its line, and while armed nothing else starts a tool. Unticked, the
    // controls come back.
    void productionRunFromTheWindow() {
        BuildTree(Tree::StLinkAndFtdi);
        const auto w = NewWindow();
        InstallSimulator(*w);
        QTemporaryDir records;
        w->Settings().Save(settings::kProductionDir, records.path());
        QCheckBox* box = w->ProductionView().Box();
        QVERIFY(!box->isChecked());
        box->click(); // no file yet: it waits for one
        QVERIFY(!w->Production().Armed());
        w->SetOpenFileDialog([](const QString&) { return kSample + QStringLiteral(".hex"); });
        w->ui()->btnOpenFile->click();
        QVERIFY(w->Production().Armed());
        for (QWidget* c :
             {static_cast<QWidget*>(w->ui()->btnUpload), static_cast<QWidget*>(w->ui()->btnCheckUC),
              static_cast<QWidget*>(w->ui()->btnOpenFile)})
            QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
        QTRY_COMPARE_WITH_TIMEOUT(w->Production().Tally().passed, 1, 30000);
        QVERIFY(w->ProductionView().TallyLabel()->text().startsWith("passed 1 · failed 0"));
        QVERIFY(w->ProductionView().TallyLabel()->isVisibleTo(w.get()));
        box->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Production().Armed(), 10000);
        QVERIFY(w->ui()->btnUpload->isEnabled());
        QVERIFY(w->ui()->btnOpenFile->isEnabled());
        const QStringList csv = QDir(records.path()).entryList({"*.csv"});
        QCOMPARE(csv.size(), 1);
        QFile record(records.path() + "/" + csv.first());
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(record.readAll().count("\r\n"), 2); // header and the one board
        // The box is remembered.
        QCOMPARE(w->Settings().Read(settings::kProduction), false);
    }

    // Two ST-Links: the probe row lists both, no question is asked, and the check names the
    // probe picked in the row; the pick is kept.
    void probeRowWithTwoStLinks() {
        BuildTree(Tree::StLinkAndFtdi);
        FakeSysfs sys(sysfsRoot);
        const QString second = QStringLiteral("0670FF3632524B3043205426");
        sys.AddUsbDevice({QStringLiteral("1-6"), QStringLiteral("0483"), QStringLiteral("374b"),
                          second, QStringLiteral("STMicroelectronics"),
                          QStringLiteral("STM32 STLink")});
        const auto w = NewWindow();
        InstallSimulator(*w);
        int asked = 0;
        w->SetProbeQuestion([&asked](const QList<StLinkProbe>&) {
            ++asked;
            return -1;
        });
        auto* row = w->findChild<QComboBox*>(QStringLiteral("cbxProbe"));
        QVERIFY(row);
        QCOMPARE(row->count(), 2);
        QVERIFY(row->isVisibleTo(w.get()));
        const int pick = row->findData(second);
        QVERIFY(pick >= 0);
        row->setCurrentIndex(pick);
        emit row->activated(pick);
        QCOMPARE(w->Settings().Read(settings::kProbeSerial), second);
        w->ui()->btnCheckUC->click();
        QCOMPARE(asked, 0);
        const QList<ToolRun> runs = ReadJournal(journal);
        QCOMPARE(runs.size(), 1);
        QVERIFY2(runs.first().args.contains("sn=" + second),
                 qPrintable(runs.first().args.join(' ')));
        w->ui()->rbUART->click(); // the row belongs to the ST-Link
        QVERIFY(!row->isVisibleTo(w.get()));
    }

    // A production run with two ST-Links and none chosen asks once, when it is armed, and
    // every board goes through the probe picked; the question cancelled arms nothing.
    void productionWithTwoStLinksAsksOnce_data() {
        QTest::addColumn<int>("answer"); // -1 cancels
        QTest::newRow("the second picked") << 1;
        QTest::newRow("cancelled") << -1;
    }
    void productionWithTwoStLinksAsksOnce() {
        QFETCH(int, answer);
        BuildTree(Tree::StLinkAndFtdi);
        FakeSysfs sys(sysfsRoot);
        sys.AddUsbDevice({QStringLiteral("1-6"), QStringLiteral("0483"), QStringLiteral("374b"),
                          QStringLiteral("0670FF3632524B3043205426"),
                          QStringLiteral("STMicroelectronics"), QStringLiteral("STM32 STLink")});
        const auto w = NewWindow();
        InstallSimulator(*w);
        QTemporaryDir records;
        w->Settings().Save(settings::kProductionDir, records.path());
        int asked = 0;
        QString picked;
        w->SetProbeQuestion([&](const QList<StLinkProbe>& probes) {
            ++asked;
            picked = answer >= 0 ? probes.value(answer).serial : QString();
            return answer;
        });
        w->SetOpenFileDialog([](const QString&) { return kSample + QStringLiteral(".hex"); });
        w->ui()->btnOpenFile->click();
        w->ProductionView().Box()->click();
        QCOMPARE(asked, 1);
        if (answer < 0) {
            QVERIFY(!w->Production().Armed());
            QVERIFY(!w->ProductionView().Box()->isChecked());
            QCOMPARE(ReadJournal(journal).size(), 0);
            return;
        }
        QVERIFY(w->Production().Armed());
        QTRY_COMPARE_WITH_TIMEOUT(w->Production().Tally().passed, 1, 30000);
        w->ProductionView().Box()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Production().Armed(), 10000);
        QCOMPARE(asked, 1);
        QCOMPARE(w->Settings().Read(settings::kProbeSerial), picked);
        const QList<ToolRun> runs = ReadJournal(journal);
        QVERIFY(!runs.isEmpty());
        for (const ToolRun& run : runs)
            QVERIFY2(run.args.contains("sn=" + picked), qPrintable(run.args.join(' ')));
    }

    // Esc with the port list open closes the list only; the next Esc closes the window.
    void escapeWithTheListOpenClosesTheList() {
        BuildTree(Tree::StLinkAndFtdi);
        const auto w = NewWindow();
        w->ui()->rbUART->click();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QComboBox* box = w->ui()->cbxComPort;
        box->setFocus();
        box->showPopup();
        QTRY_VERIFY(box->view()->isVisible());
        QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                          : box->view(),
                        Qt::Key_Escape);
        QTRY_VERIFY(!box->view()->isVisible());
        QVERIFY(w->isVisible());
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(!w->isVisible());
    }

    void portWithoutDescriptionGetsNoLineNorHint() {
        BuildTree(Tree::StLinkAndFtdi);
        const auto w = NewWindow();
        w->ui()->rbUART->click();
        AddPort(QStringLiteral("ttyUSB1"));
        w->cbxComPortDropDown();
        QComboBox* box = w->ui()->cbxComPort;
        const QString hint = box->toolTip();
        QCOMPARE(hint, QLatin1Char(' ') + kStLinkDesc + QLatin1Char(' '));
        const QString logBefore = w->ui()->Memo1->toPlainText();

        ChoosePort(*w, 2); // ttyUSB1: the list of descriptions has no entry at its index
        QCOMPARE(box->currentText(), kUsb1);
        QCOMPARE(w->ui()->Memo1->toPlainText(), logBefore);
        QCOMPARE(box->toolTip(), hint);
    }

private:
    void BuildTree(Tree tree) {
        FakeSysfs sys(sysfsRoot);
        switch (tree) {
        case Tree::Empty:
            break;
        case Tree::StLinkAndFtdi:
            BuildStLinkAndFtdi(sysfsRoot);
            break;
        case Tree::OtherBoardFirst:
            AddPico(sys, QStringLiteral("1-1"), QStringLiteral("ttyACM0"));
            AddStLink(sys, QStringLiteral("ttyACM1"));
            break;
        case Tree::FtdiOnly:
            AddFtdi(sys, QStringLiteral("1-3"), kFakeFtdiSerial, QStringLiteral("ttyUSB0"));
            break;
        }
    }

    // A port plugged in after start: a second FTDI bridge (ttyUSB1) or a Pico (ttyACM1).
    void AddPort(const QString& tty) {
        FakeSysfs sys(sysfsRoot);
        if (tty.startsWith(QStringLiteral("ttyUSB")))
            AddFtdi(sys, QStringLiteral("1-4"), QStringLiteral("A50285BI"), tty);
        else
            AddPico(sys, QStringLiteral("1-5"), tty);
    }

    std::unique_ptr<MainWindow> NewWindow(const QStringList& args = {}) {
        auto w = std::make_unique<MainWindow>(args, exe);
        // The installation chain is not part of these cases.
        FinishStartWithoutChain(*w);
        return w;
    }

    // The simulated programmer where the program runs the vendor tool from.
    void InstallSimulator(MainWindow& w) {
        const QString dir = w.State().InstallDir + QStringLiteral("tools/bin");
        QVERIFY(QDir().mkpath(dir));
        const QString target = dir + QStringLiteral("/STM32_Programmer_CLI");
        QFile::remove(target);
        QVERIFY(QFile::copy(QStringLiteral(STM32SIM_PATH), target));
        QVERIFY(QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner));
    }

    QTemporaryDir capsDir;
    QString capsBin;
    std::unique_ptr<QTemporaryDir> work;
    QString exe;
    QString sysfsRoot;
    QString journal;
    std::unique_ptr<MessageCatcher> boxes; // no case expects a message box
};

QTEST_MAIN(TestManualMode)
#include "tst_manualmode.moc"

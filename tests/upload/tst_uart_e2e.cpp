// The manual UART upload end to end without the vendor's tool: the program folder holds the
// open programmer only, the window's "UART Bootloader" upload runs it, it drives stm32flash
// into the emulated bootloader's pseudo-terminal, and the log, the pictures and the emulated
// flash show what the user would see and get.

#include "BootEmulator.h"
#include "LogPalette.h"
#include "StartedWindow.h"
#include "UploadFixture.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QtTest>

using namespace tw;
using namespace tw::test;

namespace {

const QString kFirmware = QStringLiteral(TARNWICK_SAMPLE_DIR "/Release/F407Blink");

QString Bar100() {
    return Look(QStringLiteral("Consolas"), 10, Palette::clLime) + QString(50, QLatin1Char('|')) +
           QStringLiteral("  100%");
}

} // namespace

class TestUartE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { t.InitTestCase(); }
    void init() {
        t.Init();
        // No vendor's tool: the open programmer stands in.
        QVERIFY(QFile::remove(t.folder.toolsBin + QStringLiteral("/STM32_Programmer_CLI")));
        const QString open = t.folder.toolsBin + QStringLiteral("/stm32_open_programmer");
        QVERIFY(QFile::copy(QStringLiteral(TARNWICK_OPEN_PROGRAMMER), open));
        QVERIFY(QFile::setPermissions(open, QFile::ReadOwner | QFile::ExeOwner));
    }
    void cleanup() { t.Cleanup(); }

    // The emulator as it is, or dropping its line at the second block.
    void manualUartUpload_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QStringList>("emulator");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("bin") << ".bin" << QStringList{} << true;
        QTest::newRow("elf") << ".elf" << QStringList{} << true;
        QTest::newRow("emulator drops out") << ".bin" << QStringList{"--fault", "drop@2"} << false;
    }
    void manualUartUpload() {
        QFETCH(QString, ext);
        QFETCH(QStringList, emulator);
        QFETCH(bool, succeeds);
        BootEmulator emu(TARNWICK_BOOTEMU);
        QVERIFY2(emu.Start(emulator), qPrintable(emu.Problem()));

        MainWindow w({}, t.exe);
        FinishStartWithoutChain(w); // the installation chain is not part of this run
        w.ui()->cbxComPort->addItem(emu.Port());
        w.ui()->cbxComPort->setCurrentIndex(w.ui()->cbxComPort->count() - 1);
        w.ui()->rbUART->click();
        w.State().FirmwareFile = kFirmware + ext;
        w.ui()->btnUpload->setEnabled(true);
        w.ui()->btnUpload->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.LastUploadOutcome() != UploadWorkflow::Outcome::NotStarted,
                                 60000);

        const QStringList lines = DescribeDoc(w.ui()->Memo1->document());
        const QString log = lines.join('\n');
        // Which programmer runs, once, in light red, with where the vendor's tool would go.
        const QString note = Look(QStringLiteral("Consolas"), 10, Palette::LightRed) +
                             QStringLiteral("open programmer in use; the vendor's "
                                            "STM32_Programmer_CLI would go in ") +
                             t.folder.toolsBin + QLatin1Char('/');
        QCOMPARE(lines.count(note), 1);
        QVERIFY2(log.contains(QStringLiteral("Device name : STM32F405xx/F407xx/F415xx/F417xx")),
                 qPrintable(log));
        const QByteArray flash = emu.StopAndReadFlash();
        if (succeeds) {
            QCOMPARE(w.LastUploadOutcome(), UploadWorkflow::Outcome::Uploaded);
            QVERIFY2(lines.contains(Bar100()), qPrintable(log));
            QVERIFY2(lines.last().endsWith(QStringLiteral("Start operation achieved successfully")),
                     qPrintable(log));
            QVERIFY(w.ui()->imgOK->isVisibleTo(&w));
            QVERIFY(!w.ui()->imgFailed->isVisibleTo(&w));
            QFile bin(kFirmware + QStringLiteral(".bin")); // objcopy -O binary of the ELF
            QVERIFY(bin.open(QIODevice::ReadOnly));
            QString why;
            QVERIFY2(FlashHolds(flash, 0x08000000, bin.readAll(), &why), qPrintable(why));
        } else {
            QCOMPARE(w.LastUploadOutcome(), UploadWorkflow::Outcome::UploadFailed);
            QVERIFY2(!lines.contains(Bar100()), qPrintable(log));
            QVERIFY2(log.contains(QStringLiteral("Error: Failed to read ACK byte")),
                     qPrintable(log));
            QCOMPARE(lines.last(), Look(QStringLiteral("Consolas"), 12, Palette::ErrorRed) +
                                       QStringLiteral("Upload FAILED"));
            QVERIFY(!w.ui()->imgOK->isVisibleTo(&w));
            QVERIFY(w.ui()->imgFailed->isVisibleTo(&w));
        }
        QVERIFY(w.ui()->Panel2->isVisibleTo(&w));
    }

private:
    E2ECase t;
};

QTEST_MAIN(TestUartE2E)
#include "tst_uart_e2e.moc"

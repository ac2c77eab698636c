// The UART half of the demo: the real main window in manual use, driven through its own
// controls as a user would (choose "UART Bootloader" and the emulator's port, open the
// firmware, press "Upload"), with the open programmer in the program folder and the emulated
// bootloader on a pseudo-terminal. Writes the window's picture and the emulated flash.
//
// usage: tarnwick_uart_demo <emulator> <firmware> <screenshot.png> <flash.bin>

#include "BootEmulator.h"
#include "OrvTools.h"
#include "StartedWindow.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>

using namespace tw;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <emulator> <firmware> <screenshot.png> <flash.bin>\n",
                     argv[0]);
        return 2;
    }
    const QString firmware = QString::fromLocal8Bit(argv[2]);
    test::BootEmulator emu(QString::fromLocal8Bit(argv[1]));
    if (!emu.Start()) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(emu.Problem()));
        return 1;
    }
    std::printf("%s\n", qPrintable(emu.Banner()));
    std::fflush(stdout);

    MainWindow w({});
    tw::test::FinishStartWithoutChain(w); // no installation chain in the demo
    w.resize(720, 960);
    w.show();
    WaitWithMessages(500);
    w.ui()->rbUART->click();
    // A pseudo-terminal has no entry in the kernel's serial-port list, so the emulator's
    // port is put into the selector by hand.
    w.ui()->cbxComPort->addItem(emu.Port());
    w.ui()->cbxComPort->setCurrentIndex(w.ui()->cbxComPort->count() - 1);
    w.SetOpenFileDialog([&firmware](const QString&) { return firmware; });
    w.ui()->btnOpenFile->click();
    WaitWithMessages(300);
    w.ui()->btnUpload->click();
    QElapsedTimer waited;
    waited.start();
    while (w.LastUploadOutcome() == UploadWorkflow::Outcome::NotStarted &&
           waited.elapsed() < 120000)
        WaitWithMessages(100);
    WaitWithMessages(500);
    w.grab().save(QString::fromLocal8Bit(argv[3]));

    QFile out(QString::fromLocal8Bit(argv[4]));
    if (!out.open(QIODevice::WriteOnly) || out.write(emu.StopAndReadFlash()) < 0)
        return 1;
    out.close();
    const bool uploaded = w.LastUploadOutcome() == UploadWorkflow::Outcome::Uploaded;
    std::printf("window's UART upload: %s\n", uploaded ? "uploaded" : "FAILED");
    return uploaded ? 0 : 1;
}

// The probe buttons from start to end: "check µC" runs the connected-chip query and lists the
// names; "erase µC" and reset run the programmer and say "done" only when it succeeded. The
// simulated programmer in the program's folder records every run in its journal.

#include "LogPalette.h"
#include "StartedWindow.h"
#include "UploadFixture.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QtTest>

using namespace tw;
using namespace tw::test;

namespace {

const QString kC = QStringLiteral("Consolas");

QString L(quint32 colour, const QString& text, int size) {
    return Look(kC, size, colour) + text;
}

QString Note(const QString& text) {
    return L(Palette::clSilver, text, 9);
}

} // namespace

class TestProbeE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { t.InitTestCase(); }
    void init() { t.Init(); }
    void cleanup() { t.Cleanup(); }

    void checkConnectedChip_data() {
        using namespace Palette;
        const QString label = L(clAqua, "Connected MCU : ", 12);
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("after"); // the lines after the announcement
        QTest::newRow("four alternatives")
            << ""
            << ""
            << QStringList{L(clBlack, "STM32F405xx/F407xx/F415xx/F417xx", 12),
                           label + L(clWhite, "STM32F405x,", 12),
                           L(clWhite, "             or STM32F407x,", 12),
                           L(clWhite, "             or STM32F415x,", 12),
                           L(clWhite, "             or STM32F417x", 12)};
        QTest::newRow("one name") << "STM32H7xx"
                                  << ""
                                  << QStringList{L(clBlack, "STM32H7xx", 12),
                                                 label + L(clWhite, "STM32H7x,", 12)};
        // The tools were never unpacked: the path looked at is named.
        QTest::newRow("programmer missing")
            << ""
            << "missing"
            << QStringList{"", L(LightRed,
                                 "no programmer found at " + QDir::homePath() +
                                     "/Documents/Tarnwick/tools/bin/STM32_Programmer_CLI",
                                 10)};
        QTest::newRow("no probe") << ""
                                  << "no_probe"
                                  << QStringList{
                                         L(ErrorRed, "Error: No debug probe detected.", 12)};
    }
    void checkConnectedChip() {
        QFETCH(QString, deviceName);
        QFETCH(QString, fault);
        QFETCH(QStringList, after);
        if (!deviceName.isEmpty())
            qputenv("TARNWICK_SIM_DEVICE_NAME", deviceName.toUtf8());
        if (fault == QLatin1String("missing")) // the tools were never unpacked
            QVERIFY(QFile::remove(folder.toolsBin + QStringLiteral("/STM32_Programmer_CLI")));
        else if (!fault.isEmpty())
            qputenv("TARNWICK_SIM_FAULT", fault.toUtf8());

        MainWindow w({}, exe);
        FinishStartWithoutChain(w); // the installation chain is not part of this run
        w.Log().WriteLog(QStringLiteral("earlier text\n"), kC, 10, false, Palette::clWhite);
        w.ui()->btnCheckUC->click();

        // The log is cleared first; the announcement has a line break before and after it.
        QCOMPARE(DescribeDoc(w.ui()->Memo1->document()),
                 QStringList({"", Note("checking connected µC, wait... ")}) + after);
        if (fault != QLatin1String("missing"))
            QCOMPARE(folder.Runs(), (QList<ToolRun>{{folder.RunFolder(), kQueryArgs}}));
    }

    // Erase and reset run to their end; "done" only when the programmer succeeded, otherwise
    // one light-red line that says nothing was erased or reset, and the programmer's reason.
    void eraseAndReset_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("startAddr");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("announce");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("args");
        const QString erase = QStringLiteral("attempting to erase all, wait... ");
        const QString reset = QStringLiteral("attempting to reset, wait... ");
        const QStringList eraseArgs{"-c", "port=swd", "-e", "all"};
        QTest::newRow("erase") << "btnErase"
                               << "0x08000000"
                               << "" << erase << Note("Erase done! ") << eraseArgs;
        QTest::newRow("reset") << "btnReset"
                               << "0x08000000"
                               << "" << reset << Note("Reset & Restart done! ")
                               << QStringList{"-c", "port=swd", "-hardRst", "--start",
                                              "0x08000000"};
        QTest::newRow("reset, other start address")
            << "btnReset"
            << "0x08004000"
            << "" << reset << Note("Reset & Restart done! ")
            << QStringList{"-c", "port=swd", "-hardRst", "--start", "0x08004000"};
        QTest::newRow("erase, no probe")
            << "btnErase"
            << "0x08000000"
            << "no_probe" << erase
            << L(Palette::LightRed, "nothing was erased: Error: No debug probe detected.", 10)
            << eraseArgs;
        QTest::newRow("reset, no chip")
            << "btnReset"
            << "0x08000000"
            << "no_target" << reset
            << L(Palette::LightRed, "the chip was not reset: Error: No STM32 target found!", 10)
            << QStringList{"-c", "port=swd", "-hardRst", "--start", "0x08000000"};
    }
    void eraseAndReset() {
        QFETCH(QString, button);
        QFETCH(QString, startAddr);
        QFETCH(QString, fault);
        QFETCH(QString, announce);
        QFETCH(QString, end);
        QFETCH(QStringList, args);
        if (!fault.isEmpty())
            qputenv("TARNWICK_SIM_FAULT", fault.toUtf8());

        MainWindow w({}, exe);
        FinishStartWithoutChain(w);
        w.ui()->edStartAddr->setText(startAddr);
        auto* b = w.findChild<QAbstractButton*>(button);
        QVERIFY(b);
        b->click();

        QCOMPARE(DescribeDoc(w.ui()->Memo1->document()),
                 (QStringList{"", Note(announce), "", end}));
        QCOMPARE(folder.Runs(), (QList<ToolRun>{{folder.RunFolder(), args}}));
    }

    // A start address that is no word-aligned address in the flash is refused before the
    // probe is asked: the programmer never runs.
    void resetRefusesAWrongStartAddress_data() {
        QTest::addColumn<QString>("startAddr");
        QTest::newRow("a space inside") << "0x0800 4000";
        QTest::newRow("not word-aligned") << "0x08000002";
        QTest::newRow("below the flash") << "0x07FFFFFC";
        QTest::newRow("no number") << "start";
    }
    void resetRefusesAWrongStartAddress() {
        QFETCH(QString, startAddr);
        MainWindow w({}, exe);
        FinishStartWithoutChain(w);
        w.ui()->edStartAddr->setText(startAddr);
        w.findChild<QAbstractButton*>("btnReset")->click();

        QCOMPARE(DescribeDoc(w.ui()->Memo1->document()),
                 (QStringList{L(Palette::LightRed,
                                "wrong start address " + startAddr +
                                    ": give a word-aligned address in the flash, such as "
                                    "0x08000000, the chip was not reset",
                                10)}));
        QCOMPARE(folder.Runs(), QList<ToolRun>{});
    }

    // A programmer that cannot be started is named with the reason, and the closing text that
    // would claim the work was done is not written.
    void launchFailureIsReported_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("announce");
        QTest::addColumn<bool>("present"); // there, but not executable
        QTest::addColumn<QString>("error");
        const QString cli = folder.toolsBin + QStringLiteral("/STM32_Programmer_CLI");
        QTest::newRow("erase, programmer missing")
            << "btnErase"
            << "attempting to erase all, wait... " << false << "no programmer found at " + cli;
        QTest::newRow("reset, programmer missing")
            << "btnReset"
            << "attempting to reset, wait... " << false << "no programmer found at " + cli;
        QTest::newRow("erase, programmer not executable")
            << "btnErase"
            << "attempting to erase all, wait... " << true
            << "the programmer " + cli + " could not be started: Permission denied";
    }
    void launchFailureIsReported() {
        QFETCH(QString, button);
        QFETCH(QString, announce);
        QFETCH(bool, present);
        QFETCH(QString, error);
        const QString cli = folder.toolsBin + QStringLiteral("/STM32_Programmer_CLI");
        if (present)
            QVERIFY(QFile::setPermissions(cli, QFile::ReadOwner | QFile::WriteOwner));
        else
            QVERIFY(QFile::remove(cli));

        MainWindow w({}, exe);
        FinishStartWithoutChain(w);
        w.findChild<QAbstractButton*>(button)->click();
        QCOMPARE(DescribeDoc(w.ui()->Memo1->document()),
                 (QStringList{"", Note(announce), "", L(Palette::LightRed, error, 10)}));
    }

private:
    E2ECase t;
    const ProgramFolder& folder = t.folder;
    const QString& exe = t.exe;
};

QTEST_MAIN(TestProbeE2E)
#include "tst_probe_e2e.moc"

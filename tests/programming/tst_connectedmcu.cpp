// Reading the connected-chip query's answer and matching it against the project's chip.

#include "ConnectedMcu.h"
#include "FakeLog.h"
#include "LogPalette.h"

#include <QtTest/QtTest>

using namespace tw;
using tw::test::FakeLog;
using tw::test::LogRun;

// Each slot drives one of ReadConnectedMcu, TargetMatchesConnected, ListedMatchingItems or
// McuListingLines with text or lists written in the test, and compares what comes back, what the
// log holds and how it looks.
class TestConnectedMcu : public QObject {
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void deviceLineAndErrors();
    void errorLines_data();
    void errorLines();
    void splitDeviceLineNotRecognised();
    void everyDeviceLineAddsABlock();
    void targetMatches_data();
    void targetMatches();
    void listedMatchingItems_data();
    void listedMatchingItems();
    void listingLines_data();
    void listingLines();
};

// In every row the first item is the first seven characters of the names text, and the other items
// are the slash-separated alternatives with "STM32" restored where it was left off and a run of
// lower-case x shortened to one x, so "F407xx" becomes "STM32F407x".
void TestConnectedMcu::names_data() {
    QTest::addColumn<QString>("names");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("F405/F407/F415/F417")
        << "STM32F405xx/F407xx/F415xx/F417xx"
        << QStringList{"STM32F4", "STM32F405x", "STM32F407x", "STM32F415x", "STM32F417x"};
    // Words after the chip number are dropped: "F103 Medium-density" gives "STM32F103".
    QTest::newRow("F1 medium-density")
        << "STM32F101/F102/F103 Medium-density"
        << QStringList{"STM32F1", "STM32F101", "STM32F102", "STM32F103"};
    QTest::newRow("L4R/L4S with prefix")
        << "STM32L4Rxxx/STM32L4Sxxx" << QStringList{"STM32L4", "STM32L4Rx", "STM32L4Sx"};
    // Text from the x onward is cut, so "STM32F302xB-xC" gives "STM32F302x" and "F358xx" gives
    // "STM32F358x".
    QTest::newRow("F302/F303/F358")
        << "STM32F302xB-xC/STM32F303xB-xC/F358xx"
        << QStringList{"STM32F3", "STM32F302x", "STM32F303x", "STM32F358x"};
    // The alternative "C" carries no chip number and so comes out as the bare family "STM32F4".
    // targetMatches_data shows such an item matching any target of that family.
    QTest::newRow("F401xB/C: family alone last")
        << "STM32F401xB/C" << QStringList{"STM32F4", "STM32F401x", "STM32F4"};
    QTest::newRow("H7xx") << "STM32H7xx" << QStringList{"STM32H7", "STM32H7x"};
    QTest::newRow("one alternative") << "STM32G031" << QStringList{"STM32G0", "STM32G031"};
    // An empty names text still yields two items, both empty, so the list is never shorter than
    // family plus one alternative.
    QTest::newRow("nothing after the colon") << "" << QStringList{"", ""};
    // Upper-case X is left exactly as written, and targetMatches_data shows it is then compared as
    // a plain letter.
    QTest::newRow("upper-case X kept")
        << "STM32F4XX/F407XX" << QStringList{"STM32F4", "STM32F4XX", "STM32F407XX"};
}

// family starts as "unchanged" so the last check proves it is overwritten with the first item.
// toolOutput starts empty so the whole list is the one block this call adds.
void TestConnectedMcu::names() {
    QFETCH(QString, names);
    QFETCH(QStringList, items);
    FakeLog log;
    QStringList toolOutput;
    QString family = "unchanged";
    ReadConnectedMcu("Device name   : " + names + "\r\n", toolOutput, family, log);
    QCOMPARE(toolOutput, items);
    QCOMPARE(family, items.first());
}

// The input mixes CR LF, LF and a lone CR. The family and five items prove the lone CR after the
// names ends that line, since otherwise "Device type : MCU" would be read as part of the names.
// Banner, blank and whitespace-only lines leave nothing in the log.
void TestConnectedMcu::deviceLineAndErrors() {
    FakeLog log;
    QStringList toolOutput;
    QString family;
    ReadConnectedMcu("      STM32CubeProgrammer v2.14.0\r\n\r\n   \t\r\n"
                     "ST-LINK SN  : 066DFF\n"
                     "Device name   : STM32F405xx/F407xx/F415xx/F417xx\r"
                     "Device type   : MCU\r\n",
                     toolOutput, family, log);
    // Only the names text shows, in the background colour.
    QCOMPARE(log.Lines(), QStringList{"STM32F405xx/F407xx/F415xx/F417xx"});
    // The shown line is one run: Consolas, size 12, the flag false and black.
    QCOMPARE(log.LineLook(0),
             (LogRun{"STM32F405xx/F407xx/F415xx/F417xx", "Consolas", 12, false, Palette::clBlack}));
    QCOMPARE(family, QString("STM32F4"));
    // Five items: the family and the four alternatives.
    QCOMPARE(toolOutput.size(), 5);

    // An error line that also names the device is both shown and read.
    FakeLog log2;
    QStringList out2;
    // The header is found in any case and after other text. The log then gets two lines, the whole
    // error line in red and then the text from "device name" on.
    ReadConnectedMcu("Error: device name: STM32H7xx\n", out2, family, log2);
    QCOMPARE(log2.Lines(),
             (QStringList{"Error: device name: STM32H7xx", "device name: STM32H7xx"}));
    QCOMPARE(log2.LineLook(0).color, Palette::ErrorRed);
    // Two items, STM32H7 and STM32H7x. Because family is the same variable as before, the last
    // check shows it was moved from STM32F4 to STM32H7.
    QCOMPARE(out2.size(), 2);
    QCOMPARE(out2.first(), family);
}

// "error" is matched in any case and anywhere in the line, even inside "Errors". None of these
// lines names a device.
void TestConnectedMcu::errorLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("shown");
    QTest::newRow("Error") << "Error: No STM32 target found!" << true;
    QTest::newRow("ERROR") << "ERROR: NO DEBUG PROBE" << true;
    QTest::newRow("error") << "  an error occurred  " << true;
    QTest::newRow("inside a word") << "Errors: 0" << true;
    QTest::newRow("plain line") << "ST-LINK FW  : V2J37S7" << false;
}

void TestConnectedMcu::errorLines() {
    QFETCH(QString, line);
    QFETCH(bool, shown);
    FakeLog log;
    QStringList toolOutput;
    QString family = "STM32F4";
    // family is preset to a non-empty value so the check after the call can show that a line
    // naming no chip leaves it alone.
    ReadConnectedMcu(line + "\r\n", toolOutput, family, log);
    QVERIFY(toolOutput.isEmpty());
    QCOMPARE(family, QString("STM32F4")); // kept when no chip is named
    if (shown) {
        QCOMPARE(log.Text(), line + "\n"); // written as it came, spaces included
        QCOMPARE(log.LineLook(0).font, QString("Consolas"));
        QCOMPARE(log.LineLook(0).size, 12);
        QCOMPARE(log.LineLook(0).color, Palette::ErrorRed);
    } else {
        QCOMPARE(log.Text(), QString());
    }
}

// Each call is read on its own. A device line split across two calls is not joined, so neither
// half is recognised and nothing changes.
void TestConnectedMcu::splitDeviceLineNotRecognised() {
    FakeLog log;
    QStringList toolOutput;
    QString family;
    ReadConnectedMcu("Device na", toolOutput, family, log);
    ReadConnectedMcu("me : STM32F405xx/F407xx\r\n", toolOutput, family, log);
    QVERIFY(toolOutput.isEmpty());
    QVERIFY(family.isEmpty());
}

// A second device line appends a new block after the first instead of replacing it, and family
// follows the latest block. "DEVICE NAME" also shows the header is matched in any case.
void TestConnectedMcu::everyDeviceLineAddsABlock() {
    FakeLog log;
    QStringList toolOutput;
    QString family;
    ReadConnectedMcu("Device name : STM32H7xx\n", toolOutput, family, log);
    ReadConnectedMcu("DEVICE NAME : STM32G031\n", toolOutput, family, log);
    QCOMPARE(toolOutput, (QStringList{"STM32H7", "STM32H7x", "STM32G0", "STM32G031"}));
    QCOMPARE(family, QString("STM32G0"));
}

// Every row fits this rule: items after the first are tried, a trailing lower-case x is dropped,
// and the item matches when the target begins with what remains. "STM32F407x" matches "STM32F407".
// The family item itself is never tried, which is why "STM32F446" fails against the F4 list and
// {"STM32F4"} alone fails.
void TestConnectedMcu::targetMatches_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("toolOutput");
    QTest::addColumn<bool>("matches");
    const QStringList f4{"STM32F4", "STM32F405x", "STM32F407x", "STM32F415x", "STM32F417x"};
    QTest::newRow("F407 among F4 names") << "STM32F407" << f4 << true;
    QTest::newRow("F446 not among them") << "STM32F446" << f4 << false;
    QTest::newRow("family-only item matches any of the family")
        << "STM32F446" << QStringList{"STM32F4", "STM32F401x", "STM32F4"} << true;
    QTest::newRow("family-only item, other family")
        << "STM32F103" << QStringList{"STM32F4", "STM32F401x", "STM32F4"} << false;
    // An empty item is a prefix of every target, so any target passes.
    QTest::newRow("empty item matches anything") << "STM32L073" << QStringList{"", ""} << true;
    QTest::newRow("only the family") << "STM32F407" << QStringList{"STM32F4"} << false;
    QTest::newRow("empty list") << "STM32F407" << QStringList{} << false;
    QTest::newRow("names are case-sensitive")
        << "stm32f407" << QStringList{"STM32F4", "STM32F407x"} << false;
    // "STM32F407" does not start "STM32F40", so a name longer than the target fails.
    QTest::newRow("name longer than the target")
        << "STM32F40" << QStringList{"STM32F4", "STM32F407x"} << false;
    // No name can be a prefix of an empty target, so it fails.
    QTest::newRow("empty target") << "" << QStringList{"STM32F4", "STM32F407x"} << false;
    QTest::newRow("upper-case X is a letter")
        << "STM32F407" << QStringList{"STM32F4", "STM32F40X"} << false;
}

void TestConnectedMcu::targetMatches() {
    QFETCH(QString, target);
    QFETCH(QStringList, toolOutput);
    QFETCH(bool, matches);
    QCOMPARE(TargetMatchesConnected(target, toolOutput), matches);
}

// Only matching items after the family are listed. An item equal to the family matches but is left
// out, and several x names that all match are listed in list order.
void TestConnectedMcu::listedMatchingItems_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("toolOutput");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("F407") << "STM32F407"
                          << QStringList{"STM32F4", "STM32F405x", "STM32F407x", "STM32F415x",
                                         "STM32F417x"}
                          << QStringList{"STM32F407x"};
    QTest::newRow("family-only item matches but is not listed")
        << "STM32F446" << QStringList{"STM32F4", "STM32F401x", "STM32F4"} << QStringList{};
    QTest::newRow("name without x listed when equal")
        << "STM32F103" << QStringList{"STM32F1", "STM32F101", "STM32F102", "STM32F103"}
        << QStringList{"STM32F103"};
    QTest::newRow("several x names")
        << "STM32H743" << QStringList{"STM32H7", "STM32H7x", "STM32H74x"}
        << QStringList{"STM32H7x", "STM32H74x"};
}

void TestConnectedMcu::listedMatchingItems() {
    QFETCH(QString, target);
    QFETCH(QStringList, toolOutput);
    QFETCH(QStringList, listed);
    QCOMPARE(ListedMatchingItems(target, toolOutput), listed);
}

// The first listed alternative always ends with a comma. Each further one is on its own line after
// thirteen spaces and "or ", with a comma on every line except the last. The family item is never
// shown, and an empty list gives no lines.
void TestConnectedMcu::listingLines_data() {
    QTest::addColumn<QStringList>("toolOutput");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one name") << QStringList{"STM32G0", "STM32G031"} << QStringList{"STM32G031,\n"};
    QTest::newRow("two names") << QStringList{"STM32L4", "STM32L4Rx", "STM32L4Sx"}
                               << QStringList{"STM32L4Rx,\n", "             or STM32L4Sx\n"};
    QTest::newRow("four names") << QStringList{"STM32F4", "STM32F405x", "STM32F407x", "STM32F415x",
                                               "STM32F417x"}
                                << QStringList{"STM32F405x,\n", "             or STM32F407x,\n",
                                               "             or STM32F415x,\n",
                                               "             or STM32F417x\n"};
    // One empty alternative still gives a line holding just the comma.
    QTest::newRow("empty name") << QStringList{"", ""} << QStringList{",\n"};
    QTest::newRow("no chip") << QStringList{} << QStringList{};
}

void TestConnectedMcu::listingLines() {
    QFETCH(QStringList, toolOutput);
    QFETCH(QStringList, lines);
    QCOMPARE(McuListingLines(toolOutput), lines);
}

QTEST_GUILESS_MAIN(TestConnectedMcu)
#include "tst_connectedmcu.moc"

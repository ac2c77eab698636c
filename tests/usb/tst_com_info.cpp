// The port record parser of the detector and its string splitter, fed with WMI object text.

#include "MessageCatcher.h"
#include "orv_usb_detector.h"

#include <QtTest/QTest>
#include <optional>
#include <stdexcept>

using tw::TOrvComInfo;
using tw::TOrvUsbDetector;

namespace {

// The object text of one Win32_PnPEntity as WMI writes it; values are given with single
// backslashes and written doubled.
QStringList Entity(const QString& caption, const QString& deviceId, const QString& manufacturer) {
    // The value parameter is a copy, so doubling its backslashes leaves the caller's string alone.
    // For example the DeviceID "USB\VID_0483" is written as "USB\\VID_0483" between the quotes,
    // which is the escaped form the parser has to undo.
    auto line = [](const QString& name, QString value) {
        value.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        return QStringLiteral("\t%1 = \"%2\";").arg(name, value);
    };
    // Each entity is six lines: the header, "{", the three properties in the order Caption,
    // DeviceID, Manufacturer, and "};". Tests join several of these lists with + to build an
    // answer that holds more than one port.
    return {QStringLiteral("instance of Win32_PnPEntity"),
            QStringLiteral("{"),
            line(QStringLiteral("Caption"), caption),
            line(QStringLiteral("DeviceID"), deviceId),
            line(QStringLiteral("Manufacturer"), manufacturer),
            QStringLiteral("};")};
}

// The braces fill TOrvComInfo in field order: sPort, iPort, PortType, VID, PID, Serial,
// Manufacturer, Chip. Chip defaults to empty, which is what every row except the two named FTDI
// chips expects.
TOrvComInfo Info(const QString& sPort, int iPort, const QString& portType, const QString& vid,
                 const QString& pid, const QString& serial, const QString& manufacturer,
                 const QString& chip = {}) {
    return {sPort, iPort, portType, vid, pid, serial, manufacturer, chip};
}

// Comparing field by field makes a failure name the field that differs. A failing QCOMPARE returns
// only from this helper, so a caller's loop still runs on through the later records.
void CompareInfo(const TOrvComInfo& actual, const TOrvComInfo& expected) {
    QCOMPARE(actual.sPort, expected.sPort);
    QCOMPARE(actual.iPort, expected.iPort);
    QCOMPARE(actual.PortType, expected.PortType);
    QCOMPARE(actual.VID, expected.VID);
    QCOMPARE(actual.PID, expected.PID);
    QCOMPARE(actual.Serial, expected.Serial);
    QCOMPARE(actual.Manufacturer, expected.Manufacturer);
    QCOMPARE(actual.Chip, expected.Chip);
}

// The middle piece joins VID, PID and serial with '+'. The serial piece "A10KZP1QA" is expected
// back as "A10KZP1Q", which shows that its last character is dropped.
const QString kFtdiId = QStringLiteral("FTDIBUS\\VID_0403+PID_6001+A10KZP1QA\\0000");

} // namespace

class TstComInfo : public QObject {
    Q_OBJECT

private slots:
    // QTest runs init and cleanup around every test function and around every data row. Each row
    // therefore gets a fresh catcher, and any message box it catches fails that row.
    void init() { messages.emplace(); }
    void cleanup() {
        // None of these paths has a reason to show a box.
        const QStringList shown = messages->texts();
        // The texts are read first and the catcher is destroyed before the check, so it is gone
        // whether or not QVERIFY2 returns early.
        messages.reset();
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'|')));
    }

    // The rows fix how SplitStr behaves. It cuts at every occurrence of the delimiter and keeps
    // empty parts, so an empty source gives one empty part. An empty delimiter matches nothing. A
    // NUL ends the text, whichever delimiter is in use.
    void splitStr_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QStringList>("parts");
        // QString holds U+0000 as an ordinary character, so the string built here has a length of
        // one.
        const QString nul(QChar(u'\0'));
        QTest::newRow("plain") << "a,b,c"
                               << "," << QStringList{"a", "b", "c"};
        QTest::newRow("no delimiter in text") << "abc"
                                              << "," << QStringList{"abc"};
        QTest::newRow("empty source") << ""
                                      << "," << QStringList{""};
        QTest::newRow("trailing delimiter") << "a,"
                                            << "," << QStringList{"a", ""};
        QTest::newRow("leading and doubled") << ",a,,b"
                                             << "," << QStringList{"", "a", "", "b"};
        QTest::newRow("empty delimiter never matches") << "a,b"
                                                       << "" << QStringList{"a,b"};
        // In C++ source "\\\\" is two backslashes, so this source has doubled separators just as
        // WMI text does, and the three pieces come out without them.
        QTest::newRow("long delimiter") << "USB\\\\VID_0483&PID_374B\\\\123"
                                        << "\\\\" << QStringList{"USB", "VID_0483&PID_374B", "123"};
        // The text is A\B\\C. Only the doubled pair is a delimiter, so the single backslash stays
        // inside the first part.
        QTest::newRow("single backslash is no doubled one") << "A\\B\\\\C"
                                                            << "\\\\" << QStringList{"A\\B", "C"};
        // With NUL as the delimiter, the text after it gives no second part. It is simply dropped.
        QTest::newRow("cut at NUL") << "COM3" + nul + "junk" << nul << QStringList{"COM3"};
        // The NUL is not the delimiter here, yet ",c" after it is still lost. This shows the text
        // ends at the NUL before splitting.
        QTest::newRow("NUL ends the text") << "a,b" + nul + ",c"
                                           << "," << QStringList{"a", "b"};
    }
    void splitStr() {
        QFETCH(QString, source);
        QFETCH(QString, delimiter);
        QFETCH(QStringList, parts);
        TOrvUsbDetector detector;
        // The list starts with a stale entry, so the comparison also proves that SplitStr replaces
        // the list rather than appending to it.
        QStringList list{QStringLiteral("old")};
        detector.SplitStr(source, delimiter, list);
        QCOMPARE(list, parts);
    }

    // Each row is a complete WMI answer and the records GetAvailableComPortsEx must make from it,
    // in the same order.
    void parse_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<TOrvComInfo>>("expected");

        // The last parenthesised group "(COM3)" gives sPort, and its digits give iPort 3. The
        // caption text before the group becomes PortType. Serial is the DeviceID piece between the
        // two backslashes, and for a non-FTDI ID the VID and PID stay empty.
        QTest::newRow("ST-Link on Windows")
            << Entity("STMicroelectronics STLink Virtual COM Port (COM3)",
                      "USB\\VID_0483&PID_374B&MI_02\\6&1A2B3C4D&0&0002", "STMicroelectronics")
            << QList{Info("COM3", 3, "STMicroelectronics STLink Virtual COM Port", "", "",
                          "VID_0483&PID_374B&MI_02", "STMicroelectronics")};
        // The port number also comes from a device path. The trailing "0" of "/dev/ttyACM0" gives
        // iPort 0.
        QTest::newRow("ST-Link here")
            << Entity("STMicroelectronics STM32 STLink (/dev/ttyACM0)",
                      "USB\\VID_0483&PID_374B\\066DFF485550755187121723", "STMicroelectronics")
            << QList{Info("/dev/ttyACM0", 0, "STMicroelectronics STM32 STLink", "", "",
                          "VID_0483&PID_374B", "STMicroelectronics")};
        // All trailing digits count, not only the last one, so "ttyUSB12" gives 12.
        QTest::newRow("port number at the end of the device name")
            << Entity("USB Serial (/dev/ttyUSB12)", "USB\\VID_1A86&PID_7523\\6&2A1B3C4D&0&2", "")
            << QList{Info("/dev/ttyUSB12", 12, "USB Serial", "", "", "VID_1A86&PID_7523", "")};
        // The "(R)" inside the text is not taken as the port. Only the final group is.
        QTest::newRow("parenthesis in the device text")
            << Entity("Intel(R) Active Management Technology - SOL (COM3)",
                      "PCI\\VEN_8086&DEV_9D3D&SUBSYS_2248103C&REV_21\\3&21436425&0&B3", "Intel")
            << QList{Info("COM3", 3, "Intel(R) Active Management Technology - SOL", "", "",
                          "VEN_8086&DEV_9D3D&SUBSYS_2248103C&REV_21", "Intel")};
        // The earlier group "(Compatible)" stays part of PortType.
        QTest::newRow("group like a COM port before the device name")
            << Entity("Modem (Compatible) (/dev/ttyACM1)", "USB\\VID_1234&PID_5678\\X", "M")
            << QList{
                   Info("/dev/ttyACM1", 1, "Modem (Compatible)", "", "", "VID_1234&PID_5678", "M")};
        // A device path in an earlier group is ignored. The last group wins, and the earlier group
        // stays in PortType.
        QTest::newRow("device name in the device text")
            << Entity("Thing (/dev/ttyS9) (/dev/ttyACM0)", "USB\\VID_1234&PID_5678\\X", "M")
            << QList{
                   Info("/dev/ttyACM0", 0, "Thing (/dev/ttyS9)", "", "", "VID_1234&PID_5678", "M")};
        // The Manufacturer value stops at its first inner quote, so it keeps "Caption Corp.
        // DeviceID = ". The DeviceID text inside that line does not replace the real DeviceID, and
        // it does not make the entity a Bluetooth one.
        QTest::newRow("property names inside values")
            << Entity("Caption DeviceID (COM3)", "USB\\VID_1234&PID_5678\\X",
                      "Caption Corp. DeviceID = \"BTHENUM\\1\\2\"")
            << QList{Info("COM3", 3, "Caption DeviceID", "", "", "VID_1234&PID_5678",
                          "Caption Corp. DeviceID = ")};
        // The port group is matched in any letter case, so "com7" gives iPort 7.
        QTest::newRow("port group in lower case")
            << Entity("Some Port (com7)", "ACPI\\PNP0501\\1", "(Standard port types)")
            << QList{Info("com7", 7, "Some Port", "", "", "PNP0501", "(Standard port types)")};
        // "COMX" has no digits, so iPort falls back to 0. The middle piece "PORTS" becomes Serial.
        QTest::newRow("COM without number") << Entity("Odd (COMX)", "ROOT\\PORTS\\0000", "")
                                            << QList{Info("COMX", 0, "Odd", "", "", "PORTS", "")};
        // For a BTHENUM identifier, PortType becomes "Bluetooth" and Serial takes the last
        // backslash piece, not the middle one.
        QTest::newRow("Bluetooth")
            << Entity("Standard Serial over Bluetooth link (COM5)",
                      "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0000\\"
                      "7&28A2D4A6&0&001A7DDA7113_C00000000",
                      "Microsoft")
            << QList{Info("COM5", 5, "Bluetooth", "", "", "7&28A2D4A6&0&001A7DDA7113_C00000000",
                          "Microsoft")};
        // For FTDIBUS, VID and PID are split out of the '+'-joined piece. The serial loses its
        // last character, and PID_6001 names the chip FT232R.
        QTest::newRow("FT232R") << Entity("USB Serial Port (COM4)", kFtdiId, "FTDI")
                                << QList{Info("COM4", 4, "USB Serial Port", "VID_0403", "PID_6001",
                                              "A10KZP1Q", "FTDI", "FT232R")};
        // PID_6015 names FT231X, and "DN0ABCDEA" is cut to "DN0ABCDE".
        QTest::newRow("FT231X") << Entity("USB Serial Port (COM6)",
                                          "FTDIBUS\\VID_0403+PID_6015+DN0ABCDEA\\0000", "FTDI")
                                << QList{Info("COM6", 6, "USB Serial Port", "VID_0403", "PID_6015",
                                              "DN0ABCDE", "FTDI", "FT231X")};
        // PID_6010 names no chip, but VID, PID and the trimmed serial are still split out.
        QTest::newRow("other FTDI bridge")
            << Entity("USB Serial Port (COM8)", "FTDIBUS\\VID_0403+PID_6010+FT1234A\\0000", "FTDI")
            << QList{Info("COM8", 8, "USB Serial Port", "VID_0403", "PID_6010", "FT1234", "FTDI")};
        // A DeviceID with no backslash gives empty VID, PID and Serial, and the port is still
        // listed.
        QTest::newRow("identifier without parts")
            << Entity("Bare (COM9)", "BARE", "x")
            << QList{Info("COM9", 9, "Bare", "", "", "", "x")};
        // A '+' with nothing after it gives an empty PID and Serial, not a failure.
        QTest::newRow("FTDI identifier without serial piece")
            << Entity("Short (COM2)", "FTDIBUS\\VID_0403+\\0000", "FTDI")
            << QList{Info("COM2", 2, "Short", "VID_0403", "", "", "FTDI")};

        // These lines bypass Entity, so their backslashes are already doubled. They come before
        // any "instance of" header and produce no record. Their DeviceID also does not leak into
        // the first record.
        QStringList beforeCaption{QStringLiteral("\tDeviceID = \"USB\\\\VID_1\\\\2\";"),
                                  QStringLiteral("\tManufacturer = \"Nobody\";")};
        beforeCaption << Entity("Port (COM1)", "ACPI\\PNP0501\\0", "(Standard port types)");
        QTest::newRow("properties before the first caption")
            << beforeCaption
            << QList{Info("COM1", 1, "Port", "", "", "PNP0501", "(Standard port types)")};

        // The two entities are concatenated, and their records keep their order.
        QTest::newRow("two entities")
            << Entity("A (/dev/ttyACM0)", "USB\\VID_0483&PID_374B\\1", "ST") +
                   Entity("B (/dev/ttyUSB0)", kFtdiId, "FTDI")
            << QList{Info("/dev/ttyACM0", 0, "A", "", "", "VID_0483&PID_374B", "ST"),
                     Info("/dev/ttyUSB0", 0, "B", "VID_0403", "PID_6001", "A10KZP1Q", "FTDI",
                          "FT232R")};
    }
    void parse() {
        QFETCH(QStringList, lines);
        QFETCH(QList<TOrvComInfo>, expected);
        TOrvUsbDetector detector;
        // The installed query ignores its query text and appends the row's lines. The lambda
        // captures lines by reference, which is valid because the call below happens inside this
        // scope.
        detector.SetWmiQuery([&](const QString&, QStringList& out) { out += lines; });
        // The return value is the number of records, and it must equal the size of OrvComInfo.
        QCOMPARE(detector.GetAvailableComPortsEx(), expected.size());
        QCOMPARE(detector.OrvComInfo.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            CompareInfo(detector.OrvComInfo.at(i), expected.at(i));
    }

    // The lambda reads answer by reference, so clearing it changes what the next scan sees. An
    // empty second answer must return 0 and empty the list; records from the first scan must not
    // remain.
    void noResultEmptiesTheList() {
        TOrvUsbDetector detector;
        QStringList answer = Entity("A (COM3)", "USB\\VID_0483&PID_374B\\1", "ST");
        detector.SetWmiQuery([&](const QString&, QStringList& out) { out += answer; });
        QCOMPARE(detector.GetAvailableComPortsEx(), 1);
        answer.clear();
        QCOMPARE(detector.GetAvailableComPortsEx(), 0);
        QVERIFY(detector.OrvComInfo.isEmpty());
    }

    // Two scans of the same FTDI bridge must count it once. The stored bridge record must equal
    // the port record.
    void ftdiBridgesAreRememberedOnce() {
        TOrvUsbDetector detector;
        QStringList answer = Entity("USB Serial Port (COM4)", kFtdiId, "FTDI");
        detector.SetWmiQuery([&](const QString&, QStringList& out) { out += answer; });
        detector.GetAvailableComPortsEx();
        detector.GetAvailableComPortsEx();
        QCOMPARE(detector.Ft232Rcount, 1);
        QCOMPARE(detector.Ft232RList.size(), 1);
        CompareInfo(detector.Ft232RList.first(), detector.OrvComInfo.first());

        // Another bridge joins; ports that are no FTDI bridge never do.
        answer +=
            Entity("USB Serial Port (COM7)", "FTDIBUS\\VID_0403+PID_6015+DN0XYZA\\0000", "FTDI");
        // The ST-Link port is counted among the three ports, but it is not a bridge, so
        // Ft232Rcount only rises to 2.
        answer += Entity("STLink (COM3)", "USB\\VID_0483&PID_374B\\1", "ST");
        QCOMPARE(detector.GetAvailableComPortsEx(), 3);
        QCOMPARE(detector.Ft232Rcount, 2);
        QCOMPARE(detector.Ft232RList.size(), 2);
        QCOMPARE(detector.Ft232RList.at(1).Serial, QStringLiteral("DN0XYZ"));
        QCOMPARE(detector.Ft232RList.at(1).Chip, QStringLiteral("FT231X"));

        // The list is not rebuilt by a call that finds nothing.
        answer.clear();
        // A scan that finds nothing returns 0, yet the bridge count from earlier scans is kept.
        QCOMPARE(detector.GetAvailableComPortsEx(), 0);
        QCOMPARE(detector.Ft232Rcount, 2);
    }

    // The lines appended before the throw must not survive. The exception is caught inside the
    // scan, which returns 0 and shows exactly one message.
    void failingQueryIsReported() {
        TOrvUsbDetector detector;
        detector.SetWmiQuery([](const QString&, QStringList& out) {
            out += Entity("A (COM3)", "USB\\VID_0483&PID_374B\\1", "ST");
            throw std::runtime_error("gone");
        });
        QCOMPARE(detector.GetAvailableComPortsEx(), 0);
        QVERIFY(detector.OrvComInfo.isEmpty());
        QCOMPARE(messages->texts(), QStringList{"#error in: GetAvailableComPortsEx()"});
        // This row expects a message, so a fresh catcher replaces the old one. Without it,
        // cleanup, which demands that no box was shown, would fail the row.
        messages.emplace();
    }

private:
    // std::optional lets init build a new catcher for each row and lets cleanup destroy it before
    // checking.
    std::optional<tw::test::MessageCatcher> messages;
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstComInfo)
#include "tst_com_info.moc"

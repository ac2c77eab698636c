// Serial ports from a fake sysfs tree: the port list, the ports' descriptions as WMI text,
// and the detector's records made from them.

#include "FakeSysfs.h"
#include "MessageCatcher.h"
#include "OrvWmiU.h"
#include "SerialPorts.h"
#include "SysfsRoot.h"
#include "orv_usb_detector.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <optional>
#include <sys/stat.h>

using tw::TOrvUsbDetector;
using tw::TPortItem;
using tw::test::FakeSysfs;

namespace {

// A machine with one port of every kind the program tells apart, and two that are no ports.
void BuildFullTree(FakeSysfs& sys) {
    // Adds the ST-Link on /dev/ttyACM0 and the FTDI chip on /dev/ttyUSB0 that objectText expects.
    // The lines below add five more real ports, which is why the list and record tests expect
    // seven.
    tw::test::BuildStLinkAndFtdi(sys);
    // The serial and manufacturer fields are empty, so the device id falls back to a generated
    // instance. The last hub port in 1-4.2 shows up as its tail, &0&2, as the descriptions test
    // checks.
    const QString ch340 =
        sys.AddUsbDevice({QStringLiteral("1-4.2"), QStringLiteral("1a86"), QStringLiteral("7523"),
                          QString(), QString(), QStringLiteral("USB Serial")});
    sys.AddUsbSerialPort(sys.AddUsbInterface(ch340, 0, QStringLiteral("ch341")),
                         QStringLiteral("ttyUSB1"), QStringLiteral("ch341-uart"));
    // The flag decides whether the port counts: the full list holds ttyS0 and ttyS5 but neither
    // ttyS1 nor ttyS6.
    sys.AddLegacyPort(QStringLiteral("ttyS0"), true);
    sys.AddLegacyPort(QStringLiteral("ttyS1"), false);
    // The descriptions test expects this address in the Bluetooth device id as 001122AABBCC, upper
    // case and without colons.
    sys.AddRfcommPort(QStringLiteral("rfcomm0"), QStringLiteral("00:11:22:aa:bb:cc"));
    // The flag does not keep this port out: ttyGS0 is listed. Since no kind word is known for
    // g_serial, its text is the driver name itself.
    sys.AddPlatformPort(QStringLiteral("ttyGS0"), QStringLiteral("g_serial"), false);
    // A tty with no device below it is never a port here, unlike rfcomm1 in
    // bluetoothLinkWithoutAdapterIsAPort.
    sys.AddVirtualTty(QStringLiteral("tty0"));
    sys.AddSerialBasePort(QStringLiteral("ttyS5"), true);
    sys.AddSerialBasePort(QStringLiteral("ttyS6"), false);
}

// Builds the same tree on disk below root, which the tests point the program at through
// TARNWICK_SYSFS_ROOT.
void BuildFullTree(const QString& root) {
    FakeSysfs sys(root);
    BuildFullTree(sys);
}

// Every field of every port, one line each.
QStringList PortLines(const QList<tw::TSerialPort>& ports) {
    QStringList lines;
    for (const tw::TSerialPort& p : ports)
        lines << QStringList{p.portName,    QString::number(p.portNumber),
                             p.kind,        p.description,
                             p.caption,     p.deviceId,
                             p.manufacturer}
                     .join(u'|');
    return lines;
}

// Returns a default-built port when no name matches, so tests then see empty caption and id fields
// rather than a crash.
tw::TSerialPort FindPort(const QString& portName) {
    for (const tw::TSerialPort& port : tw::ListSerialPorts())
        if (port.portName == portName)
            return port;
    return {};
}

// The list starts with a stale entry; since no expected list contains it, GetAvailableComPorts
// must replace the list rather than append to it.
QList<TPortItem> PortList(bool withNames) {
    TOrvUsbDetector detector;
    QList<TPortItem> ports{{QStringLiteral("stale"), 99}};
    detector.GetAvailableComPorts(ports, withNames);
    return ports;
}

} // namespace

class TstSysfsPorts : public QObject {
    Q_OBJECT

private slots:
    // Each test gets a fresh temporary tree and its own message catcher, so no ports or messages
    // leak from one test into the next.
    void init() {
        dir.emplace();
        QVERIFY(dir->isValid());
        qputenv("TARNWICK_SYSFS_ROOT", dir->path().toUtf8());
        messages.emplace();
    }
    // Unsets the variable before the directory goes, so nothing can read the removed path
    // afterwards.
    void cleanup() {
        qunsetenv("TARNWICK_SYSFS_ROOT");
        dir.reset();
        // None of these paths has a reason to show a box.
        const QStringList shown = messages->texts();
        // The catcher is reset before QVERIFY2 because a failing QVERIFY2 returns from cleanup at
        // once and would skip the reset.
        messages.reset();
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'|')));
    }

    // tw::SysfsRoot takes the root from TARNWICK_SYSFS_ROOT while it is set and falls back to /sys
    // once it is unset.
    void sysfsRootFromEnvironment() {
        QCOMPARE(tw::SysfsRoot(), dir->path());
        qunsetenv("TARNWICK_SYSFS_ROOT");
        QCOMPARE(tw::SysfsRoot(), QStringLiteral("/sys"));
    }

    void portList() {
        BuildFullTree(dir->path());
        // The number is read from the name's trailing digits: ttyS5 gives 5 and ttyUSB1 gives 1.
        // ttyS1, ttyS6 and tty0 are absent, and the list comes sorted by name.
        const QList<TPortItem> expected{
            {"/dev/rfcomm0", 0}, {"/dev/ttyACM0", 0}, {"/dev/ttyGS0", 0}, {"/dev/ttyS0", 0},
            {"/dev/ttyS5", 5},   {"/dev/ttyUSB0", 0}, {"/dev/ttyUSB1", 1}};
        QCOMPARE(PortList(false), expected);
    }

    void treeInMemoryReadsAsOnDisk() {
        // The fuzzer reads trees held in memory: they must give what the same tree on disk
        // gives, field by field.
        BuildFullTree(dir->path());
        // The same builder code writes into memory, so both trees are built from one description.
        tw::test::MemorySysfs memory;
        FakeSysfs inMemory(memory);
        BuildFullTree(inMemory);
        const QStringList onDisk = PortLines(tw::ListSerialPorts());
        // Checks for seven ports first, so the comparison below cannot pass by comparing two empty
        // lists.
        QCOMPARE(onDisk.size(), 7);
        QCOMPARE(PortLines(tw::ListSerialPorts(memory)), onDisk);
    }

    void snapshotReadsTheSystemOnce() {
        FakeSysfs sys(dir->path());
        sys.AddLegacyPort("ttyS0", true);
        {
            // While this snapshot lives, both PortList and GetAvailableComPortsEx see only the
            // ports present when it was made, so ttyS1 added on the next line stays hidden.
            const tw::SerialPortsSnapshot once;
            sys.AddLegacyPort("ttyS1", true);
            // Both ways of asking get the ports as they were when the snapshot was taken.
            QCOMPARE(PortList(false), (QList<TPortItem>{{"/dev/ttyS0", 0}}));
            TOrvUsbDetector detector;
            QCOMPARE(detector.GetAvailableComPortsEx(), 1);
        }
        // Once the snapshot's scope has ended, the next read sees ttyS1, numbered 1 from its name.
        QCOMPARE(PortList(false), (QList<TPortItem>{{"/dev/ttyS0", 0}, {"/dev/ttyS1", 1}}));
    }

    void portKinds_data() {
        // Each item is the port path followed by the text for its kind; a driver with no known
        // kind gives its own name, as the last row shows.
        QTest::addColumn<QString>("item");
        QTest::newRow("ST-Link") << "/dev/ttyACM0 Virtual com port";
        QTest::newRow("FTDI") << "/dev/ttyUSB0 Virtual com port";
        QTest::newRow("CH340") << "/dev/ttyUSB1 Virtual com port";
        QTest::newRow("8250") << "/dev/ttyS0 Serial com port";
        QTest::newRow("8250 below a port device") << "/dev/ttyS5 Serial com port";
        QTest::newRow("Bluetooth") << "/dev/rfcomm0 Bluetooth com port";
        QTest::newRow("other driver") << "/dev/ttyGS0 g_serial";
    }
    void portKinds() {
        QFETCH(QString, item);
        BuildFullTree(dir->path());
        QStringList texts;
        // PortList(true) asks for the text form, so the texts are collected and searched for the
        // expected one.
        for (const TPortItem& port : PortList(true))
            texts << port.text;
        QVERIFY2(texts.contains(item), qPrintable(texts.join(u'|')));
    }

    void bluetoothLinkWithoutAdapterIsAPort() {
        // An rfcomm link bound before its adapter is known hangs below no device.
        FakeSysfs(dir->path()).AddVirtualTty("rfcomm1");
        FakeSysfs(dir->path()).AddVirtualTty("tty1");
        QCOMPARE(PortList(true), (QList<TPortItem>{{"/dev/rfcomm1 Bluetooth com port", 1}}));
        TOrvUsbDetector detector;
        QCOMPARE(detector.GetAvailableComPortsEx(), 1);
        QCOMPARE(detector.OrvComInfo.first().PortType, QStringLiteral("Bluetooth"));
        // With no adapter address, the address part is twelve zeros where rfcomm0's id has
        // 001122AABBCC.
        QVERIFY(detector.OrvComInfo.first().Serial.endsWith("&0&000000000000_C00000000"));
    }

    void sortOrder() {
        FakeSysfs sys(dir->path());
        // name.back() gives '2' and '0', so the two devices sit at the distinct paths 1-2 and 1-0.
        for (const QString name : {"ttyUSB2", "ttyUSB10"}) {
            const QString usb =
                sys.AddUsbDevice({QStringLiteral("1-") + name.back(), "1a86", "7523", "", "", ""});
            sys.AddUsbSerialPort(sys.AddUsbInterface(usb, 0, "ch341"), name, "ch341-uart");
        }
        sys.AddLegacyPort("ttyS0", true);
        sys.AddPlatformPort("ttymxc0", "imx-uart", true);
        const QString st = sys.AddUsbDevice({"1-9", "0483", "374b", "1", "ST", "STLink"});
        sys.AddAcmPort(sys.AddUsbInterface(st, 2, "cdc_acm"), "ttyACM0");

        // Case-insensitive and character by character: ttymxc0 before ttyS0, 10 before 2.
        const QList<TPortItem> expected{{"/dev/ttyACM0", 0},
                                        {"/dev/ttymxc0", 0},
                                        {"/dev/ttyS0", 0},
                                        {"/dev/ttyUSB10", 10},
                                        {"/dev/ttyUSB2", 2}};
        // ttyUSB10 is numbered 10 and ttyUSB2 is numbered 2, even though 10 sorts first.
        QCOMPARE(PortList(false), expected);
    }

    void noPorts() {
        // No tty class at all, then a tty class without ports.
        QVERIFY(PortList(false).isEmpty());
        // The three ports added below are all kinds that the full tree also leaves out: a virtual
        // tty and two ports built with the flag off.
        FakeSysfs(dir->path()).AddVirtualTty("tty0");
        FakeSysfs(dir->path()).AddLegacyPort("ttyS3", false);
        FakeSysfs(dir->path()).AddSerialBasePort("ttyS2", false);
        QVERIFY(PortList(false).isEmpty());
    }

    void descriptions_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("caption");
        // The doubled backslash in these patterns matches the single backslash that separates the
        // id's parts. In the FTDI row, \+ matches a literal plus.
        QTest::addColumn<QString>("deviceId"); // a pattern
        QTest::addColumn<QString>("manufacturer");
        QTest::newRow("ST-Link") << "/dev/ttyACM0"
                                 << "STMicroelectronics STM32 STLink (/dev/ttyACM0)"
                                 << "USB\\\\VID_0483&PID_374B\\\\066DFF485550755187121723"
                                 << "STMicroelectronics";
        QTest::newRow("FTDI") << "/dev/ttyUSB0"
                              << "FTDI FT232R USB UART (/dev/ttyUSB0)"
                              << "FTDIBUS\\\\VID_0403\\+PID_6001\\+A10KZP1QA\\\\0000"
                              << "FTDI";
        QTest::newRow("CH340 without serial") << "/dev/ttyUSB1"
                                              << "USB Serial (/dev/ttyUSB1)"
                                              << "USB\\\\VID_1A86&PID_7523\\\\6&[0-9A-F]{8}&0&2"
                                              << "";
        QTest::newRow("8250") << "/dev/ttyS0"
                              << "Communications Port (/dev/ttyS0)"
                              << "ACPI\\\\PNP0501\\\\0"
                              << "(Standard port types)";
        QTest::newRow("Bluetooth")
            << "/dev/rfcomm0"
            << "Standard Serial over Bluetooth link (/dev/rfcomm0)"
            << "BTHENUM\\\\\\{00001101-0000-1000-8000-00805F9B34FB\\}_LOCALMFG&0000\\\\"
               "7&[0-9A-F]{8}&0&001122AABBCC_C00000000"
            << "Microsoft";
    }
    void descriptions() {
        QFETCH(QString, port);
        QFETCH(QString, caption);
        QFETCH(QString, deviceId);
        QFETCH(QString, manufacturer);
        BuildFullTree(dir->path());
        const tw::TSerialPort found = FindPort(port);
        QCOMPARE(found.caption, caption);
        // anchoredPattern makes the whole id match the pattern, not just a part of it.
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(deviceId))
                     .match(found.deviceId)
                     .hasMatch(),
                 qPrintable(found.deviceId));
        QCOMPARE(found.manufacturer, manufacturer);
    }

    void instanceOfDeviceWithoutSerialIsStable() {
        BuildFullTree(dir->path());
        const QString first = FindPort("/dev/ttyUSB1").deviceId;
        // Two reads of the same tree give the same generated instance, so the id does not change
        // between scans.
        QCOMPARE(FindPort("/dev/ttyUSB1").deviceId, first);
        // Another hub port gives another instance.
        FakeSysfs sys(dir->path());
        const QString other = sys.AddUsbDevice({"1-4.3", "1a86", "7523", "", "", "USB Serial"});
        sys.AddUsbSerialPort(sys.AddUsbInterface(other, 0, "ch341"), "ttyUSB2", "ch341-uart");
        QVERIFY(FindPort("/dev/ttyUSB2").deviceId.endsWith("&0&3"));
        // The first 24 characters, USB\VID_1A86&PID_7523\6&, are the same for both. Only the
        // generated part and the hub-port tail (&0&2 versus &0&3) differ.
        QCOMPARE(FindPort("/dev/ttyUSB2").deviceId.left(24), first.left(24));
    }

    void stLinkVariantsAreRecognisable_data() {
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("product");
        QTest::newRow("V2-1") << "374b"
                              << "STMicroelectronics"
                              << "STM32 STLink";
        QTest::newRow("V2-1 without mass storage") << "3752"
                                                   << "STMicroelectronics"
                                                   << "ST-LINK/V2.1";
        QTest::newRow("V3") << "374e"
                            << "STMicroelectronics"
                            << "STLINK-V3";
        // Even with empty manufacturer and product texts, the port must still be found as an
        // ST-Link and name STMicroelectronics as its maker.
        QTest::newRow("no texts") << "374b"
                                  << ""
                                  << "";
    }
    void stLinkVariantsAreRecognisable() {
        QFETCH(QString, pid);
        QFETCH(QString, manufacturer);
        QFETCH(QString, product);
        FakeSysfs sys(dir->path());
        const QString st = sys.AddUsbDevice({"1-2", "0483", pid, "0670FF", manufacturer, product});
        // The name ttyACM3 yields iPort 3, whatever the interface number is.
        sys.AddAcmPort(sys.AddUsbInterface(st, 1, "cdc_acm"), "ttyACM3");

        TOrvUsbDetector detector;
        QCOMPARE(detector.GetAvailableComPortsEx(), 1);
        const tw::TOrvComInfo& info = detector.OrvComInfo.first();
        QCOMPARE(info.sPort, QStringLiteral("/dev/ttyACM3"));
        QCOMPARE(info.iPort, 3);
        // Compared in lower case, because the product texts spell it STLink, ST-LINK or STLINK.
        QVERIFY2(info.PortType.toLower().contains("stlink"), qPrintable(info.PortType));
        QCOMPARE(info.Manufacturer, QStringLiteral("STMicroelectronics"));
    }

    void objectText() {
        tw::test::BuildStLinkAndFtdi(dir->path());
        // WmiQuery appends to the list it is given, so the line already there must stay first.
        QStringList lines{QStringLiteral("kept")};
        tw::WmiQuery(TOrvUsbDetector::kComInfoQuery, lines);
        // Each device is one block: a class line, a brace, one tab-indented property per line with
        // the value in quotes, then "};". Inside the quotes, the backslashes of DeviceID are
        // doubled.
        const QStringList expected{
            "kept",
            "instance of Win32_PnPEntity",
            "{",
            "\tCaption = \"STMicroelectronics STM32 STLink (/dev/ttyACM0)\";",
            "\tDeviceID = \"USB\\\\VID_0483&PID_374B\\\\066DFF485550755187121723\";",
            "\tManufacturer = \"STMicroelectronics\";",
            "};",
            "instance of Win32_PnPEntity",
            "{",
            "\tCaption = \"FTDI FT232R USB UART (/dev/ttyUSB0)\";",
            "\tDeviceID = \"FTDIBUS\\\\VID_0403+PID_6001+A10KZP1QA\\\\0000\";",
            "\tManufacturer = \"FTDI\";",
            "};"};
        QCOMPARE(lines, expected);
    }

    void recordsFromTheTree() {
        BuildFullTree(dir->path());
        TOrvUsbDetector detector;
        QCOMPARE(detector.GetAvailableComPortsEx(), 7);
        QMap<QString, tw::TOrvComInfo> bySPort;
        for (const tw::TOrvComInfo& info : detector.OrvComInfo)
            bySPort.insert(info.sPort, info);
        QCOMPARE(bySPort.size(), 7);
        QCOMPARE(bySPort["/dev/ttyACM0"].PortType,
                 QStringLiteral("STMicroelectronics STM32 STLink"));
        // For the ST-Link, Serial holds the vendor and product part of the id, not the device's
        // serial number 066DFF….
        QCOMPARE(bySPort["/dev/ttyACM0"].Serial, QStringLiteral("VID_0483&PID_374B"));
        QCOMPARE(bySPort["/dev/ttyUSB0"].Chip, QStringLiteral("FT232R"));
        QCOMPARE(bySPort["/dev/ttyUSB0"].Serial, tw::test::kFakeFtdiSerial);
        QCOMPARE(bySPort["/dev/ttyUSB1"].iPort, 1);
        QCOMPARE(bySPort["/dev/rfcomm0"].PortType, QStringLiteral("Bluetooth"));
        // The last 25 characters are &0&, the 12-digit address, and _C00000000: 3 + 12 + 1 + 9.
        QCOMPARE(bySPort["/dev/rfcomm0"].Serial.right(25),
                 QStringLiteral("&0&001122AABBCC_C00000000"));
        QCOMPARE(bySPort["/dev/ttyS0"].PortType, QStringLiteral("Communications Port"));
        // Of the seven ports, only the FTDI one is counted as an FT232R and kept in Ft232RList.
        QCOMPARE(detector.Ft232Rcount, 1);
        QCOMPARE(detector.Ft232RList.first().sPort, QStringLiteral("/dev/ttyUSB0"));
    }

    // Trees a broken driver or a hostile device can leave: the start never blocks, and names
    // reach the port list whole and clean.
    void hostileTree_data() {
        // setup picks the damage to build. port is both the expected name and, after its first
        // five characters, the tty name that is created.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("portType");
        QTest::newRow("FIFO in place of an attribute") << "fifo"
                                                       << "/dev/ttyACM0"
                                                       << "STMicroelectronics STLINK-V3";
        QTest::newRow("port name holding a quote") << "quote"
                                                   << "/dev/ttyACM\"0"
                                                   << "STMicroelectronics STLINK-V3";
        QTest::newRow("port name holding a parenthesis") << "paren"
                                                         << "/dev/ttyACM)0"
                                                         << "STMicroelectronics STLINK-V3";
        QTest::newRow("driver folder name ending in a line break") << "driver"
                                                                   << "/dev/ttyX0"
                                                                   << "drv";
    }
    void hostileTree() {
        QFETCH(QString, setup);
        QFETCH(QString, port);
        QFETCH(QString, portType);
        FakeSysfs sys(dir->path());
        if (setup == "driver") {
            // The driver name ends in a line break, but the expected type is plain "drv".
            sys.AddPlatformPort("ttyX0", "drv\n", false);
        } else {
            const QString usb = sys.AddUsbDevice(
                {"1-2", "0483", "374e", "0035", "STMicroelectronics", "STLINK-V3"});
            // mid(5) drops "/dev/", so the tty itself is created with the quote or parenthesis in
            // its name.
            sys.AddAcmPort(sys.AddUsbInterface(usb, 1, "cdc_acm"), port.mid(5));
            if (setup == "fifo") {
                const QByteArray attribute =
                    QFile::encodeName(dir->path() + '/' + usb + "/manufacturer");
                // mkfifo returns 0 on success; the test stops here if the FIFO could not be made.
                QVERIFY(QFile::remove(QString::fromUtf8(attribute)));
                QCOMPARE(::mkfifo(attribute.constData(), 0644), 0);
            }
        }
        TOrvUsbDetector detector;
        QCOMPARE(detector.GetAvailableComPortsEx(), 1);
        QCOMPARE(detector.OrvComInfo.first().sPort, port);
        QCOMPARE(detector.OrvComInfo.first().PortType, portType);
    }

    void deviceTextsCannotForgeEntries() {
        // A device chooses its own texts; line breaks and quotes in them must not make
        // another entry or move the port.
        FakeSysfs sys(dir->path());
        // The manufacturer and product imitate the object text's own lines, and the serial holds a
        // backslash, which the device id uses to separate its parts.
        const QString evil =
            sys.AddUsbDevice({"1-5", "1234", "5678", "bad\\serial",
                              "Evil\" (/dev/ttyS9)\n\tCaption = \"Fake (/dev/ttyS8)\";\n",
                              "Thing\r\n};\ninstance of Win32_PnPEntity"});
        sys.AddAcmPort(sys.AddUsbInterface(evil, 0, "cdc_acm"), "ttyACM0");
        TOrvUsbDetector detector;
        QCOMPARE(detector.GetAvailableComPortsEx(), 1);
        const tw::TOrvComInfo& info = detector.OrvComInfo.first();
        QCOMPARE(info.sPort, QStringLiteral("/dev/ttyACM0"));
        // The port keeps its own name, and the manufacturer keeps no line break that could start a
        // new line in the object text.
        QVERIFY(!info.Manufacturer.contains('\n'));
        // The unusable serial number gives way to a generated instance part.
        QVERIFY(FindPort("/dev/ttyACM0").deviceId.contains("\\6&"));
    }

    void queries_data() {
        // Each row gives a query and the captions it must return, in the order the devices come
        // out.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("all ports") << TOrvUsbDetector::kComInfoQuery
                                   << QStringList{"STMicroelectronics STM32 STLink (/dev/ttyACM0)",
                                                  "FTDI FT232R USB UART (/dev/ttyUSB0)"};
        QTest::newRow("one port or a device")
            << "SELECT Caption,Description,DeviceID,Manufacturer FROM Win32_PnPEntity WHERE "
               "Caption Like \"%(/dev/ttyUSB0%\"  or PNPDeviceID Like \"%A10KZP1Q%\""
            << QStringList{"FTDI FT232R USB UART (/dev/ttyUSB0)"};
        // Keywords, class and property names match in any case, and Like compares the value in any
        // case, so %066dff% finds 066DFF.
        QTest::newRow("by device") << "select caption from win32_pnpentity where "
                                      "PNPDeviceID like \"%066dff%\""
                                   << QStringList{"STMicroelectronics STM32 STLink (/dev/ttyACM0)"};
        QTest::newRow("and") << "SELECT Caption FROM Win32_PnPEntity WHERE Caption Like "
                                "\"%(COM%\" and Manufacturer = \"ftdi\""
                             << QStringList{"FTDI FT232R USB UART (/dev/ttyUSB0)"};
        QTest::newRow("no match") << "SELECT Caption FROM Win32_PnPEntity WHERE Caption Like "
                                     "\"%USBASP%\""
                                  << QStringList{};
        // An unknown class, an unknown property, an unclosed quote and an empty query all give no
        // Caption lines at all.
        QTest::newRow("other class")
            << "select Caption,DeviceID  from Win32_diskdrive" << QStringList{};
        QTest::newRow("unknown property")
            << "SELECT Caption,Colour FROM Win32_PnPEntity" << QStringList{};
        QTest::newRow("malformed") << "SELECT Caption FROM Win32_PnPEntity WHERE Caption Like "
                                      "\"%(COM%"
                                   << QStringList{};
        QTest::newRow("not a query") << "" << QStringList{};
    }
    void queries() {
        QFETCH(QString, query);
        QFETCH(QStringList, captions);
        tw::test::BuildStLinkAndFtdi(dir->path());
        QStringList lines;
        tw::WmiQuery(query, lines);
        QStringList found;
        // Only Caption lines are used. section('"', 1, 1) takes the text between the first two
        // quotes, which is the whole caption here, since none holds a quote.
        for (const QString& line : lines)
            if (line.startsWith("\tCaption = "))
                found << line.section('"', 1, 1);
        QCOMPARE(found, captions);
    }

    void selectAllProperties() {
        tw::test::BuildStLinkAndFtdi(dir->path());
        QStringList lines;
        tw::WmiQuery("SELECT *  FROM Win32_PnPEntity WHERE Caption Like \"%STLink%\"", lines);
        QStringList names;
        // Skips the class line and the opening brace and drops the closing "};". This holds as
        // long as the pattern matches just the ST-Link, which gives a single block.
        for (const QString& line : lines.mid(2, lines.size() - 3))
            names << line.section(" = ", 0, 0).trimmed();
        // SELECT * gives these six properties in this order.
        QCOMPARE(names, (QStringList{"Caption", "Description", "DeviceID", "Manufacturer", "Name",
                                     "PNPDeviceID"}));
    }

    void like_data() {
        // Like must match the whole value: % stands for any run of characters, even none; _ for
        // exactly one; anything else only for itself, in any case.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("matches");
        QTest::newRow("prefix") << "abc"
                                << "a%" << true;
        QTest::newRow("any case") << "ABC"
                                  << "%b%" << true;
        QTest::newRow("one character") << "abc"
                                       << "a_c" << true;
        QTest::newRow("too short") << "abc"
                                   << "a_" << false;
        QTest::newRow("dot is literal") << "abc"
                                        << "a.c" << false;
        QTest::newRow("brackets are literal") << "a(b)"
                                              << "a(b)" << true;
        QTest::newRow("empty value") << ""
                                     << "%" << true;
        QTest::newRow("whole value") << "abc"
                                     << "b" << false;
        QTest::newRow("percent retried further on") << "aXbXbc"
                                                    << "a%b%c" << true;
        // The first b in abab leaves "ab" unmatched, so % has to stretch to "aba" before b ends
        // the value.
        QTest::newRow("percent at the end of a longer value") << "abab"
                                                              << "%b" << true;
        // The only c in abcd is followed by d, and the pattern has nothing left to take it.
        QTest::newRow("trailing characters left over") << "abcd"
                                                       << "a%c" << false;
        QTest::newRow("one character is not none") << "ac"
                                                   << "a_c" << false;
        QTest::newRow("only percents") << ""
                                       << "%%" << true;
        QTest::newRow("Polish letters in any case") << "STLINK ŻÓŁW"
                                                    << "%żół%" << true;
        // The emoji is two UTF-16 units, but _ must take it as one character.
        QTest::newRow("a character beyond 16 bits is one") << "a\U0001F600c"
                                                           << "a_c" << true;
    }
    void like() {
        QFETCH(QString, value);
        QFETCH(QString, pattern);
        QFETCH(bool, matches);
        QCOMPARE(tw::wql::Like(value, pattern), matches);
    }

private:
    // Held in optionals so that init and cleanup can create and destroy them around each test
    // function.
    std::optional<QTemporaryDir> dir;
    std::optional<tw::test::MessageCatcher> messages;
};

// Runs the tests without a GUI application, and the moc include gives the Q_OBJECT class declared
// in this file its meta code.
QTEST_GUILESS_MAIN(TstSysfsPorts)
#include "tst_sysfs_ports.moc"

// The USB detector's device-change notices: events, the name list, the commands run after a
// notice, and the port and volume details looked up through WMI; the device events of udev
// turned into notices.

#include "DeviceEvents.h"
#include "FakeSysfs.h"
#include "MessageCatcher.h"
#include "orv_usb_detector.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;
using tw::test::FakeSysfs;
using tw::test::kFakeFtdiSerial;
using tw::test::kFakeStLinkSerial;

namespace {

struct Notice {
    quint32 event = DBT_DEVICEARRIVAL;
    DevBroadcast record;
};
using Notices = QList<Notice>;

const QString kMakersUsbAsp = QStringLiteral("tarnwick.example/usbasp");

Notice Usb(const QString& vidPid, const QString& instance, bool arrival = true) {
    return {arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
            {DBT_DEVTYP_DEVICEINTERFACE,
             QStringLiteral("\\\\?\\USB#%1#%2#").arg(vidPid, instance) + kUsbDeviceInterfaceClass,
             0}};
}
Notice Port(const QString& name, bool arrival = true) {
    return {arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, {DBT_DEVTYP_PORT, name, 0}};
}
Notice Volume(quint32 mask, bool arrival = true) {
    return {arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
            {DBT_DEVTYP_VOLUME, QString(), mask}};
}

// Not a notice: the commands posted so far run here.
Notice RunCommands() {
    return {0, {}};
}

// Every event of a detector as one line of text, in the order raised.
void Record(TOrvUsbDetector& d, QStringList& log) {
    d.OnComDetect = [&log](QObject*, const QString& port, int inout) {
        log << QStringLiteral("com %1 %2").arg(port).arg(inout);
    };
    d.OnVolumeDetect = [&log](QObject*, const QString& volume, int inout) {
        log << QStringLiteral("volume %1 %2").arg(volume).arg(inout);
    };
    d.OnUsbDetect = [&log](QObject*, const QString& name, const QString& vid, const QString& pid,
                           int inout) {
        log << QStringLiteral("usb %1 %2 %3 %4").arg(name, vid, pid).arg(inout);
    };
    d.OnNewComInfo = [&log](QObject*, const QList<TOrvComInfo>& info, int count) {
        for (const TOrvComInfo& i : info)
            log << QStringLiteral("newcom %1 %2 %3 %4 %5 %6/%7")
                       .arg(i.sPort, i.VID, i.PID, i.Serial, i.Chip)
                       .arg(count)
                       .arg(info.size());
    };
    d.OnNewVolInfo = [&log](QObject*, const QList<TOrvVolInfo>& info, int count) {
        for (const TOrvVolInfo& v : info)
            log << QStringLiteral("newvol %1 %2 %3 %4 %5/%6")
                       .arg(v.DeviceID, v.FileSystem, v.FulName, v.PNPDeviceID)
                       .arg(count)
                       .arg(info.size());
    };
}

// Lets the commands posted by the notices run.
void RunPosted() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// A USB stick below hub port 1-3 with one FAT partition mounted at `mountPoint`.
void AddUsbStick(FakeSysfs& sys, const QString& serial, const QString& mountPoint,
                 QString& mounts) {
    const QString usb =
        sys.AddUsbDevice({QStringLiteral("1-3"), QStringLiteral("0781"), QStringLiteral("5567"),
                          serial, QStringLiteral("SanDisk"), QStringLiteral("Cruzer")});
    const QString scsi = sys.AddUsbInterface(usb, 0, QStringLiteral("usb-storage")) +
                         QStringLiteral("/host6/target6:0:0/6:0:0:0");
    sys.WriteAttribute(scsi, QStringLiteral("vendor"), QStringLiteral("SanDisk "));
    sys.WriteAttribute(scsi, QStringLiteral("model"), QStringLiteral("Cruzer Blade    "));
    sys.WriteAttribute(scsi, QStringLiteral("rev"), QStringLiteral("1.00"));
    const QString disk = scsi + QStringLiteral("/block/sdb");
    sys.WriteAttribute(disk, QStringLiteral("removable"), QStringLiteral("1"));
    sys.WriteAttribute(disk, QStringLiteral("size"), QStringLiteral("30031872"));
    sys.Link(disk + QStringLiteral("/device"), scsi);
    sys.WriteAttribute(disk + QStringLiteral("/sdb1"), QStringLiteral("partition"),
                       QStringLiteral("1"));
    sys.WriteAttribute(disk + QStringLiteral("/sdb1"), QStringLiteral("size"),
                       QStringLiteral("30029824"));
    sys.Link(QStringLiteral("class/block/sdb"), disk);
    sys.Link(QStringLiteral("class/block/sdb1"), disk + QStringLiteral("/sdb1"));
    // A fixed internal disk before it, which is no volume of ours.
    const QString sda = QStringLiteral("devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/"
                                       "0:0:0:0/block/sda");
    sys.WriteAttribute(sda, QStringLiteral("removable"), QStringLiteral("0"));
    sys.WriteAttribute(sda + QStringLiteral("/sda1"), QStringLiteral("partition"),
                       QStringLiteral("1"));
    sys.Link(QStringLiteral("class/block/sda"), sda);
    sys.Link(QStringLiteral("class/block/sda1"), sda + QStringLiteral("/sda1"));
    mounts += QStringLiteral("/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 %1 vfat rw,nosuid 0 0\n")
                  .arg(QString(mountPoint).replace(QLatin1Char(' '), QLatin1String("\\040")));
}

} // namespace

Q_DECLARE_METATYPE(Notices)

class TestUsbDetector : public QObject {
    Q_OBJECT
private slots:
    void deviceChange_data();
    void deviceChange();
    void portDetailsThroughWmi_data();
    void portDetailsThroughWmi();
    void volumeDetailsThroughWmi();
    void udevEvents();
};

void TestUsbDetector::deviceChange_data() {
    QTest::addColumn<Notices>("notices");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("queries"); // the WMI queries the posted commands made
    QTest::addColumn<QStringList>("names");   // the name list afterwards
    QTest::addColumn<QStringList>("boxes");

    const QString stlink = QStringLiteral("VID_0483&PID_374B");
    const QString comQuery = QStringLiteral(
        "SELECT Caption,Description,DeviceID,Manufacturer FROM Win32_PnPEntity WHERE Caption "
        "Like \"%(/dev/ttyACM0%\"  or PNPDeviceID Like \"%066DFF48%\"");
    const QString volQuery = QStringLiteral(
        "select Caption,DeviceID  from Win32_diskdrive where (MediaType Like \"Removable "
        "Media%\" or MediaType Like \"External hard disk%\") and PNPDeviceID Like \"%066DFF48%\"");

    QTest::newRow("serial adapter plugged, then unplugged")
        << Notices{Usb(stlink, "066DFF48"), Port("/dev/ttyACM0"), RunCommands(),
                   Port("/dev/ttyACM0", false), Usb(stlink, "066DFF48", false)}
        << QStringList{"usb 066DFF48 VID_0483 PID_374B 1", "com /dev/ttyACM0 1",
                       "com /dev/ttyACM0 0", "usb 066DFF48 VID_0483 PID_374B 0"}
        << QStringList{comQuery} << QStringList{} << QStringList{};
    QTest::newRow("port while no USB device is known")
        << Notices{Port("/dev/ttyUSB0")} << QStringList{"com /dev/ttyUSB0 1"} << QStringList{}
        << QStringList{} << QStringList{};
    QTest::newRow("USBasp clone comes and goes")
        << Notices{Usb("VID_16C0&PID_05DC", "1234"), Usb("VID_16C0&PID_05DC", "1234", false)}
        << QStringList{"usb USBasp clone VID_16C0 PID_05DC 1",
                       "usb USBasp clone VID_16C0 PID_05DC 0"}
        << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("the maker's USBasp")
        << Notices{Usb("VID_16C0&PID_05DC", kMakersUsbAsp)}
        << QStringList{"usb VRD-USBASP VID_16C0 PID_05DC 1"} << QStringList{}
        << QStringList{"VRD-USBASP"} << QStringList{};
    QTest::newRow("volume letters Z and A")
        << Notices{Volume(1u << 25), Volume(1u << 0, false), Volume((1u << 4) | (1u << 7))}
        << QStringList{"volume Z 1", "volume A 0", "volume E 1"} << QStringList{} << QStringList{}
        << QStringList{};
    QTest::newRow("volume after a USB device, arrival and removal")
        << Notices{Usb(stlink, "066DFF48"), Usb("VID_0781&PID_5567", "4C53"), Volume(1u << 3),
                   Volume(1u << 3, false)}
        << QStringList{"usb 066DFF48 VID_0483 PID_374B 1", "usb 4C53 VID_0781 PID_5567 1",
                       "volume D 1", "volume D 0"}
        << QStringList{volQuery, volQuery} << QStringList{"066DFF48", "4C53"} << QStringList{};
    QTest::newRow("device path without #")
        << Notices{{DBT_DEVICEARRIVAL, {DBT_DEVTYP_DEVICEINTERFACE, "USB-VID_0483", 0}}}
        << QStringList{"usb    1"} << QStringList{} << QStringList{""}
        << QStringList{"Debug error #1"};
    QTest::newRow("other events ignored")
        << Notices{{0x8001, {DBT_DEVTYP_PORT, "/dev/ttyACM0", 0}},
                   {0x0007, {DBT_DEVTYP_VOLUME, QString(), 1}}}
        << QStringList{} << QStringList{} << QStringList{} << QStringList{};
}

void TestUsbDetector::deviceChange() {
    QFETCH(Notices, notices);
    QFETCH(QStringList, events);
    QFETCH(QStringList, queries);
    QFETCH(QStringList, names);
    QFETCH(QStringList, boxes);

    TOrvUsbDetector detector;
    detector.SetUsbAspIdText(kMakersUsbAsp);
    QStringList asked;
    detector.SetWmiQuery([&](const QString& q, QStringList&) { asked << q; });
    QStringList log;
    Record(detector, log);
    tw::test::MessageCatcher shown;

    for (const Notice& n : notices) {
        if (n.event == 0) {
            RunPosted();
            continue;
        }
        const qsizetype before = asked.size();
        detector.DeviceChange(n.event, n.record);
        QCOMPARE(asked.size(), before); // commands run only after the notice
    }
    RunPosted();

    QCOMPARE(log, events);
    QCOMPARE(asked, queries);
    QCOMPARE(detector.LastArrivalNames(), names);
    QCOMPARE(shown.texts(), boxes);
}

void TestUsbDetector::portDetailsThroughWmi_data() {
    QTest::addColumn<QString>("vidPid");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("ST-Link virtual COM port")
        << "VID_0483&PID_374B" << kFakeStLinkSerial << "/dev/ttyACM0"
        << QStringList{"usb " + kFakeStLinkSerial + " VID_0483 PID_374B 1", "com /dev/ttyACM0 1",
                       "newcom /dev/ttyACM0 VID_0483 PID_374B " + kFakeStLinkSerial + "  1/1"};
    QTest::newRow("FTDI bridge") << "VID_0403&PID_6001" << kFakeFtdiSerial << "/dev/ttyUSB0"
                                 << QStringList{"usb " + kFakeFtdiSerial + " VID_0403 PID_6001 1",
                                                "com /dev/ttyUSB0 1",
                                                "newcom /dev/ttyUSB0 VID_0403 PID_6001 " +
                                                    kFakeFtdiSerial + " FT232R 1/1"};
    // The port of another device: the entry is dropped and nothing is raised.
    QTest::newRow("port of another device")
        << "VID_0483&PID_374B" << kFakeStLinkSerial << "/dev/ttyUSB0"
        << QStringList{"usb " + kFakeStLinkSerial + " VID_0483 PID_374B 1", "com /dev/ttyUSB0 1"};
}

void TestUsbDetector::portDetailsThroughWmi() {
    QFETCH(QString, vidPid);
    QFETCH(QString, serial);
    QFETCH(QString, port);
    QFETCH(QStringList, events);

    QTemporaryDir dir;
    tw::test::BuildStLinkAndFtdi(dir.path());
    qputenv("TARNWICK_SYSFS_ROOT", QFile::encodeName(dir.path()));

    TOrvUsbDetector detector;
    QStringList log;
    Record(detector, log);
    tw::test::MessageCatcher shown;
    detector.DeviceChange(DBT_DEVICEARRIVAL, Usb(vidPid, serial).record);
    detector.DeviceChange(DBT_DEVICEARRIVAL, Port(port).record);
    RunPosted();
    QCOMPARE(log, events);
    QCOMPARE(shown.texts(), QStringList{});
}

void TestUsbDetector::volumeDetailsThroughWmi() {
    QTemporaryDir dir;
    QTemporaryDir mountPoint(QDir::tempPath() + QStringLiteral("/USB STICK XXXXXX"));
    FakeSysfs sys(dir.path());
    QString mounts;
    AddUsbStick(sys, QStringLiteral("4C530001"), mountPoint.path(), mounts);
    const QString table = dir.filePath(QStringLiteral("mounts"));
    QFile file(table);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(mounts.toUtf8());
    file.close();
    qputenv("TARNWICK_SYSFS_ROOT", QFile::encodeName(dir.path()));
    qputenv("TARNWICK_MOUNTS", QFile::encodeName(table));

    TOrvUsbDetector detector;
    QStringList log;
    Record(detector, log);
    tw::test::MessageCatcher shown;

    QCOMPARE(detector.GetAvailableVolumens(), 1);
    const TOrvVolInfo v = detector.OrvAllVolInfo.value(0);
    QCOMPARE(v.DeviceID, QStringLiteral("A:"));
    QCOMPARE(v.FileSystem, QStringLiteral("FAT32"));
    QCOMPARE(v.FulName, QStringLiteral("SanDisk Cruzer Blade USB Device"));
    QCOMPARE(v.PNPDeviceID, QStringLiteral("4C530001")); // from the drive's identifier
    QVERIFY(v.Size > 0);
    QVERIFY(v.FreeSpace >= 0 && v.FreeSpace <= v.Size);

    // The stick arrives: its device, then its volume; the details follow.
    detector.DeviceChange(DBT_DEVICEARRIVAL, Usb("VID_0781&PID_5567", "4C530001").record);
    detector.DeviceChange(DBT_DEVICEARRIVAL, Volume(1).record);
    RunPosted();
    QCOMPARE(log, (QStringList{"usb 4C530001 VID_0781 PID_5567 1", "volume A 1",
                               "newvol A: FAT32 SanDisk Cruzer Blade USB Device 4C530001 1/1"}));
    QCOMPARE(shown.texts(), QStringList{});
}

// Events as udev reports them (properties as `udevadm monitor --property` shows them).
void TestUsbDetector::udevEvents() {
    QTemporaryDir dir;
    FakeSysfs sys(dir.path());
    const QString usbPath = QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1/1-2");
    sys.AddUsbDevice({QStringLiteral("1-2"), QStringLiteral("0483"), QStringLiteral("374b"),
                      kFakeStLinkSerial, QStringLiteral("STMicroelectronics"),
                      QStringLiteral("STM32 STLink")});
    QString mounts;
    AddUsbStick(sys, QStringLiteral("4C530001"), dir.path(), mounts);
    qputenv("TARNWICK_SYSFS_ROOT", QFile::encodeName(dir.path()));

    const auto usbEvent = [&](const char* action, const QString& devpath, const char* product,
                              const QString& serialProperty) {
        DeviceEvent e{QString::fromLatin1(action),
                      "usb",
                      "usb_device",
                      devpath,
                      "/dev/bus/usb/001/007",
                      {{"ACTION", action},
                       {"SUBSYSTEM", "usb"},
                       {"DEVTYPE", "usb_device"},
                       {"PRODUCT", product},
                       {"TYPE", "0/0/0"},
                       {"BUSNUM", "001"},
                       {"DEVNUM", "007"}}};
        if (!serialProperty.isEmpty())
            e.properties.insert("ID_SERIAL_SHORT", serialProperty);
        return e;
    };
    const DevBroadcast stlink{DBT_DEVTYP_DEVICEINTERFACE,
                              "\\\\?\\USB#VID_0483&PID_374B#" + kFakeStLinkSerial +
                                  "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
                              0};
    const DeviceEvent acm{"add",
                          "tty",
                          QString(),
                          usbPath + "/1-2:1.2/tty/ttyACM0",
                          "/dev/ttyACM0",
                          {{"ACTION", "add"},
                           {"SUBSYSTEM", "tty"},
                           {"DEVNAME", "/dev/ttyACM0"},
                           {"ID_VENDOR_ID", "0483"},
                           {"ID_MODEL_ID", "374b"}}};
    const DeviceEvent pts{"add", "tty", QString(), "/devices/virtual/tty/tty63", "/dev/tty63", {}};
    const DeviceEvent sdb1{"add",
                           "block",
                           "partition",
                           "/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host6/target6:0:0/"
                           "6:0:0:0/block/sdb/sdb1",
                           "/dev/sdb1",
                           {{"ID_FS_TYPE", "vfat"}, {"DEVTYPE", "partition"}}};
    DeviceEvent sdb1Gone = sdb1;
    sdb1Gone.action = "remove";
    DeviceEvent acmGone = acm;
    acmGone.action = "remove";
    DeviceEvent bind = usbEvent("bind", usbPath, "483/374b/100", QString());
    // A device without a serial number that was already there when watching began.
    const DeviceEvent unseenGone =
        usbEvent("remove", "/devices/pci0000:00/0000:00:14.0/usb1/1-4", "1a86/7523/264", QString());

    DeviceEventTranslator translator;
    using Result = std::optional<DeviceNotice>;
    QCOMPARE(translator.Translate(usbEvent("add", usbPath, "483/374b/100", QString())),
             Result(DeviceNotice{DBT_DEVICEARRIVAL, stlink}));
    QCOMPARE(translator.Translate(bind), Result());
    QCOMPARE(translator.Translate(acm),
             Result(DeviceNotice{DBT_DEVICEARRIVAL, {DBT_DEVTYP_PORT, "/dev/ttyACM0", 0}}));
    QCOMPARE(translator.Translate(pts), Result());
    // sdb1 is the first removable volume: A.
    QCOMPARE(translator.Translate(sdb1),
             Result(DeviceNotice{DBT_DEVICEARRIVAL, {DBT_DEVTYP_VOLUME, QString(), 1}}));

    // Removals give the records of the arrivals, though sysfs no longer has the devices.
    QVERIFY(QDir(dir.path()).removeRecursively());
    QCOMPARE(translator.Translate(sdb1Gone),
             Result(DeviceNotice{DBT_DEVICEREMOVECOMPLETE, {DBT_DEVTYP_VOLUME, QString(), 1}}));
    QCOMPARE(translator.Translate(acmGone),
             Result(DeviceNotice{DBT_DEVICEREMOVECOMPLETE, {DBT_DEVTYP_PORT, "/dev/ttyACM0", 0}}));
    QCOMPARE(translator.Translate(usbEvent("remove", usbPath, "483/374b/100", QString())),
             Result(DeviceNotice{DBT_DEVICEREMOVECOMPLETE, stlink}));
    const std::optional<DeviceNotice> unseen = translator.Translate(unseenGone);
    QVERIFY(unseen.has_value());
    QVERIFY(unseen->record.name.startsWith("\\\\?\\USB#VID_1A86&PID_7523#6&"));
    QVERIFY(unseen->record.name.endsWith("&0&4#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"));
}

QTEST_GUILESS_MAIN(TestUsbDetector)
#include "tst_usb_detector.moc"

// The ST-Link probes connected, read from fake device trees with one, two and three probes;
// the rule that picks the probe the chip work goes through; and port names that survive
// replugging (the links of /dev/serial/by-id).

#include "FakeSysfs.h"
#include "MemorySysfs.h"
#include "ProbeSelection.h"
#include "StLinkProbes.h"
#include "StablePortNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace tw;
using tw::test::FakeSysfs;
using tw::test::MemorySysfs;

namespace {

// Serial numbers as the probes report them: an ST-Link/V2-1 of a Nucleo board, an
// STLINK-V3MINIE, and an ST-Link/V2 dongle whose 12 bytes the kernel writes as characters
// below U+0100.
const QString kV21Serial = QStringLiteral("066DFF485550755187121723");
// These are serial numbers of two probes, made of hex digits.
const QString kV3Serial = QStringLiteral("003000175553500920393256");
// Each of the twelve characters stands for one byte. The serialText row "twelve bytes" shows that
// ProbeSerialText turns them into kV2Hex.
const QString kV2Bytes =
    QString::fromUtf16(u"\u0055\u00FF\u006B\u0006\u0051\u0077\u0049\u0056\u0019\u0042\u0008\u0087");
const QString kV2Hex = QStringLiteral("55FF6B065177495619420887");

// A fake machine: its device tree in memory, its /dev on disk (for the links udev makes).
struct Machine {
    MemorySysfs memory;
    // sys is built on memory, which works because memory is declared and therefore constructed
    // first.
    FakeSysfs sys{memory};
    QTemporaryDir dev;

    // A failing QVERIFY returns only from the constructor, but it marks the test failed.
    Machine() { QVERIFY(dev.isValid()); }

    QString AddProbe(const QString& busPath, const QString& pid, const QString& serial,
                     const QString& product) {
        // The vendor and manufacturer are fixed. The returned device path is what AddDrive hangs
        // the drive under.
        return sys.AddUsbDevice({busPath, QStringLiteral("0483"), pid, serial,
                                 QStringLiteral("STMicroelectronics"), product});
    }
    // The probe's USB drive as block device `block`, labelled `label` in /dev/disk/by-label
    // (udev writes a blank as \x20).
    void AddDrive(const QString& probeDir, const QString& block, const QString& label) {
        // This builds interface 1 with the usb-storage driver, a block device below a SCSI host
        // path, its size attribute, and its class/block link. The by-label link is relative, e.g.
        // disk/by-label/NODE_F446RE → ../../sdb.
        const QString storage = sys.AddUsbInterface(probeDir, 1, QStringLiteral("usb-storage"));
        const QString disk = storage + QStringLiteral("/host6/target6:0:0/6:0:0:0/block/") + block;
        sys.WriteAttribute(disk, QStringLiteral("size"), QStringLiteral("1096"));
        sys.Link(QStringLiteral("class/block/") + block, disk);
        DevLink(QStringLiteral("disk/by-label/") + label, QStringLiteral("../../") + block);
    }
    void DevLink(const QString& at, const QString& target) {
        const QString path = dev.filePath(at);
        // Parent folders are made first because QFile::link does not create them.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(QFile::link(target, path));
    }
};

using MachineBuilder = std::function<void(Machine&)>;

} // namespace

// Registering std::function lets each row carry its own machine-building code.
Q_DECLARE_METATYPE(MachineBuilder)

class TestStLinkProbes : public QObject {
    Q_OBJECT
private slots:
    void listing_data();
    void listing();
    void serialText_data();
    void serialText();
    void choice_data();
    void choice();
    void probeSelection_data();
    void probeSelection();
    void probeOfEachBoard_data();
    void probeOfEachBoard();
    void stablePortNames();
    void rememberedPortAfterReplugging_data();
    void rememberedPortAfterReplugging();
};

void TestStLinkProbes::listing_data() {
    QTest::addColumn<MachineBuilder>("build");
    QTest::addColumn<QStringList>("expected"); // one Label() per probe, in bus order

    // A label reads as product, then drive label if there is one, then "SN" and the serial.
    QTest::newRow("one probe, its board's drive labelled") << MachineBuilder([](Machine& m) {
        const QString probe = m.AddProbe("1-2", "374b", kV21Serial, QStringLiteral("STM32 STLink"));
        m.AddDrive(probe, "sdb", "NODE_F446RE");
    }) << QStringList{"STM32 STLink, NODE_F446RE, SN " + kV21Serial};

    // The FTDI bridge yields no label, and the V3 probe follows in bus order.
    QTest::newRow("two probes and an FTDI bridge")
        << MachineBuilder([](Machine& m) {
               tw::test::BuildStLinkAndFtdi(m.sys);
               m.AddProbe("1-4", "374e", kV3Serial, QStringLiteral("STLINK-V3"));
           })
        << QStringList{"STM32 STLink, SN " + tw::test::kFakeStLinkSerial,
                       "STLINK-V3, SN " + kV3Serial};

    // The hub is from another vendor and is left out. The old V2's byte serial appears as hex, the
    // "\x20" in the label becomes a blank, and the order follows 1-1.1, 1-1.2, 1-1.3.
    QTest::newRow("three probes behind a hub, labels with blanks, an old V2")
        << MachineBuilder([](Machine& m) {
               m.sys.AddUsbDevice({"1-1", "05e3", "0610", {}, {}, QStringLiteral("USB2.0 Hub")});
               const QString a =
                   m.AddProbe("1-1.1", "374b", kV21Serial, QStringLiteral("STM32 STLink"));
               m.AddDrive(a, "sdc", "DIS_F746NG");
               m.AddProbe("1-1.2", "3748", kV2Bytes, QStringLiteral("STM32 STLink"));
               const QString c =
                   m.AddProbe("1-1.3", "3753", kV3Serial, QStringLiteral("STLINK-V3"));
               m.AddDrive(c, "sdd", "NOD\\x20H743ZI");
           })
        << QStringList{"STM32 STLink, DIS_F746NG, SN " + kV21Serial, "STM32 STLink, SN " + kV2Hex,
                       "STLINK-V3, NOD H743ZI, SN " + kV3Serial};

    // Vendor 0483 alone is not enough; the bootloader and VCP products are no probes.
    QTest::newRow("ST's other devices are no probes") << MachineBuilder([](Machine& m) {
        m.AddProbe("1-2", "df11", "DFU1", QStringLiteral("STM32  BOOTLOADER"));
        m.AddProbe("1-3", "5740", "VCP1", QStringLiteral("STM32 Virtual ComPort"));
    }) << QStringList{};
}

void TestStLinkProbes::listing() {
    QFETCH(MachineBuilder, build);
    QFETCH(QStringList, expected);
    Machine m;
    build(m);
    QStringList got;
    // The probes are read from the in-memory tree, with dev taken as the /dev folder.
    for (const StLinkProbe& p : ListStLinkProbes(m.memory, m.dev.path()))
        got << p.Label();
    QCOMPARE(got, expected);
}

void TestStLinkProbes::serialText_data() {
    QTest::addColumn<QString>("usb");
    QTest::addColumn<QString>("expected");
    QTest::newRow("letters and digits") << kV21Serial << kV21Serial;
    // Text already made of letters and digits is kept, the byte form turns into hex, a character
    // above U+00FF keeps the text as it is, and no serial gives no text.
    QTest::newRow("twelve bytes") << kV2Bytes << kV2Hex;
    QTest::newRow("beyond U+00FF kept")
        << QString::fromUtf16(u"AB\u0394") << QString::fromUtf16(u"AB\u0394");
    QTest::newRow("none") << QString() << QString();
}

void TestStLinkProbes::serialText() {
    QFETCH(QString, usb);
    QFETCH(QString, expected);
    QCOMPARE(ProbeSerialText(usb), expected);
}

void TestStLinkProbes::choice_data() {
    QTest::addColumn<QStringList>("connected"); // serial numbers
    QTest::addColumn<QString>("chosenBefore");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("serial");
    const int none = int(ProbeChoice::Kind::NoProbe), use = int(ProbeChoice::Kind::Use),
              ask = int(ProbeChoice::Kind::Ask);
    const QString a = kV21Serial, b = kV3Serial, c = kV2Hex;
    // With nothing connected, a remembered serial still yields NoProbe.
    QTest::newRow("none connected") << QStringList{} << a << none << "";
    QTest::newRow("one: no question") << QStringList{b} << "" << use << b;
    // A lone probe is used without a question, even if another was chosen before.
    QTest::newRow("one, another chosen before: no question") << QStringList{b} << a << use << b;
    QTest::newRow("two, none chosen: ask") << QStringList{a, b} << "" << ask << "";
    QTest::newRow("two, the one chosen before") << QStringList{a, b} << b << use << b;
    // The remembered serial matches in any letter case. The result is the connected probe's
    // spelling, not the stored one.
    QTest::newRow("chosen before in other letter case")
        << QStringList{a, c} << c.toLower() << use << c;
    // When the remembered probe is absent among several, the user is asked.
    QTest::newRow("three, the chosen one unplugged: ask")
        << QStringList{a, b, c} << "0670FF48" << ask << "";
}

void TestStLinkProbes::choice() {
    QFETCH(QStringList, connected);
    QFETCH(QString, chosenBefore);
    QFETCH(int, kind);
    QFETCH(QString, serial);
    QList<StLinkProbe> probes;
    for (const QString& sn : connected)
        probes.append({sn, QStringLiteral("STLINK-V3"), {}, {}});
    const ProbeChoice choice = ChooseProbe(probes, chosenBefore);
    QCOMPARE(int(choice.kind), kind);
    QCOMPARE(choice.serial, serial);
    // For Ask the full connected list must come back in its order.
    if (choice.kind == ProbeChoice::Kind::Ask)
        QCOMPARE(choice.probes, probes);
}

// The probe of a run: the one given on the command line, the one kept, a lone one, or the
// user's answer, which is kept; without anyone to ask several probes are refused with their
// list, and a cancelled question starts nothing.
void TestStLinkProbes::probeSelection_data() {
    QTest::addColumn<int>("connected");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("canAsk");
    QTest::addColumn<int>("answer"); // index the user picks, -1 cancels
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("keptAfter");
    using Kind = ProbeSelection::Result::Kind;
    const int use = int(Kind::Use), cancelled = int(Kind::Cancelled),
              ambiguous = int(Kind::Ambiguous);
    const QString a = kV21Serial, b = kV3Serial;
    // With nothing connected, the result is Use with an empty serial, nothing is asked, and the
    // store is untouched.
    QTest::newRow("none connected") << 0 << ""
                                    << "" << true << 1 << false << use << ""
                                    << "";
    QTest::newRow("one") << 1 << ""
                         << "" << true << 1 << false << use << a << "";
    // Answer index 1 picks b, and the choice is stored.
    QTest::newRow("two, the second picked and kept") << 2 << ""
                                                     << "" << true << 1 << true << use << b << b;
    // A cancelled question stores nothing and returns Cancelled.
    QTest::newRow("two, question cancelled") << 2 << ""
                                             << "" << true << -1 << true << cancelled << ""
                                             << "";
    QTest::newRow("two, the kept one") << 2 << b << "" << true << 0 << false << use << b << b;
    // A kept serial that is absent leads to a question. The answer a is then stored.
    QTest::newRow("two, kept one unplugged: asked again")
        << 2 << "0670FF48"
        << "" << true << 0 << true << use << a << a;
    // With no one to ask, two probes give Ambiguous along with the probe list.
    QTest::newRow("two, nobody to ask") << 2 << ""
                                        << "" << false << 0 << false << ambiguous << ""
                                        << "";
    QTest::newRow("two, nobody to ask, one kept")
        << 2 << a << "" << false << 0 << false << use << a << a;
    // The given serial wins but is not stored, so the store keeps a.
    QTest::newRow("given wins over the kept one, and is not kept")
        << 2 << a << b << false << 0 << false << use << b << a;
    // A given serial that is not connected is still used as given.
    QTest::newRow("given, not connected: used as given")
        << 1 << ""
        << "0670FF48" << false << 0 << false << use << "0670FF48"
        << "";
}

void TestStLinkProbes::probeSelection() {
    QFETCH(int, connected);
    QFETCH(QString, kept);
    QFETCH(QString, given);
    QFETCH(bool, canAsk);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(int, kind);
    QFETCH(QString, serial);
    QFETCH(QString, keptAfter);
    const QList<StLinkProbe> all{{kV21Serial, "STM32 STLink", "NODE_F446RE", "1-2"},
                                 {kV3Serial, "STLINK-V3", {}, "1-3"}};
    QString store = kept;
    // The list is cut to the first "connected" probes. The store is read and written through the
    // getter and setter pair, captured by reference.
    const ProbeSelection selection([&] { return all.mid(0, connected); },
                                   {[&] { return store; }, [&](const QString& s) { store = s; }});
    struct Question : IProbeQuestion {
        int answer = -1;
        bool asked = false;
        int AskForProbe(const QList<StLinkProbe>& probes) override {
            asked = true;
            // The stub answers only when shown exactly two probes, so a question with any other
            // list counts as cancelled.
            return probes.size() == 2 ? answer : -1;
        }
    } question;
    question.answer = answer;
    // Passing nullptr stands for having no one to ask.
    const ProbeSelection::Result r = selection.Choose(canAsk ? &question : nullptr, given);
    QCOMPARE(question.asked, asked);
    QCOMPARE(int(r.kind), kind);
    QCOMPARE(r.serial, serial);
    QCOMPARE(store, keptAfter);
    if (r.kind == ProbeSelection::Result::Kind::Ambiguous) {
        QCOMPARE(r.probes, all);
        // The text must name each probe's serial and its drive label.
        const QString text = SeveralProbesText(r.probes, QStringLiteral("name one with --probe"));
        QVERIFY2(text.contains(kV21Serial) && text.contains(kV3Serial) &&
                     text.contains(QLatin1String("NODE_F446RE")),
                 qPrintable(text));
    }
}

// A production run asks before every poll and never asks the user: the kept probe, a lone
// one, and with several connected and none of them kept, none (the run keeps the one it was
// armed with), never the first one found.
void TestStLinkProbes::probeOfEachBoard_data() {
    QTest::addColumn<int>("connected");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("serial");
    QTest::newRow("none connected") << 0 << ""
                                    << "";
    QTest::newRow("a lone one, another kept") << 1 << kV3Serial << kV21Serial;
    QTest::newRow("two, the kept one") << 2 << kV3Serial << kV3Serial;
    QTest::newRow("two, none kept") << 2 << ""
                                    << "";
    QTest::newRow("two, the kept one unplugged") << 2 << "0670FF48"
                                                 << "";
}

void TestStLinkProbes::probeOfEachBoard() {
    QFETCH(int, connected);
    QFETCH(QString, kept);
    QFETCH(QString, serial);
    const QList<StLinkProbe> all{{kV21Serial, "STM32 STLink", {}, "1-2"},
                                 {kV3Serial, "STLINK-V3", {}, "1-3"}};
    // Only the getter is given and the setter is left empty.
    const ProbeSelection selection([&] { return all.mid(0, connected); },
                                   {[&] { return kept; }, {}});
    // With several probes connected and none kept, the result is empty rather than the first probe
    // found.
    QCOMPARE(selection.ForEachBoard(), serial);
}

// Each port with its description and, where udev made one, its by-id link.
void TestStLinkProbes::stablePortNames() {
    Machine m;
    tw::test::BuildStLinkAndFtdi(m.sys);
    // The true argument is passed unchanged to AddLegacyPort.
    m.sys.AddLegacyPort(QStringLiteral("ttyS0"), true);
    const QString ftdiLink =
        "serial/by-id/usb-FTDI_FT232R_USB_UART_" + tw::test::kFakeFtdiSerial + "-if00-port0";
    const QString stLinkLink =
        "serial/by-id/usb-STMicroelectronics_STM32_STLink_" + tw::test::kFakeStLinkSerial + "-if02";
    // The targets are relative to dev/serial/by-id, so "../../ttyUSB0" resolves to the ttyUSB0 in
    // the fake /dev.
    m.DevLink(ftdiLink, "../../ttyUSB0");
    m.DevLink(stLinkLink, "../../ttyACM0");

    const QList<StablePortName> ports = ListStablePortNames(m.memory, m.dev.path());
    // The ports come sorted by device name: ttyACM0, then ttyS0, then ttyUSB0.
    QCOMPARE(ports.size(), 3);
    QCOMPARE(ports[0], (StablePortName{"/dev/ttyACM0", "STMicroelectronics STM32 STLink",
                                       m.dev.filePath(stLinkLink)}));
    QCOMPARE(ports[1], (StablePortName{"/dev/ttyS0", "Communications Port", {}}));
    QCOMPARE(ports[2],
             (StablePortName{"/dev/ttyUSB0", "FTDI FT232R USB UART", m.dev.filePath(ftdiLink)}));
    QCOMPARE(ports[2].Stable(), m.dev.filePath(ftdiLink));
    // Stable() falls back to the device name when there is no by-id link.
    QCOMPARE(ports[1].Stable(), QStringLiteral("/dev/ttyS0"));
}

// A port remembered by its by-id link is found again after replugging gave it another
// number; a plain name stays what it is; an unplugged device is no port.
void TestStLinkProbes::rememberedPortAfterReplugging_data() {
    QTest::addColumn<QString>("remembered"); // $L: the by-id link
    QTest::addColumn<QString>("expected");
    QTest::newRow("by-id link, now ttyUSB1") << "$L"
                                             << "/dev/ttyUSB1";
    QTest::newRow("plain name present") << "/dev/ttyS0"
                                        << "/dev/ttyS0";
    QTest::newRow("plain name gone") << "/dev/ttyUSB0"
                                     << "";
    QTest::newRow("link of an unplugged device") << "/dev/serial/by-id/usb-gone-if00-port0"
                                                 << "";
    QTest::newRow("nothing remembered") << ""
                                        << "";
}

void TestStLinkProbes::rememberedPortAfterReplugging() {
    QFETCH(QString, remembered);
    QFETCH(QString, expected);
    Machine m;
    // The FTDI bridge now appears as ttyUSB1, driven by ftdi_sio on interface 0.
    const QString ftdi = m.sys.AddUsbDevice(
        {"1-3", "0403", "6001", tw::test::kFakeFtdiSerial, "FTDI", "FT232R USB UART"});
    m.sys.AddUsbSerialPort(m.sys.AddUsbInterface(ftdi, 0, QStringLiteral("ftdi_sio")),
                           QStringLiteral("ttyUSB1"), QStringLiteral("ftdi_sio"));
    m.sys.AddLegacyPort(QStringLiteral("ttyS0"), true);
    const QString link = "serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP1Q-if00-port0";
    m.DevLink(link, "../../ttyUSB1");
    // "$L" stands for the absolute path of the link in the fake /dev, which is only known once the
    // machine exists.
    remembered.replace("$L", m.dev.filePath(link));
    // ttyUSB0 no longer exists, so the remembered plain name gives an empty result.
    QCOMPARE(CurrentPortName(remembered, ListStablePortNames(m.memory, m.dev.path())), expected);
}

QTEST_GUILESS_MAIN(TestStLinkProbes)
#include "tst_stlink_probes.moc"

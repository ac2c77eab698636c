// The port selected at start-up: the remembered one by its by-id link or its name (the by-id
// link finds it under a new name after replugging), else an ST-Link's virtual COM port (any
// case), else the first port, else none.

#include "PortChoice.h"

#include <QtTest>

using namespace tw;

namespace {

// These links serve both as remembered values and as the by-id field of records.
const QString kStLinkById =
    QStringLiteral("/dev/serial/by-id/usb-STMicroelectronics_STM32_STLink_0671FF-if02");
const QString kFtdiById = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0");

// An empty byId stands for a port without a by-id link, like the plain serial port below.
PortRecord Port(const QString& name, const QString& description, const QString& byId = {}) {
    return PortRecord{name, 0, description, byId};
}

} // namespace

// Registering the enum lets it be a QTest data column.
Q_DECLARE_METATYPE(PortChoice::Reason)

class TestPortChoice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected index is a position in records. -1 together with Reason None means no port was
    // chosen.
    void choose_data() {
        QTest::addColumn<QList<PortRecord>>("records");
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<int>("index");
        QTest::addColumn<PortChoice::Reason>("reason");

        const PortRecord ftdi =
            Port(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FT232R USB UART"), kFtdiById);
        const PortRecord stLink =
            Port(QStringLiteral("/dev/ttyACM0"),
                 QStringLiteral("STMicroelectronics STLink Virtual COM Port"), kStLinkById);
        const PortRecord plain = Port(QStringLiteral("/dev/ttyS0"), QString());
        // The FTDI adapter plugged in again came back under another name.
        PortRecord ftdiReplugged = ftdi;
        ftdiReplugged.name = QStringLiteral("/dev/ttyUSB1");

        using R = PortChoice::Reason;
        // A remembered link with nothing plugged in still yields none.
        QTest::newRow("no ports") << QList<PortRecord>{} << kFtdiById << -1 << R::None;
        QTest::newRow("nothing remembered, no ST-Link")
            << QList<PortRecord>{plain, ftdi} << QString() << 0 << R::First;
        QTest::newRow("nothing remembered, ST-Link second")
            << QList<PortRecord>{plain, stLink} << QString() << 1 << R::StLink;
        // The remembered port beats the ST-Link even though the ST-Link comes first in the list.
        QTest::newRow("remembered by-id wins over the ST-Link")
            << QList<PortRecord>{stLink, ftdi} << kFtdiById << 1 << R::Remembered;
        // The match is made on the by-id link, so index 2 is found although the name changed.
        QTest::newRow("remembered by-id after replugging")
            << QList<PortRecord>{plain, stLink, ftdiReplugged} << kFtdiById << 2 << R::Remembered;
        // The plain port has no by-id link, so the remembered value matches its name instead.
        QTest::newRow("remembered by name (no by-id link)")
            << QList<PortRecord>{stLink, plain} << QStringLiteral("/dev/ttyS0") << 1
            << R::Remembered;
        // When the remembered port is absent, the choice falls back to the ST-Link.
        QTest::newRow("remembered not plugged: the ST-Link")
            << QList<PortRecord>{plain, stLink} << kFtdiById << 1 << R::StLink;
        QTest::newRow("remembered not plugged, no ST-Link: the first")
            << QList<PortRecord>{plain} << kFtdiById << 0 << R::First;
        // "stlink" in lower case inside the description counts as an ST-Link.
        QTest::newRow("ST-Link named in another case")
            << QList<PortRecord>{plain, Port(QStringLiteral("/dev/ttyACM3"),
                                             QStringLiteral("stlink-v3 vcp"))}
            << QString() << 1 << R::StLink;
        // With two ST-Links, the first in list order wins.
        QTest::newRow("first of two ST-Links")
            << QList<PortRecord>{plain, stLink,
                                 Port(QStringLiteral("/dev/ttyACM1"), stLink.description)}
            << QString() << 1 << R::StLink;
    }
    void choose() {
        QFETCH(QList<PortRecord>, records);
        QFETCH(QString, remembered);
        QFETCH(int, index);
        QFETCH(PortChoice::Reason, reason);

        const PortChoice choice = ChoosePort(records, remembered);
        QCOMPARE(choice.index, index);
        QCOMPARE(choice.reason, reason);
    }
};

QTEST_GUILESS_MAIN(TestPortChoice)
#include "tst_port_choice.moc"

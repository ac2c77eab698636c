#pragma once
// The USB and serial-port detector component. This part holds the port operations: the list
// of port names for the port selector, the ports' Plug-and-Play descriptions and the FTDI
// bridges seen. Device-change notifications belong here as well.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace tw {

// One serial port found through WMI.
struct TOrvComInfo {
    QString sPort;        // port name, e.g. /dev/ttyACM0 (COM3 on Windows)
    qint32 iPort = 0;     // port number, 0 when the name carries none
    QString PortType;     // the caption before the port part; "Bluetooth" for Bluetooth ports
    QString VID;          // e.g. "VID_0403"; empty when the identifier gives none
    QString PID;          // e.g. "PID_6001"; empty when the identifier gives none
    QString Serial;       // serial number or instance part of the device identifier
    QString Manufacturer; // the device's manufacturer text
    QString Chip;         // "FT232R" or "FT231X" for the recognised FTDI bridges

    bool operator==(const TOrvComInfo&) const = default;
};

// An FTDI bridge seen: a copy of its port record.
using TFT232RLIST = TOrvComInfo;

// One item of a port list: the text shown and the port number.
struct TPortItem {
    QString text;
    int tag = 0;

    bool operator==(const TPortItem&) const = default;
};

class TOrvUsbDetector : public QObject {
    Q_OBJECT
public:
    using WmiQueryFunction = std::function<void(const QString& Query, QStringList& Lines)>;

    // The query for the Plug-and-Play entities of all serial ports.
    static const QString kComInfoQuery;

    explicit TOrvUsbDetector(QObject* parent = nullptr);
    ~TOrvUsbDetector() override;

    QString Version() const { return FVersion; }

    // Replaces Ports with the system's serial ports, sorted by text; the tag is the port
    // number. With WithNames the port's kind follows its name.
    void GetAvailableComPorts(QList<TPortItem>& Ports, bool WithNames);

    // Rebuilds OrvComInfo from the ports' Plug-and-Play descriptions and returns its size;
    // FTDI FT232R and FT231X bridges not seen before join Ft232RList.
    qint32 GetAvailableComPortsEx();

    // Clears DelimitedList and fills it with the parts of Source (cut at its first NUL)
    // between occurrences of Delimiter; an empty Delimiter never matches.
    void SplitStr(const QString& Source, const QString& Delimiter, QStringList& DelimitedList);

    // Where WMI queries go (tw::WmiQuery unless replaced, e.g. by a test).
    void SetWmiQuery(WmiQueryFunction query);

    QList<TOrvComInfo> OrvComInfo;
    QList<TFT232RLIST> Ft232RList;
    qint32 Ft232Rcount = 0;

private:
    void ParseComInfoLine(const QString& line);

    QString FVersion;
    WmiQueryFunction FWmiQuery;
};

} // namespace tw

#pragma once
// The USB and serial-port detector component: the list of port names for the port selector,
// the ports' Plug-and-Play descriptions and the FTDI bridges seen, and the watching of the USB
// bus: device-change notices for ports, volumes and USB devices become events, and a moment
// later the details of a newly arrived port or volume are looked up through WMI.

#include "DeviceBroadcast.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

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

// One disk volume.
struct TOrvVolInfo {
    QString DeviceID;     // the logical disk's identifier: its drive letter with colon
    qint64 FreeSpace = 0; // bytes
    QString FileSystem;
    qint64 Size = 0; // bytes
    QString VolName;
    QString VolSerial;
    QString FulName;     // the caption of the disk drive
    QString PNPDeviceID; // the device name it was looked up for, or the drive's instance part

    bool operator==(const TOrvVolInfo&) const = default;
};

namespace platform {
class DeviceMonitor;
}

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

    // Events; `inout` is 1 for an arrival and 0 for a removal. Each is raised only when set.
    using TOnComDetect = std::function<void(QObject* Sender, const QString& ComPort, int inout)>;
    using TOnVolumeDetect = std::function<void(QObject* Sender, const QString& Volume, int inout)>;
    using TOnUSBDetect = std::function<void(QObject* Sender, const QString& UsbName,
                                            const QString& vid, const QString& pid, int inout)>;
    using TOnNewVolInfo =
        std::function<void(QObject* Sender, const QList<TOrvVolInfo>& OrvVolInfo, int count)>;
    using TOnNewComInfo =
        std::function<void(QObject* Sender, const QList<TOrvComInfo>& OrvComInfo, int count)>;

    // The query for the Plug-and-Play entities of all serial ports.
    static const QString kComInfoQuery;

    // Starts watching the system's device notices (quietly not, where there are none).
    explicit TOrvUsbDetector(QObject* parent = nullptr);
    ~TOrvUsbDetector() override;

    // Handles one device-change notice: `event` DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE,
    // others are ignored.
    virtual void DeviceChange(quint32 event, const DevBroadcast& record);

    // Looks up the details of a newly arrived port (or volume) for the USB devices that
    // arrived and were not removed, and raises OnNewComInfo (OnNewVolInfo).
    void GetNewComInfo(const QString& port);
    void GetNewVolInfo(const QString& deviceName);
    // The volumes of the disk drives in a WMI answer, into Volumes; returns their number.
    qint32 CollectVolInfo(const QStringList& driveLines, const QString& deviceName,
                          QList<TOrvVolInfo>& Volumes);
    // The volumes of all removable and external drives, into OrvAllVolInfo; their number.
    qint32 GetAvailableVolumens();
    // Raises OnUsbDetect for a USBasp programmer found among the devices.
    void CheckUSBasp();

    // The serial-number text the maker's own USBasp programmer reports.
    void SetUsbAspIdText(const QString& text) { FUsbAspIdText = text; }
    // Names of the USB devices that arrived and were not removed, oldest first.
    const QStringList& LastArrivalNames() const { return FLastArrivalAName; }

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

    TOnComDetect OnComDetect;
    TOnVolumeDetect OnVolumeDetect;
    TOnUSBDetect OnUsbDetect;
    TOnNewVolInfo OnNewVolInfo;
    TOnNewComInfo OnNewComInfo;

    QString ComPort; // the port of the last port notice
    QList<TOrvVolInfo> OrvAllVolInfo;
    QList<TOrvComInfo> OrvComInfo;
    QList<TFT232RLIST> Ft232RList;
    qint32 Ft232Rcount = 0;

private:
    void ParseComInfoLine(const QString& line);
    // VID, PID and serial number from an FTDI bus identifier; returns its raw third piece.
    QString TakeFtdiIds(const QString& bus, TOrvComInfo& info);
    // Names the recognised FTDI bridge chips.
    static void NoteChip(TOrvComInfo& info);
    // Adds an FTDI bridge not seen before to Ft232RList.
    void NoteFtdiBridge(const TOrvComInfo& info);
    // Posts a command "name:argument" to be run after the current notice.
    void PostCommand(const QString& command);
    void RunCommand(const QString& command);
    bool ParseNewComInfo(const QStringList& lines, const QString& port, const QString& name,
                         QList<TOrvComInfo>& entries);

    QString FVersion;
    QStringList FLastArrivalAName;
    QList<TOrvVolInfo> FOrvVolInfo;
    qint32 FdiskCounter = 0;
    QString FUsbAspIdText;
    WmiQueryFunction FWmiQuery;
    std::unique_ptr<platform::DeviceMonitor> FMonitor;
};

} // namespace tw

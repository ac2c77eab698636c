/*
 * Turns device-change notices and WMI answers into the detector's port, FTDI-bridge and volume
 * records and its events. The constructor starts a DeviceMonitor whose handler calls DeviceChange
 * and shows any exception in a message box. DeviceChange raises the detect events at once. For a
 * port arrival, or for any volume notice, while a USB device name is remembered, it posts a queued
 * "name:argument" command. RunCommand later passes that command to GetNewComInfo or GetNewVolInfo,
 * which query through FWmiQuery and raise OnNewComInfo or OnNewVolInfo. Port answers are read line
 * by line: a Caption line opens an entry, and the DeviceID and Manufacturer lines after it fill
 * that last entry.
 */
#include "orv_usb_detector.h"

#include "MessageBox.h"
#include "OrvWmiU.h"
#include "SerialPorts.h"
#include "UsbIdentity.h"
#include "platform/DeviceMonitor.h"

#include <QCollator>
#include <QCoreApplication>
#include <algorithm>
#include <exception>

namespace tw {
namespace {

// The detector reports its own failures in plain boxes with short coded texts.
void ShowPlainMessage(const QString& text) {
    // The application's name is the box title, and the box offers only an OK button.
    ShowMessageBox(text, QCoreApplication::applicationName(), MB_OK);
}

// The text between a line's first double quote and the quote that closes it. An object's text
// writes a quote inside a value as \" (a port name may hold one); backslashes stay doubled
// as written, since the identifiers are split at them.
QString QuotedValue(const QString& line) {
    const qsizetype first = line.indexOf(QLatin1Char('"'));
    // A line with no quote at all yields an empty value.
    if (first < 0)
        return {};
    QString value;
    // With no closing quote, the value runs to the end of the line.
    for (qsizetype i = first + 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"'))
            break;
        // An escaped quote adds one quote and does not end the value. A doubled backslash stays
        // doubled, so "FTDIBUS\\\\X" keeps both backslashes, and SplitStr on two backslashes later
        // cuts there. A lone backslash passes through unchanged.
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            const QChar next = line.at(i + 1);
            if (next == QLatin1Char('"')) {
                value += next;
                ++i;
                continue;
            }
            if (next == QLatin1Char('\\')) {
                value += QStringLiteral("\\\\");
                ++i;
                continue;
            }
        }
        value += c;
    }
    return value;
}

QString PartAt(const QStringList& parts, qsizetype index) {
    // Gives an empty string past the end, so short identifiers give empty fields instead of
    // failing.
    return index < parts.size() ? parts.at(index) : QString();
}

int DecimalOrZero(const QString& text) {
    bool ok = false;
    // Empty, non-numeric or out-of-range text gives 0, which is iPort's value for "no number".
    const int number = text.toInt(&ok);
    return ok ? number : 0;
}

// Splits a caption into the port name and the text before the port's group. Windows writes
// the port as "(COMn)"; here it is the device name, "(/dev/ttyACM0)". A device name is looked
// for first, as device texts may well hold a group such as "(Compatible)"; it is the last
// group, since the texts before it are the device's own.
void SplitCaption(const QString& caption, TOrvComInfo& info) {
    bool deviceName = true;
    // Example: "USB Serial Device (/dev/ttyACM0)" gives sPort "/dev/ttyACM0" and PortType "USB
    // Serial Device". The Windows form "USB Serial Port (COM3)" gives sPort "COM3", and mid(3)
    // turns it into iPort 3.
    qsizetype open = caption.lastIndexOf(QLatin1String("(/dev/"));
    if (open < 0) {
        deviceName = false;
        open = caption.indexOf(QLatin1String("(COM"), 0, Qt::CaseInsensitive);
    }
    if (open < 0) {
        // Without a port group, sPort and iPort keep their defaults and the whole caption becomes
        // the type.
        info.PortType = caption.trimmed();
        return;
    }
    // A device name is the caption's last group and may hold ")" itself.
    const qsizetype close = deviceName ? caption.lastIndexOf(QLatin1Char(')'))
                                       : caption.indexOf(QLatin1Char(')'), open);
    // Without a closing parenthesis, the port is everything after the opening one.
    info.sPort = close < 0 ? caption.mid(open + 1) : caption.mid(open + 1, close - open - 1);
    info.PortType = caption.left(open).trimmed();
    info.iPort = deviceName ? TrailingNumber(info.sPort) : DecimalOrZero(info.sPort.mid(3));
}

} // namespace

const QString TOrvUsbDetector::kComInfoQuery = QStringLiteral(
    "SELECT Caption,DeviceID,Manufacturer FROM Win32_PnPEntity WHERE Caption Like \"%(COM%\" ");

TOrvUsbDetector::TOrvUsbDetector(QObject* parent)
    : QObject(parent), FVersion(QStringLiteral("1.7")), FWmiQuery(&WmiQuery) {
    // FMonitor is null where the system has no notices; the detector then works only through
    // explicit calls. The handler runs on this object's thread.
    FMonitor = platform::DeviceMonitor::Start(this, [this](quint32 event, const DevBroadcast& r) {
        try {
            DeviceChange(event, r);
        } catch (const std::exception& e) {
            ShowPlainMessage(QStringLiteral("#error OrvUsbDetector: ") +
                             QString::fromUtf8(e.what()));
        } catch (...) {
            ShowPlainMessage(QStringLiteral("#error OrvUsbDetector: "));
        }
    });
}

TOrvUsbDetector::~TOrvUsbDetector() = default;

void TOrvUsbDetector::SetWmiQuery(WmiQueryFunction query) {
    // An empty function falls back to WmiQuery, so FWmiQuery is never empty when it is called.
    FWmiQuery = query ? std::move(query) : WmiQueryFunction(&WmiQuery);
}

void TOrvUsbDetector::GetAvailableComPorts(QList<TPortItem>& Ports, bool WithNames) {
    // Ports is assigned only after the whole list is built and sorted, so after an exception it
    // keeps its old contents.
    try {
        QList<TPortItem> items;
        for (const TSerialPort& port : ListSerialPorts()) {
            QString text = port.portName;
            if (WithNames) {
                // The kind starts in the eighth column; longer names get one blank.
                text += QString(qMax<qsizetype>(1, 7 - text.size()), QLatin1Char(' '));
                text += port.kind;
            }
            items.append({text, port.portNumber});
        }
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Without numeric mode the comparison goes character by character, so "COM10" sorts before
        // "COM2". stable_sort keeps equal texts in listing order.
        collator.setNumericMode(false);
        std::stable_sort(items.begin(), items.end(), [&](const TPortItem& a, const TPortItem& b) {
            return collator.compare(a.text, b.text) < 0;
        });
        Ports = items;
    } catch (...) {
        ShowPlainMessage(QStringLiteral("#err43 - GetAvailableComPorts Exception"));
    }
}

qint32 TOrvUsbDetector::GetAvailableComPortsEx() {
    // OrvComInfo is cleared first, and again on an exception, so it never mixes a partly read
    // answer with an older one. Ft232RList is not cleared and builds up across calls.
    OrvComInfo.clear();
    try {
        QStringList lines;
        FWmiQuery(kComInfoQuery, lines);
        for (const QString& line : std::as_const(lines))
            ParseComInfoLine(line);
        return static_cast<qint32>(OrvComInfo.size());
    } catch (...) {
        OrvComInfo.clear();
        ShowPlainMessage(QStringLiteral("#error in: GetAvailableComPortsEx()"));
        return 0;
    }
}

// Needs each entity's Caption line before its other lines. Trace:
// "FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000" splits into three pieces. The middle piece holds '+',
// so TakeFtdiIds sets VID "VID_0403", PID "PID_6001" and Serial "A1B2C3". The Manufacturer line
// then names the chip FT232R and records the bridge.
void TOrvUsbDetector::ParseComInfoLine(const QString& line) {
    const QString value = QuotedValue(line);
    // The property is told by the text before its value: a value (a device's own text) that
    // holds a property's name must not open an entry or be taken for another property.
    const QString name = line.left(line.indexOf(QLatin1Char('"')));
    // A line with no quote has a name of the whole line, because left() of a negative length
    // returns the whole string.
    if (name.contains(QLatin1String("Caption"))) {
        TOrvComInfo info;
        SplitCaption(value, info);
        OrvComInfo.append(info);
        return;
    }
    if (OrvComInfo.isEmpty())
        return; // a property before the first caption belongs to no entry
    TOrvComInfo& info = OrvComInfo.last();
    QStringList parts;
    if (name.contains(QLatin1String("DeviceID")) && value.contains(QLatin1String("BTHENUM"))) {
        // The third backslash-separated piece of a Bluetooth identifier becomes the serial. VID
        // and PID stay empty, so NoteChip names no chip for it.
        SplitStr(value, QStringLiteral("\\\\"), parts);
        info.Serial = PartAt(parts, 2);
        info.PortType = QStringLiteral("Bluetooth");
    } else if (name.contains(QLatin1String("DeviceID"))) {
        SplitStr(value, QStringLiteral("\\\\"), parts);
        const QString bus = PartAt(parts, 1);
        if (bus.contains(QLatin1Char('+'))) {
            TakeFtdiIds(bus, info);
        } else {
            // An identifier such as "USB\\VID_1234&PID_5678\\X" gives Serial "VID_1234&PID_5678".
            // It is not split at '&' here, unlike in ParseNewComInfo.
            info.VID.clear();
            info.PID.clear();
            info.Serial = bus;
        }
    } else if (name.contains(QLatin1String("Manufacturer"))) {
        info.Manufacturer = value;
        NoteChip(info);
        NoteFtdiBridge(info);
    }
}

QString TOrvUsbDetector::TakeFtdiIds(const QString& bus, TOrvComInfo& info) {
    // FTDI bus identifier: VID_0403+PID_6001+<serial><interface letter>
    QStringList pieces;
    SplitStr(bus, QStringLiteral("+"), pieces);
    const QString third = PartAt(pieces, 2);
    info.VID = PartAt(pieces, 0);
    info.PID = PartAt(pieces, 1);
    // Drops the trailing interface letter. qMin keeps an empty third piece empty instead of
    // chopping past its start.
    info.Serial = third.chopped(qMin<qsizetype>(1, third.size()));
    return third;
}

void TOrvUsbDetector::NoteChip(TOrvComInfo& info) {
    // The comparison includes the "VID_" and "PID_" prefixes and is case-sensitive. Any other pair
    // leaves Chip as it was, which is empty for a fresh entry.
    if (info.VID == QLatin1String("VID_0403") && info.PID == QLatin1String("PID_6001"))
        info.Chip = QStringLiteral("FT232R");
    else if (info.VID == QLatin1String("VID_0403") && info.PID == QLatin1String("PID_6015"))
        info.Chip = QStringLiteral("FT231X");
}

void TOrvUsbDetector::NoteFtdiBridge(const TOrvComInfo& info) {
    // Bridges are told apart by Serial alone. Ft232Rcount changes only together with the list,
    // here and in DeviceChange.
    if (!info.Chip.isEmpty() &&
        std::none_of(Ft232RList.cbegin(), Ft232RList.cend(),
                     [&](const TFT232RLIST& seen) { return seen.Serial == info.Serial; })) {
        Ft232RList.append(info);
        ++Ft232Rcount;
    }
}

// Example: SplitStr("A&B&", "&") gives ["A", "B", ""]. An empty Source gives [""], so a completed
// split never returns an empty list.
void TOrvUsbDetector::SplitStr(const QString& Source, const QString& Delimiter,
                               QStringList& DelimitedList) {
    try {
        DelimitedList.clear();
        QString rest = Source;
        // Anything after a NUL character is ignored.
        const qsizetype nul = rest.indexOf(QChar(u'\0'));
        if (nul >= 0)
            rest.truncate(nul);
        if (!Delimiter.isEmpty()) {
            qsizetype at;
            while ((at = rest.indexOf(Delimiter)) >= 0) {
                DelimitedList.append(rest.left(at));
                rest.remove(0, at + Delimiter.size());
            }
        }
        DelimitedList.append(rest);
    } catch (...) {
        // After an exception the list may be only partly filled.
        ShowPlainMessage(QStringLiteral("Debug ERR #144"));
    }
}

void TOrvUsbDetector::DeviceChange(quint32 event, const DevBroadcast& record) {
    // inout is 1 for an arrival and 0 for a removal.
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE)
        return;
    const bool arrival = event == DBT_DEVICEARRIVAL;
    const int inout = arrival ? 1 : 0;

    if (record.devicetype == DBT_DEVTYP_PORT) {
        ComPort = record.name;
        // The port's bridge entry is dropped on both arrival and removal. The last entry is moved
        // into its place, so the order is not kept: removing A from [A, B, C] leaves [C, B].
        const auto seen =
            std::find_if(Ft232RList.begin(), Ft232RList.end(),
                         [&](const TFT232RLIST& bridge) { return bridge.sPort == ComPort; });
        if (seen != Ft232RList.end()) {
            // The last entry takes the place of the one that goes.
            *seen = Ft232RList.last();
            Ft232RList.removeLast();
            --Ft232Rcount;
        }
        if (OnComDetect)
            OnComDetect(this, ComPort, inout);
        // Posted only for arrivals, and only while a USB arrival is remembered. The lookup runs
        // after this handler returns.
        if (!FLastArrivalAName.isEmpty() && arrival)
            PostCommand(QStringLiteral("DoNewComInfo:") + ComPort);
    }

    if (record.devicetype == DBT_DEVTYP_VOLUME) {
        int bit = 0;
        // Takes the lowest set bit among the 26 drive bits: a unitmask of 0x4 gives bit 2, which
        // is 'C'. Only one letter is reported even when several bits are set.
        while (bit < 26 && (record.unitmask & (1u << bit)) == 0)
            ++bit;
        const QString volume(QChar(u'A' + bit));
        if (OnVolumeDetect)
            OnVolumeDetect(this, volume, inout);
        if (!FLastArrivalAName.isEmpty())
            PostCommand(QStringLiteral("DoNewVolInfo:") + FLastArrivalAName.first());
    }

    if (record.devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        QString deviceName, vid, pid;
        try {
            QStringList parts;
            // Example: "\\\\?\\USB#VID_1234&PID_5678#SERIAL#{...}" gives the identifier
            // "VID_1234&PID_5678" and the device name "SERIAL". With fewer than two parts, the
            // notice is still recorded and reported with empty texts.
            SplitStr(record.name, QStringLiteral("#"), parts);
            if (parts.size() < 2) {
                ShowPlainMessage(QStringLiteral("Debug error #1"));
            } else {
                const QString identifier = parts.at(1);
                deviceName = parts.size() > 2 ? parts.at(2) : QString();
                QStringList ids;
                SplitStr(identifier, QStringLiteral("&"), ids);
                vid = PartAt(ids, 0);
                pid = PartAt(ids, 1);
            }
        } catch (...) {
            ShowPlainMessage(QStringLiteral("Debug ERR #188"));
        }
        // The substituted name is what gets remembered. A removal builds the same name, so
        // removeOne still finds it. The comparison with FUsbAspIdText is exact and case-sensitive.
        if (vid == QLatin1String("VID_16C0") && pid == QLatin1String("PID_05DC"))
            deviceName = deviceName == FUsbAspIdText ? QStringLiteral("VRD-USBASP")
                                                     : QStringLiteral("USBasp clone");
        // removeOne removes only the first equal name, so two devices with one name count as two
        // entries.
        if (arrival)
            FLastArrivalAName.append(deviceName);
        else
            FLastArrivalAName.removeOne(deviceName);
        if (OnUsbDetect)
            OnUsbDetect(this, deviceName, vid, pid, inout);
    }
}

// The queued call goes through this object's event loop.
void TOrvUsbDetector::PostCommand(const QString& command) {
    // Runs after the notice that posted it, in the order posted.
    QMetaObject::invokeMethod(
        this, [this, command] { RunCommand(command); }, Qt::QueuedConnection);
}

void TOrvUsbDetector::RunCommand(const QString& command) {
    try {
        QStringList parts;
        // Example: "DoNewComInfo:/dev/ttyUSB0" gives the argument "/dev/ttyUSB0". Only the piece
        // after the first colon is passed on, and unknown command names are ignored.
        SplitStr(command, QStringLiteral(":"), parts);
        const QString argument = PartAt(parts, 1);
        if (parts.first() == QLatin1String("DoNewVolInfo"))
            GetNewVolInfo(argument);
        else if (parts.first() == QLatin1String("DoNewComInfo"))
            GetNewComInfo(argument);
    } catch (...) {
        ShowPlainMessage(QStringLiteral("Debug ERR #133"));
    }
}

// Returns true once an FTDI identifier matching name, or an identifier with '&', has filled an
// entry. Entries already appended stay in entries even when parsing stops early.
bool TOrvUsbDetector::ParseNewComInfo(const QStringList& lines, const QString& port,
                                      const QString& name, QList<TOrvComInfo>& entries) {
    bool found = false;
    for (const QString& line : lines) {
        const QString value = QuotedValue(line);
        const QString property = line.left(line.indexOf(QLatin1Char('"')));
        const QString upper = value.toUpper();
        if (property.contains(QLatin1String("Caption"))) {
            // "(COM" stands for the port group, here "(/dev/" as well.
            if (!upper.contains(QLatin1String("(COM")) && !upper.contains(QLatin1String("(/DEV/")))
                continue;
            TOrvComInfo info;
            SplitCaption(value, info);
            // The query's LIKE pattern for "COM3" also matches "(COM30"; this exact comparison
            // stops at such a caption.
            if (info.sPort != port)
                return found; // another port: the entry is dropped
            info.Serial = name;
            entries.append(info);
            continue;
        }
        if (entries.isEmpty())
            continue; // a property before the first entry belongs to none
        TOrvComInfo& info = entries.last();
        QStringList parts;
        if (property.contains(QLatin1String("DeviceID")) &&
            value.contains(QLatin1String("BTHENUM"))) {
            // A Bluetooth identifier is used only when its value mentions COM.
            if (!upper.contains(QLatin1String("COM")))
                continue;
            SplitStr(value, QStringLiteral("\\\\"), parts);
            info.Serial = PartAt(parts, 2);
            info.PortType = QStringLiteral("Bluetooth");
        } else if (property.contains(QLatin1String("DeviceID"))) {
            SplitStr(value, QStringLiteral("\\\\"), parts);
            const QString bus = PartAt(parts, 1);
            if (bus.contains(QLatin1Char('+'))) {
                const QString third = TakeFtdiIds(bus, info);
                // The raw third piece must contain the remembered name, ignoring case. For
                // example, the name "A1B2C3" matches "A1B2C3A".
                if (!third.toUpper().contains(name.toUpper()))
                    return found;
                found = true;
                info.Serial = name;
            } else if (bus.contains(QLatin1Char('&'))) {
                // The identifier is cut at its first '&': "VID_1234&PID_5678" gives VID "VID_1234"
                // and PID "PID_5678". This branch does not check the name.
                const qsizetype amp = bus.indexOf(QLatin1Char('&'));
                info.VID = bus.left(amp);
                info.PID = bus.mid(amp + 1);
                info.Serial = name;
                found = true;
            } else {
                info.VID.clear();
                info.PID.clear();
                info.Serial = bus;
            }
        } else if (property.contains(QLatin1String("Manufacturer"))) {
            info.Manufacturer = value;
            NoteChip(info);
            try {
                NoteFtdiBridge(info);
            } catch (...) {
                ShowPlainMessage(Ft232RList.isEmpty() ? QStringLiteral("aerr01")
                                                      : QStringLiteral("aerr02"));
            }
        }
    }
    return found;
}

void TOrvUsbDetector::GetNewComInfo(const QString& port) {
    try {
        // Works on a copy, so notices handled during the loop do not change it. Names are tried
        // oldest first. Only the first name whose answer parses as found, with a non-empty last
        // serial, raises the event. If no name qualifies, nothing is raised.
        const QStringList names = FLastArrivalAName;
        for (const QString& name : names) {
            const QString query =
                QStringLiteral("SELECT Caption,Description,DeviceID,Manufacturer FROM "
                               "Win32_PnPEntity WHERE Caption Like \"%(") +
                port + QStringLiteral("%\"  or PNPDeviceID Like \"%") + name +
                QStringLiteral("%\"");
            QStringList lines;
            FWmiQuery(query, lines);
            if (lines.isEmpty())
                continue;
            QList<TOrvComInfo> entries;
            if (ParseNewComInfo(lines, port, name, entries) && !entries.isEmpty() &&
                !entries.last().Serial.isEmpty()) {
                if (OnNewComInfo)
                    OnNewComInfo(this, entries, int(entries.size()));
                return;
            }
        }
    } catch (const std::exception& e) {
        ShowPlainMessage(QStringLiteral("#err0041 GetNewComInfo Exception : ") +
                         QString::fromUtf8(e.what()));
    }
}

namespace {

// The objects of a WMI answer: the quoted values of each object's properties by name.
QList<QMap<QString, QString>> Objects(const QStringList& lines) {
    // Lines before the first "instance of" line are ignored. A repeated property keeps its last
    // value. Only quoted text is kept, so a line with no quote maps to an empty string. The
    // doubled backslashes go back into the associator queries as written.
    QList<QMap<QString, QString>> objects;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("instance of"))) {
            objects.append(QMap<QString, QString>());
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (objects.isEmpty() || eq < 0)
            continue;
        objects.last().insert(line.left(eq).trimmed(), QuotedValue(line));
    }
    return objects;
}

qint64 NumberOr(const QString& text, qint64 fallback) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // Empty or non-numeric text gives the fallback; callers pass -1 so "unknown" is distinct from
    // 0 bytes.
    return ok ? n : fallback;
}

} // namespace

void TOrvUsbDetector::GetNewVolInfo(const QString& deviceName) {
    try {
        const QString query =
            QStringLiteral("select Caption,DeviceID  from Win32_diskdrive where (MediaType Like "
                           "\"Removable Media%\" or MediaType Like \"External hard disk%\") and "
                           "PNPDeviceID Like \"%") +
            deviceName + QStringLiteral("%\"");
        QStringList lines;
        FWmiQuery(query, lines);
        // An empty answer raises nothing and leaves FOrvVolInfo as it was. Any other answer
        // replaces FOrvVolInfo and raises the event, even with no volumes.
        if (lines.isEmpty())
            return;
        const qint32 count = CollectVolInfo(lines, deviceName, FOrvVolInfo);
        if (OnNewVolInfo)
            OnNewVolInfo(this, FOrvVolInfo, count);
    } catch (...) {
        ShowPlainMessage(QStringLiteral("Debug Err #166"));
    }
}

qint32 TOrvUsbDetector::CollectVolInfo(const QStringList& driveLines, const QString& deviceName,
                                       QList<TOrvVolInfo>& Volumes) {
    // Asks for the partitions of each drive and the logical disks of each partition. This is one
    // query per drive and one per partition, and each disk found becomes one record.
    Volumes.clear();
    try {
        for (const QMap<QString, QString>& drive : Objects(driveLines)) {
            QString pnp = deviceName;
            if (pnp.isEmpty()) {
                QStringList parts;
                SplitStr(drive.value(QStringLiteral("PNPDeviceID")), QStringLiteral("\\\\"), parts);
                // Example: the PNPDeviceID "USBSTOR\\DISK&VEN_X\\ABC123&0" has the third piece
                // "ABC123&0", which gives "ABC123".
                pnp = PartAt(parts, 2).section(QLatin1Char('&'), 0, 0);
            }
            QStringList partitionLines;
            FWmiQuery(QStringLiteral("ASSOCIATORS OF {Win32_DiskDrive.DeviceID=\"") +
                          drive.value(QStringLiteral("DeviceID")) + QStringLiteral("\"} ") +
                          QStringLiteral("WHERE AssocClass = Win32_DiskDriveToDiskPartition "),
                      partitionLines);
            for (const QMap<QString, QString>& partition : Objects(partitionLines)) {
                QStringList diskLines;
                FWmiQuery(QStringLiteral("ASSOCIATORS OF {Win32_DiskPartition.DeviceID=\"") +
                              partition.value(QStringLiteral("DeviceID")) + QStringLiteral("\"} ") +
                              QStringLiteral("WHERE AssocClass = Win32_LogicalDiskToPartition "),
                          diskLines);
                for (const QMap<QString, QString>& disk : Objects(diskLines)) {
                    TOrvVolInfo v;
                    v.DeviceID = disk.value(QStringLiteral("DeviceID"));
                    v.FileSystem = disk.value(QStringLiteral("FileSystem"));
                    v.FreeSpace = NumberOr(disk.value(QStringLiteral("FreeSpace")), -1);
                    v.Size = NumberOr(disk.value(QStringLiteral("Size")), -1);
                    v.VolName = disk.value(QStringLiteral("VolumeName"));
                    v.VolSerial = disk.value(QStringLiteral("VolumeSerialNumber"));
                    v.FulName = drive.value(QStringLiteral("Caption"));
                    v.PNPDeviceID = pnp;
                    Volumes.append(v);
                }
            }
        }
    } catch (...) {
        ShowPlainMessage(QStringLiteral("Debug ERR #177"));
    }
    // After an exception, the records appended before it stay and are counted.
    return qint32(Volumes.size());
}

qint32 TOrvUsbDetector::GetAvailableVolumens() {
    try {
        const QString query = QStringLiteral(
            "select Caption,PNPDeviceID,DeviceID  from Win32_diskdrive where (MediaType Like "
            "\"Removable Media%\" or MediaType Like \"External hard disk%\") ");
        QStringList lines;
        FWmiQuery(query, lines);
        // FdiskCounter keeps the count of the last full scan.
        FdiskCounter = CollectVolInfo(lines, QString(), OrvAllVolInfo);
        return FdiskCounter;
    } catch (...) {
        ShowPlainMessage(QStringLiteral("Debug ERR #155"));
        return 0;
    }
}

void TOrvUsbDetector::CheckUSBasp() {
    try {
        QStringList lines;
        FWmiQuery(QStringLiteral("SELECT *  FROM Win32_PnPEntity WHERE Caption Like \"%USBASP%\""),
                  lines);
        // The whole answer is joined and upper-cased, so the ID text may appear in any property
        // and in any case. A match raises an arrival with the fixed VID and PID. Exceptions here
        // are ignored without a message.
        const QString text = lines.join(QLatin1Char('\n')).toUpper();
        if (text.contains(QLatin1String("USBASP")) && OnUsbDetect)
            OnUsbDetect(this,
                        text.contains(FUsbAspIdText.toUpper()) ? QStringLiteral("VRD-USBASP")
                                                               : QStringLiteral("USBasp clone"),
                        QStringLiteral("VID_16C0"), QStringLiteral("PID_05DC"), 1);
    } catch (...) {
    }
}

} // namespace tw

#include "orv_usb_detector.h"

#include "MessageBox.h"
#include "OrvWmiU.h"
#include "SerialPorts.h"

#include <QCollator>
#include <QCoreApplication>
#include <algorithm>

namespace tw {
namespace {

// The detector reports its own failures in plain boxes with short coded texts.
void ShowPlainMessage(const QString& text) {
    ShowMessageBox(text, QCoreApplication::applicationName(), MB_OK);
}

// The text between a line's first double quote and the quote that closes it. An object's text
// writes a quote inside a value as \" (a port name may hold one); backslashes stay doubled
// as written, since the identifiers are split at them.
QString QuotedValue(const QString& line) {
    const qsizetype first = line.indexOf(QLatin1Char('"'));
    if (first < 0)
        return {};
    QString value;
    for (qsizetype i = first + 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"'))
            break;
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
    return index < parts.size() ? parts.at(index) : QString();
}

int DecimalOrZero(const QString& text) {
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? number : 0;
}

int TrailingNumber(const QString& name) {
    qsizetype start = name.size();
    while (start > 0 && name.at(start - 1).isDigit())
        --start;
    return DecimalOrZero(name.mid(start));
}

// Splits a caption into the port name and the text before the port's group. Windows writes
// the port as "(COMn)"; here it is the device name, "(/dev/ttyACM0)". A device name is looked
// for first, as device texts may well hold a group such as "(Compatible)"; it is the last
// group, since the texts before it are the device's own.
void SplitCaption(const QString& caption, TOrvComInfo& info) {
    bool deviceName = true;
    qsizetype open = caption.lastIndexOf(QLatin1String("(/dev/"));
    if (open < 0) {
        deviceName = false;
        open = caption.indexOf(QLatin1String("(COM"), 0, Qt::CaseInsensitive);
    }
    if (open < 0) {
        info.PortType = caption.trimmed();
        return;
    }
    // A device name is the caption's last group and may hold ")" itself.
    const qsizetype close = deviceName ? caption.lastIndexOf(QLatin1Char(')'))
                                       : caption.indexOf(QLatin1Char(')'), open);
    info.sPort = close < 0 ? caption.mid(open + 1) : caption.mid(open + 1, close - open - 1);
    info.PortType = caption.left(open).trimmed();
    info.iPort = deviceName ? TrailingNumber(info.sPort) : DecimalOrZero(info.sPort.mid(3));
}

} // namespace

const QString TOrvUsbDetector::kComInfoQuery = QStringLiteral(
    "SELECT Caption,DeviceID,Manufacturer FROM Win32_PnPEntity WHERE Caption Like \"%(COM%\" ");

TOrvUsbDetector::TOrvUsbDetector(QObject* parent)
    : QObject(parent), FVersion(QStringLiteral("1.7")), FWmiQuery(&WmiQuery) {}

TOrvUsbDetector::~TOrvUsbDetector() = default;

void TOrvUsbDetector::SetWmiQuery(WmiQueryFunction query) {
    FWmiQuery = query ? std::move(query) : WmiQueryFunction(&WmiQuery);
}

void TOrvUsbDetector::GetAvailableComPorts(QList<TPortItem>& Ports, bool WithNames) {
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

void TOrvUsbDetector::ParseComInfoLine(const QString& line) {
    const QString value = QuotedValue(line);
    // The property is told by the text before its value: a value (a device's own text) that
    // holds a property's name must not open an entry or be taken for another property.
    const QString name = line.left(line.indexOf(QLatin1Char('"')));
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
        SplitStr(value, QStringLiteral("\\\\"), parts);
        info.Serial = PartAt(parts, 2);
        info.PortType = QStringLiteral("Bluetooth");
    } else if (name.contains(QLatin1String("DeviceID"))) {
        SplitStr(value, QStringLiteral("\\\\"), parts);
        const QString bus = PartAt(parts, 1);
        if (bus.contains(QLatin1Char('+'))) {
            // FTDI bus identifier: VID_0403+PID_6001+<serial><interface letter>
            QStringList pieces;
            SplitStr(bus, QStringLiteral("+"), pieces);
            info.VID = PartAt(pieces, 0);
            info.PID = PartAt(pieces, 1);
            info.Serial = PartAt(pieces, 2).chopped(qMin<qsizetype>(1, PartAt(pieces, 2).size()));
        } else {
            info.VID.clear();
            info.PID.clear();
            info.Serial = bus;
        }
    } else if (name.contains(QLatin1String("Manufacturer"))) {
        info.Manufacturer = value;
        if (info.VID == QLatin1String("VID_0403") && info.PID == QLatin1String("PID_6001"))
            info.Chip = QStringLiteral("FT232R");
        else if (info.VID == QLatin1String("VID_0403") && info.PID == QLatin1String("PID_6015"))
            info.Chip = QStringLiteral("FT231X");
        if (!info.Chip.isEmpty() &&
            std::none_of(Ft232RList.cbegin(), Ft232RList.cend(),
                         [&](const TFT232RLIST& seen) { return seen.Serial == info.Serial; })) {
            Ft232RList.append(info);
            ++Ft232Rcount;
        }
    }
}

void TOrvUsbDetector::SplitStr(const QString& Source, const QString& Delimiter,
                               QStringList& DelimitedList) {
    try {
        DelimitedList.clear();
        QString rest = Source;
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
        ShowPlainMessage(QStringLiteral("Debug ERR #144"));
    }
}

} // namespace tw

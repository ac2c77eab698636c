/*
 * Walks the sysfs USB devices and keeps those with an ST-Link vendor and product pair. For each it
 * builds a probe from its serial in the programmers' form, its product text and its bus name. When
 * a labelled drive's block device sits below the probe's device folder, that drive's label becomes
 * the board. Drive labels are read at most once per listing, and only once a probe is found.
 * ChooseProbe then picks among the listed probes by the kept serial.
 */
#include "StLinkProbes.h"

#include "SysfsRoot.h"
#include "UsbIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace tw {

namespace {

bool IsLetterOrDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// udev writes a label's characters that are not safe in a file name as "\xNN".
QString UnescapedLabel(const QString& name) {
    // Matches a backslash, "x" and two hex digits; each match becomes that one byte, so
    // "NODE\x20F446RE" gives "NODE F446RE". All bytes are decoded as UTF-8 together, so escaped
    // multi-byte characters combine.
    static const QRegularExpression escape(QStringLiteral("\\\\x([0-9A-Fa-f]{2})"));
    QByteArray bytes;
    qsizetype at = 0;
    for (auto it = escape.globalMatch(name); it.hasNext();) {
        const auto m = it.next();
        bytes += name.mid(at, m.capturedStart() - at).toUtf8();
        bytes += char(m.captured(1).toInt(nullptr, 16));
        at = m.capturedEnd();
    }
    bytes += name.mid(at).toUtf8();
    return QString::fromUtf8(bytes);
}

// Drive labels by the block device they name: "sdb" -> "NODE_F446RE".
QList<QPair<QString, QString>> DriveLabels(const QString& devDir) {
    QList<QPair<QString, QString>> labels;
    const QDir byLabel(devDir + QStringLiteral("/disk/by-label"));
    // Sorted by name, so when several labels sit below one probe the first in name order becomes
    // its board.
    for (const QString& name :
         byLabel.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QFileInfo link(byLabel.filePath(name));
        if (link.isSymLink())
            labels.append({QFileInfo(link.symLinkTarget()).fileName(), UnescapedLabel(name)});
    }
    return labels;
}

} // namespace

QString StLinkProbe::Label() const {
    QStringList parts;
    // With no product text and no board the label is "ST-Link, SN " and the serial.
    parts << (product.isEmpty() ? QStringLiteral("ST-Link") : product);
    if (!board.isEmpty())
        parts << board;
    parts << QStringLiteral("SN ") + serial;
    return parts.join(QStringLiteral(", "));
}

QString ProbeSerialText(const QString& usbSerial) {
    // "0030001755535009" comes back unchanged; an empty serial also passes and stays empty.
    if (std::all_of(usbSerial.cbegin(), usbSerial.cend(), IsLetterOrDigit))
        return usbSerial;
    // A character above U+00FF can't be one byte, so such text is kept as it is.
    if (std::any_of(usbSerial.cbegin(), usbSerial.cend(),
                    [](QChar c) { return c.unicode() > 0xFF; }))
        return usbSerial;
    QString hex;
    for (const QChar c : usbSerial)
        hex += QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    return hex;
}

QList<StLinkProbe> ListStLinkProbes(const SysfsTree& tree, const QString& devDir) {
    QList<StLinkProbe> probes;
    const QString root = tree.Root();
    const QString devices = root + QStringLiteral("/bus/usb/devices");
    QList<QPair<QString, QString>> labels;
    bool labelsRead = false;
    for (const QString& name : tree.Entries(devices)) {
        if (name.contains(QLatin1Char(':')) || name.startsWith(QLatin1String("usb")))
            continue; // interfaces, root hubs
        // Resolved so it can be compared by prefix with the resolved block-device folders.
        const QString dir = tree.CanonicalPath(devices + QLatin1Char('/') + name);
        if (dir.isEmpty() || !IsStLinkUsbId(tree.Attribute(dir, QStringLiteral("idVendor")),
                                            tree.Attribute(dir, QStringLiteral("idProduct"))))
            continue;
        StLinkProbe probe;
        probe.serial = ProbeSerialText(tree.Attribute(dir, QStringLiteral("serial")));
        probe.product = tree.Attribute(dir, QStringLiteral("product")).simplified();
        probe.busPath = name;
        if (!labelsRead) {
            labels = DriveLabels(devDir);
            labelsRead = true;
        }
        for (const auto& [block, label] : labels) {
            const QString blockDir =
                tree.CanonicalPath(root + QStringLiteral("/class/block/") + block);
            // The trailing slash keeps "1-2" from matching a drive under "1-20".
            if (blockDir.startsWith(dir + QLatin1Char('/'))) {
                probe.board = label;
                break;
            }
        }
        probes.append(probe);
    }
    return probes;
}

QList<StLinkProbe> ListStLinkProbes() {
    return ListStLinkProbes(DiskSysfsTree(), QStringLiteral("/dev"));
}

ProbeChoice ChooseProbe(const QList<StLinkProbe>& connected, const QString& chosenBefore) {
    if (connected.isEmpty())
        return {};
    // Matched ignoring case, but the probe's own spelling of the serial is returned.
    if (!chosenBefore.isEmpty())
        for (const StLinkProbe& p : connected)
            if (p.serial.compare(chosenBefore, Qt::CaseInsensitive) == 0)
                return {ProbeChoice::Kind::Use, p.serial, connected};
    if (connected.size() == 1)
        return {ProbeChoice::Kind::Use, connected.first().serial, connected};
    return {ProbeChoice::Kind::Ask, {}, connected};
}

} // namespace tw

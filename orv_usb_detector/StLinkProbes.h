#pragma once
// The ST-Link probes connected now, each with the serial number the programmers name it by,
// and the rule that picks the probe the chip work goes through when several are connected.

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tw {

class SysfsTree;

struct StLinkProbe {
    // As the vendor's programmer and stlink-tools name the probe ("sn=", "--serial"): the
    // USB serial number; an old ST-Link/V2 reports its serial number as 12 bytes, which are
    // given as 24 hexadecimal digits.
    QString serial;
    QString product; // the USB product text: "STM32 STLink", "STLINK-V3"
    // The board the probe sits on, when known: the label of the probe's USB drive
    // ("NODE_F446RE" on a Nucleo board); empty otherwise.
    QString board;
    QString busPath; // the place on the bus, "1-2.3"

    // One line for a list to choose from: "STLINK-V3, NODE_F446RE, SN 0030001755535009".
    QString Label() const;

    bool operator==(const StLinkProbe&) const = default;
};

// Every ST-Link (ST's vendor ID and a probe's product ID) of the device tree, in the order of
// the bus. `devDir` holds the system's device names: the drive labels are read from
// <devDir>/disk/by-label.
QList<StLinkProbe> ListStLinkProbes(const SysfsTree& tree, const QString& devDir);
// The same on this machine: the device tree below SysfsRoot() and /dev.
QList<StLinkProbe> ListStLinkProbes();

// Which probe the chip work goes through. The one chosen last (its serial number, kept in the
// options) when it is connected; the only one when one is connected; otherwise, with several
// connected, the user is asked to choose from `probes`.
struct ProbeChoice {
    enum class Kind {
        NoProbe, // none connected: the programmer says so itself
        Use,     // `serial` names the probe; every command carries it
        Ask,     // several connected, none chosen before: ask, then keep the answer
    };
    Kind kind = Kind::NoProbe;
    QString serial;
    QList<StLinkProbe> probes;
};
ProbeChoice ChooseProbe(const QList<StLinkProbe>& connected, const QString& chosenBefore);

// The serial number as the programmers give it for the text the USB device tree holds:
// unchanged when it is letters and digits; 24 hexadecimal digits for a 12-byte serial
// number (each byte one character below U+0100, as the kernel writes an ST-Link/V2's).
QString ProbeSerialText(const QString& usbSerial);

} // namespace tw

#pragma once
// The device-change notices the USB detector handles, in the shape of the platform's
// broadcast records: a serial port, a disk volume or a USB device interface that arrived or
// was removed.

#include <QString>
#include <QtGlobal>

namespace tw {

// The event of a device-change notice.
inline constexpr quint32 DBT_DEVICEARRIVAL = 0x8000;
inline constexpr quint32 DBT_DEVICEREMOVECOMPLETE = 0x8004;

// The record's device type.
inline constexpr quint32 DBT_DEVTYP_VOLUME = 2;
inline constexpr quint32 DBT_DEVTYP_PORT = 3;
inline constexpr quint32 DBT_DEVTYP_DEVICEINTERFACE = 5;

// The interface class of USB devices, the last part of a device-interface path.
inline const QString kUsbDeviceInterfaceClass =
    QStringLiteral("{a5dcbf10-6530-11d2-901f-00c04fb951ed}");

struct DevBroadcast {
    quint32 devicetype = 0;
    // A port record: the port's name ("/dev/ttyACM0"). A device-interface record: the device
    // path, \\?\USB#VID_0483&PID_374B#<serial>#{a5dcbf10-6530-11d2-901f-00c04fb951ed}.
    QString name;
    // A volume record: one bit per drive letter, bit 0 for A.
    quint32 unitmask = 0;

    bool operator==(const DevBroadcast&) const = default;
};

} // namespace tw

#pragma once
// Turning the system's device events into the detector's device-change notices.

#include "DeviceBroadcast.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <optional>

namespace tw {

// One device event as udev reports it.
struct DeviceEvent {
    QString action;    // "add", "remove", "change", "bind", ...
    QString subsystem; // "usb", "tty", "block", ...
    QString devtype;   // "usb_device", "usb_interface", "partition", "disk", ...
    QString devpath;   // the device's place in sysfs, "/devices/pci0000:00/.../1-2"
    QString devname;   // the device node, "/dev/ttyACM0"; empty when it has none
    QMap<QString, QString>
        properties; // every property of the event (PRODUCT, ID_SERIAL_SHORT, ...)
};

// A notice: the event (DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE) and its record.
struct DeviceNotice {
    quint32 event = 0;
    DevBroadcast record;

    bool operator==(const DeviceNotice&) const = default;
};

class DeviceEventTranslator {
public:
    // The notice an event stands for: a serial port, a volume of a removable disk, or a USB
    // device (as its device interface). Nothing for other events, or for the removal of a
    // volume whose arrival was not seen. Reads sysfs (under SysfsRoot) on arrivals.
    std::optional<DeviceNotice> Translate(const DeviceEvent& event);

private:
    // The record given when a device arrived, by its sysfs place: its removal gets the same
    // record, whatever can still be read about it then.
    QHash<QString, DevBroadcast> mArrived;
};

// The device-interface path of a USB device, \\?\USB#VID_0483&PID_374B#<instance>#{...}.
QString UsbDeviceInterfacePath(const QString& vid, const QString& pid, const QString& instance);

} // namespace tw

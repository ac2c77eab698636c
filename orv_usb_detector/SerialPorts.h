#pragma once
// The serial ports the system knows, each with the description the system's device manager
// would give it. One implementation per platform (platform/SerialPorts_<os>.cpp).

#include <QList>
#include <QString>

namespace tw {

struct TSerialPort {
    QString portName;   // the name a program opens, e.g. /dev/ttyACM0
    int portNumber = 0; // the number at the end of the port name (0 when there is none)
    QString kind;       // "Serial com port", "Virtual com port", "Bluetooth com port" or the driver
    // The port's Plug-and-Play description, as the device manager shows it.
    QString description;  // e.g. "STMicroelectronics STM32 STLink"
    QString caption;      // the description followed by the port: "... (/dev/ttyACM0)"
    QString deviceId;     // e.g. USB\VID_0483&PID_374B\066DFF485550755187121723
    QString manufacturer; // e.g. STMicroelectronics
};

class SysfsTree;

// All serial ports, in the order the system lists them (not sorted).
QList<TSerialPort> ListSerialPorts();
// The same, read from the given device tree (Linux).
QList<TSerialPort> ListSerialPorts(const SysfsTree& tree);

} // namespace tw

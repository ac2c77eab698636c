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

// All serial ports, in the order the system lists them (not sorted). While a
// SerialPortsSnapshot lives on this thread, the list it took.
QList<TSerialPort> ListSerialPorts();

// Start-up asks for the ports through several ways (the port list, the port descriptions):
// while one of these lives, the system is asked once and every caller gets that answer.
class SerialPortsSnapshot {
public:
    SerialPortsSnapshot();
    ~SerialPortsSnapshot();
    SerialPortsSnapshot(const SerialPortsSnapshot&) = delete;
    SerialPortsSnapshot& operator=(const SerialPortsSnapshot&) = delete;

private:
    QList<TSerialPort> ports_;
    const SerialPortsSnapshot* outer_;
    friend QList<TSerialPort> ListSerialPorts();
};
// The ports as the system lists them now, snapshot or not (one implementation per platform).
QList<TSerialPort> ReadSerialPorts();
// The same, read from the given device tree (Linux).
QList<TSerialPort> ListSerialPorts(const SysfsTree& tree);

} // namespace tw

#pragma once
// Small fake sysfs trees for tests, laid out as the kernel lays out the real one: the tty
// class entries and the USB bus's device list are symbolic links into /devices, each port's
// "device" link points at its parent device, drivers and subsystems are links into /bus. Point the
// program at such a tree with the environment variable TARNWICK_SYSFS_ROOT, or build it in a
// MemorySysfs and hand that to the reader.

#include "MemorySysfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtTest/QTest>

namespace tw::test {

class FakeSysfs {
public:
    explicit FakeSysfs(const QString& root) : root_(QDir::cleanPath(root)) {}
    explicit FakeSysfs(MemorySysfs& memory) : root_(memory.Root()), memory_(&memory) {}

    const QString& root() const { return root_; }

    // A USB device below the first root hub, e.g. busPath "1-2" or "1-2.3".
    struct UsbDevice {
        QString busPath;
        QString vid; // 4 hex digits as sysfs writes them, lower case
        QString pid;
        QString serial; // empty: the device has no serial number
        QString manufacturer;
        QString product;
    };

    // Creates the USB device folder with its attributes and returns its path inside the tree.
    QString AddUsbDevice(const UsbDevice& usb) {
        const QString dir = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/") + usb.busPath;
        WriteAttribute(dir, QStringLiteral("idVendor"), usb.vid);
        WriteAttribute(dir, QStringLiteral("idProduct"), usb.pid);
        if (!usb.serial.isEmpty())
            WriteAttribute(dir, QStringLiteral("serial"), usb.serial);
        if (!usb.manufacturer.isEmpty())
            WriteAttribute(dir, QStringLiteral("manufacturer"), usb.manufacturer);
        if (!usb.product.isEmpty())
            WriteAttribute(dir, QStringLiteral("product"), usb.product);
        Link(dir + QStringLiteral("/subsystem"), QStringLiteral("bus/usb"));
        Link(QStringLiteral("bus/usb/devices/") + usb.busPath, dir);
        return dir;
    }

    // An interface folder of a USB device, bound to a USB driver.
    QString AddUsbInterface(const QString& usbDir, int number, const QString& driver) {
        const QString busPath = QFileInfo(usbDir).fileName();
        const QString dir = usbDir + QStringLiteral("/%1:1.%2").arg(busPath).arg(number);
        WriteAttribute(dir, QStringLiteral("bInterfaceNumber"),
                       QStringLiteral("%1").arg(number, 2, 16, QLatin1Char('0')));
        Link(dir + QStringLiteral("/driver"), QStringLiteral("bus/usb/drivers/") + driver);
        Link(dir + QStringLiteral("/subsystem"), QStringLiteral("bus/usb"));
        Link(QStringLiteral("bus/usb/devices/") + QFileInfo(dir).fileName(), dir);
        return dir;
    }

    // A CDC ACM port (ttyACMn) on an interface: .../<interface>/tty/<name>.
    void AddAcmPort(const QString& interfaceDir, const QString& name) {
        AddTty(interfaceDir + QStringLiteral("/tty/") + name, interfaceDir);
    }

    // A usb-serial port (ttyUSBn) on an interface: .../<interface>/<name>/tty/<name>, the
    // middle folder being the usb-serial port device bound to the converter's driver.
    void AddUsbSerialPort(const QString& interfaceDir, const QString& name, const QString& driver) {
        const QString portDevice = interfaceDir + QLatin1Char('/') + name;
        Link(portDevice + QStringLiteral("/driver"),
             QStringLiteral("bus/usb-serial/drivers/") + driver);
        Link(portDevice + QStringLiteral("/subsystem"), QStringLiteral("bus/usb-serial"));
        AddTty(portDevice + QStringLiteral("/tty/") + name, portDevice);
    }

    // A legacy 8250 port. With a UART (type 4, 16550A) it hangs below a PNP device bound to
    // the "serial" driver; without one (type 0) below the serial8250 platform device.
    void AddLegacyPort(const QString& name, bool withUart) {
        const QString parent = withUart ? QStringLiteral("devices/pnp0/00:0%1").arg(name.back())
                                        : QStringLiteral("devices/platform/serial8250");
        Link(parent + QStringLiteral("/driver"),
             withUart ? QStringLiteral("bus/pnp/drivers/serial")
                      : QStringLiteral("bus/platform/drivers/serial8250"));
        const QString ttyDir = parent + QStringLiteral("/tty/") + name;
        AddTty(ttyDir, parent);
        WriteAttribute(ttyDir, QStringLiteral("type"),
                       withUart ? QStringLiteral("4") : QStringLiteral("0"));
    }

    // A legacy 8250 port as kernels from 6.5 on lay it out: below a serial-base "port"
    // device of the serial8250 controller.
    void AddSerialBasePort(const QString& name, bool withUart) {
        const QString controller = QStringLiteral("devices/platform/serial8250/serial8250:0");
        Link(controller + QStringLiteral("/driver"),
             QStringLiteral("bus/serial-base/drivers/ctrl"));
        const QString port = controller + QStringLiteral("/serial8250:0.") + name.back();
        Link(port + QStringLiteral("/driver"), QStringLiteral("bus/serial-base/drivers/port"));
        const QString ttyDir = port + QStringLiteral("/tty/") + name;
        AddTty(ttyDir, port);
        WriteAttribute(ttyDir, QStringLiteral("type"),
                       withUart ? QStringLiteral("4") : QStringLiteral("0"));
    }

    // A Bluetooth serial link bound to a remote address, below the adapter hci0 of a USB
    // Bluetooth dongle.
    void AddRfcommPort(const QString& name, const QString& address) {
        const QString dongle =
            AddUsbDevice({QStringLiteral("1-7"), QStringLiteral("8087"), QStringLiteral("0aaa"),
                          QString(), QString(), QString()});
        const QString hci =
            AddUsbInterface(dongle, 0, QStringLiteral("btusb")) + QStringLiteral("/bluetooth/hci0");
        Link(hci + QStringLiteral("/subsystem"), QStringLiteral("class/bluetooth"));
        const QString ttyDir = hci + QLatin1Char('/') + name;
        AddTty(ttyDir, hci);
        WriteAttribute(ttyDir, QStringLiteral("address"), address);
        WriteAttribute(ttyDir, QStringLiteral("channel"), QStringLiteral("1"));
    }

    // A virtual terminal: in the tty class, but without a device link.
    void AddVirtualTty(const QString& name) {
        const QString ttyDir = QStringLiteral("devices/virtual/tty/") + name;
        MakeDir(ttyDir);
        Link(QStringLiteral("class/tty/") + name, ttyDir);
    }

    // A port with a device link, for names and drivers of the test's choice.
    void AddPlatformPort(const QString& name, const QString& driver, bool serialCore) {
        const QString parent = QStringLiteral("devices/platform/") + driver + QStringLiteral(".0");
        Link(parent + QStringLiteral("/driver"), QStringLiteral("bus/platform/drivers/") + driver);
        const QString ttyDir = parent + QStringLiteral("/tty/") + name;
        AddTty(ttyDir, parent);
        if (serialCore)
            WriteAttribute(ttyDir, QStringLiteral("type"), QStringLiteral("1"));
    }

    void WriteAttribute(const QString& dir, const QString& name, const QString& value) {
        if (memory_)
            return memory_->WriteFile(Path(dir + QLatin1Char('/') + name), value.toUtf8() + '\n');
        MakeDir(dir);
        QFile file(Path(dir + QLatin1Char('/') + name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.fileName()));
        file.write(value.toUtf8() + '\n');
    }

    // A relative symbolic link at `at` pointing at `target` (both inside the tree); a link
    // that is already there (a driver shared by two devices) stays.
    void Link(const QString& at, const QString& target) {
        const QString linkPath = Path(at);
        if (memory_ ? memory_->IsLink(linkPath) : QFileInfo(linkPath).isSymLink())
            return;
        MakeDir(QFileInfo(at).path());
        MakeDir(target);
        const QString relative = QDir(QFileInfo(linkPath).path()).relativeFilePath(Path(target));
        if (memory_)
            return memory_->MakeLink(linkPath, relative);
        QVERIFY2(QFile::link(relative, linkPath), qPrintable(linkPath));
    }

    QString Path(const QString& inside) const { return root_ + QLatin1Char('/') + inside; }

private:
    void MakeDir(const QString& inside) {
        if (memory_)
            memory_->MakeDir(Path(inside));
        else
            QVERIFY(QDir().mkpath(Path(inside)));
    }

    // A tty class device at ttyDir whose parent device is parentDir, with its class link.
    void AddTty(const QString& ttyDir, const QString& parentDir) {
        WriteAttribute(ttyDir, QStringLiteral("dev"), QStringLiteral("166:0"));
        Link(ttyDir + QStringLiteral("/device"), parentDir);
        Link(ttyDir + QStringLiteral("/subsystem"), QStringLiteral("class/tty"));
        Link(QStringLiteral("class/tty/") + QFileInfo(ttyDir).fileName(), ttyDir);
    }

    QString root_;
    MemorySysfs* memory_ = nullptr;
};

// The serial number the ST-Link of BuildStLinkAndFtdi reports, and the FTDI bridge's.
inline const QString kFakeStLinkSerial = QStringLiteral("066DFF485550755187121723");
inline const QString kFakeFtdiSerial = QStringLiteral("A10KZP1Q");

// A machine with an ST-Link V2-1 (its virtual COM port /dev/ttyACM0) and an FTDI FT232R
// bridge (/dev/ttyUSB0), under the folder root.
inline void BuildStLinkAndFtdi(FakeSysfs& sys) {
    const QString stlink = sys.AddUsbDevice(
        {QStringLiteral("1-2"), QStringLiteral("0483"), QStringLiteral("374b"), kFakeStLinkSerial,
         QStringLiteral("STMicroelectronics"), QStringLiteral("STM32 STLink")});
    sys.AddUsbInterface(stlink, 0, QStringLiteral("usb-storage"));
    sys.AddAcmPort(sys.AddUsbInterface(stlink, 2, QStringLiteral("cdc_acm")),
                   QStringLiteral("ttyACM0"));
    const QString ftdi = sys.AddUsbDevice(
        {QStringLiteral("1-3"), QStringLiteral("0403"), QStringLiteral("6001"), kFakeFtdiSerial,
         QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART")});
    sys.AddUsbSerialPort(sys.AddUsbInterface(ftdi, 0, QStringLiteral("ftdi_sio")),
                         QStringLiteral("ttyUSB0"), QStringLiteral("ftdi_sio"));
}

inline void BuildStLinkAndFtdi(const QString& root) {
    FakeSysfs sys(root);
    BuildStLinkAndFtdi(sys);
}

} // namespace tw::test

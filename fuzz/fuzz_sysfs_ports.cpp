// The serial-port reader over a sysfs tree made from the input: ports of every kind the
// reader knows, with names, drivers and USB texts taken from the input. Each port found is
// named "/dev/<its tty name>". The tree is held in memory (it reads as the same tree on
// disk would; the sysfs port tests check that), so no input costs file system work.
#include "FakeSysfs.h"
#include "FuzzInput.h"
#include "MemorySysfs.h"
#include "SerialPorts.h"

namespace {

// A name the kernel could give: no "/" and not "." or "..", at most 32 characters.
QString NodeName(const QString& text, const QString& fallback) {
    QString name = text.left(32);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.remove(QChar(0));
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ? fallback
                                                                                       : name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw::test::MemorySysfs tree;
    tw::test::FakeSysfs sysfs(tree);
    tw::fuzz::Pieces pieces(data, size);
    for (int i = 0; i < 4 && !pieces.AtEnd(); ++i) {
        const QByteArray kind = pieces.Next();
        const QString name = NodeName(pieces.NextText(), QStringLiteral("ttyX%1").arg(i));
        switch (kind.isEmpty() ? 0 : kind.at(0) % 4) {
        case 0: {
            const QString usb = sysfs.AddUsbDevice(
                {QStringLiteral("1-%1").arg(i + 1), pieces.NextText(), pieces.NextText(),
                 pieces.NextText(), pieces.NextText(), pieces.NextText()});
            sysfs.AddAcmPort(sysfs.AddUsbInterface(usb, 0, QStringLiteral("cdc_acm")), name);
            break;
        }
        case 1: {
            const QString usb = sysfs.AddUsbDevice(
                {QStringLiteral("1-%1").arg(i + 1), QStringLiteral("0403"), QStringLiteral("6001"),
                 pieces.NextText(), pieces.NextText(), pieces.NextText()});
            sysfs.AddUsbSerialPort(sysfs.AddUsbInterface(usb, 0, QStringLiteral("ftdi_sio")), name,
                                   NodeName(pieces.NextText(), QStringLiteral("ftdi_sio")));
            break;
        }
        case 2:
            sysfs.AddPlatformPort(name, NodeName(pieces.NextText(), QStringLiteral("drv")),
                                  kind.size() > 1);
            break;
        default:
            sysfs.AddVirtualTty(name);
            break;
        }
    }
    for (const tw::TSerialPort& port : tw::ListSerialPorts(tree)) {
        if (!port.portName.startsWith(QLatin1String("/dev/")))
            tw::fuzz::Fail("port name outside /dev", port.portName);
    }
    return 0;
}

/*
 * Builds the vendor programmer's argument lists and picks the programmer binary that runs them.
 * Each builder starts from a connection part and then appends its operation. SwdConnect makes the
 * ST-Link part, and Connect chooses between that and the UART port. Fixed option texts go through
 * Options, while paths, ports, serials and addresses are each appended whole as one list entry.
 * ChooseProgrammer looks only at the filesystem and an earlier tool search's result.
 */
#include "CliContract.h"

#include "FirmwareImage.h"
#include "ToolDiscovery.h"

#include <QFileInfo>

namespace tw {

namespace {

// Splits a fixed option text at its spaces; runs of spaces give no empty arguments.
QStringList Options(const char* text) {
    // SkipEmptyParts drops the padding and doubled spaces, so " -hardRst  --start " gives exactly
    // "-hardRst" and "--start".
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// "-c port=swd", and the probe's serial number when one is chosen.
QStringList SwdConnect(const QString& probeSerial) {
    QStringList args = Options(" -c port=swd ");
    // The serial follows "port=swd" as its own entry, inside the -c parameters.
    if (!probeSerial.isEmpty())
        args << QStringLiteral("sn=") + probeSerial;
    return args;
}

// The connection over the chosen transport: "-c port=<port>" for the UART bootloader.
QStringList Connect(Transport transport, const QString& port, const QString& probeSerial) {
    // Over UART the probe serial is not used, and the whole port text becomes one "port=" entry.
    if (transport == Transport::UART)
        return {QStringLiteral("-c"), QStringLiteral("port=") + port};
    return SwdConnect(probeSerial);
}

bool IsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString CliPath(const QString& installDir) {
    return installDir + QStringLiteral("tools/bin/STM32_Programmer_CLI");
}

QString ToolFolder(const QString& installDir) {
    return installDir + QStringLiteral("tools/bin");
}

QString OpenProgrammerPath(const QString& installDir) {
    return installDir + QStringLiteral("tools/bin/stm32_open_programmer");
}

Programmer ChooseProgrammer(const ToolsInUse& tools) {
    const QString& installDir = tools.installDir;
    const QString vendor = CliPath(installDir);
    const std::optional<DiscoveredTools>& found = tools.found;
    // The tool-folder copy is taken unless the search listed it as silent. With no search made,
    // being an executable file is enough.
    if (IsExecutableFile(vendor) && !(found && found->silent.contains(vendor)))
        return {vendor, false, ToolFolder(installDir)};
    // A found programmer at the tool-folder path is skipped, since that copy was just passed over.
    if (found && found->programmer.Found() && found->programmer.path != vendor &&
        IsExecutableFile(found->programmer.path))
        return {found->programmer.path, false, found->programmer.Folder()};
    const QString open = OpenProgrammerPath(installDir);
    if (IsExecutableFile(open))
        return {open, true, ToolFolder(installDir)};
    return {vendor, false, ToolFolder(installDir)};
}

QStringList QueryArguments() {
    return Options(" -c port=swd -hardRst ");
}

QStringList QueryArguments(Transport transport, const QString& port, const QString& probeSerial) {
    QStringList args = Connect(transport, port, probeSerial);
    if (transport == Transport::SWD)
        args << QStringLiteral("-hardRst");
    return args;
}

QStringList WatchQueryArguments(Transport transport, const QString& port,
                                const QString& probeSerial) {
    if (transport == Transport::UART)
        return QueryArguments(transport, port, probeSerial);
    // mode=HOTPLUG comes after "port=swd" and any "sn=" entry, so it stays among the -c
    // parameters.
    return SwdConnect(probeSerial) << QStringLiteral("mode=HOTPLUG");
}

QStringList ResetArguments(const QString& startAddr, const QString& probeSerial) {
    return SwdConnect(probeSerial) << Options(" -hardRst  --start ") << startAddr;
}

QStringList EraseArguments(const QString& probeSerial) {
    return SwdConnect(probeSerial) << Options(" -e all ");
}

QStringList ReadMemoryArguments(Transport transport, const QString& port,
                                const QString& probeSerial, quint32 address, quint32 size,
                                const QString& file) {
    return Connect(transport, port, probeSerial)
           << QStringLiteral("-u") << HexAddress(address) << QString::number(size) << file;
}

QStringList ReadWordsArguments(Transport transport, const QString& port, const QString& probeSerial,
                               quint32 address, quint32 bytes) {
    return Connect(transport, port, probeSerial)
           << QStringLiteral("-r32") << HexAddress(address) << QString::number(bytes);
}

bool IsRawBinary(const QString& firmwareFile) {
    // Only the name after the last '/' counts, so "FW.BIN" is raw and "fw.bin/image" is not.
    const QString name = firmwareFile.mid(firmwareFile.lastIndexOf(QLatin1Char('/')) + 1);
    return name.toLower().endsWith(QStringLiteral(".bin"));
}

QStringList UploadArguments(Transport transport, const QString& port, const QString& firmwareFile,
                            bool verify, const QString& startAddr, const QString& probeSerial,
                            bool start) {
    const bool raw = IsRawBinary(firmwareFile);
    QStringList args;
    if (transport == Transport::SWD) {
        // mode=ur joins the -c parameters. A raw image is then loaded at the fixed flash start
        // rather than at startAddr.
        args << SwdConnect(probeSerial) << Options(" mode=ur  -d ") << firmwareFile;
        if (raw)
            args << HexAddress(kStm32FlashStart);
    } else {
        args << Connect(transport, port, probeSerial) << QStringLiteral("-d") << firmwareFile;
        if (raw)
            args << startAddr;
    }
    if (verify)
        args << QStringLiteral("-v");
    if (start)
        args << QStringLiteral("--start") << startAddr;
    return args;
}

} // namespace tw

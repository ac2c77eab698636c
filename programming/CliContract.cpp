#include "CliContract.h"

#include <QFileInfo>

namespace tw {

namespace {

// Splits a fixed option text at its spaces; runs of spaces give no empty arguments.
QStringList Options(const char* text) {
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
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

Programmer ChooseProgrammer(const QString& installDir) {
    const auto present = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    };
    const QString vendor = CliPath(installDir);
    if (present(vendor))
        return {vendor, false};
    const QString open = OpenProgrammerPath(installDir);
    if (present(open))
        return {open, true};
    return {vendor, false};
}

QStringList QueryArguments() {
    return Options(" -c port=swd -hardRst ");
}

QStringList QueryArguments(Transport transport, const QString& port) {
    if (transport == Transport::UART)
        return {QStringLiteral("-c"), QStringLiteral("port=") + port};
    return QueryArguments();
}

QStringList ResetArguments(const QString& startAddr) {
    return Options(" -c port=swd -hardRst  --start ") << startAddr;
}

QStringList EraseArguments() {
    return Options(" -c port=swd -e all ");
}

bool IsRawBinary(const QString& firmwareFile) {
    const QString name = firmwareFile.mid(firmwareFile.lastIndexOf(QLatin1Char('/')) + 1);
    return name.toLower().endsWith(QStringLiteral(".bin"));
}

QStringList UploadArguments(Transport transport, const QString& port, const QString& firmwareFile,
                            bool verify, const QString& startAddr) {
    const bool raw = IsRawBinary(firmwareFile);
    QStringList args;
    if (transport == Transport::SWD) {
        args << Options(" -c port=swd mode=ur  -d ") << firmwareFile;
        if (raw)
            args << QStringLiteral("0x08000000");
    } else {
        args << QStringLiteral("-c") << QStringLiteral("port=") + port << QStringLiteral("-d")
             << firmwareFile;
        if (raw)
            args << startAddr;
    }
    if (verify)
        args << QStringLiteral("-v");
    args << QStringLiteral("--start") << startAddr;
    return args;
}

} // namespace tw

#include "ToolCommands.h"

namespace openprog {

QStringList Stm32flashArgs(const QString& port, const QString& baud, bool pseudoTerminal,
                           const QStringList& action) {
    QStringList args{QStringLiteral("-b"), baud, QStringLiteral("-m"),
                     pseudoTerminal ? QStringLiteral("8n1") : QStringLiteral("8e1")};
    args << action << port;
    return args;
}

QStringList Stm32flashWrite(const Image& image, bool verify, const QString& startAddr) {
    // -f: never mistaken for HEX, whatever the bytes. The length bounds what stm32flash
    // erases to the pages or sectors the image covers (without it stm32flash computes the
    // range from the address to the end of the flash).
    QStringList args{QStringLiteral("-w"), image.path, QStringLiteral("-f"), QStringLiteral("-S"),
                     QStringLiteral("%1:%2").arg(image.address).arg(image.size)};
    if (verify)
        args << QStringLiteral("-v");
    if (!startAddr.isEmpty())
        args << QStringLiteral("-g") << startAddr;
    return args;
}

QStringList Stm32flashRead(const QString& path, quint32 address, quint64 size) {
    return {QStringLiteral("-r"), path, QStringLiteral("-S"),
            QStringLiteral("0x%1:%2").arg(address, 8, 16, QLatin1Char('0')).arg(size)};
}

namespace {
QStringList StFlashOptions(bool underReset, const QString& serial) {
    QStringList args;
    if (!serial.isEmpty())
        args << QStringLiteral("--serial") << serial;
    if (underReset)
        args << QStringLiteral("--connect-under-reset");
    return args;
}
} // namespace

QStringList StFlashWrite(const Image& image, bool underReset, bool resetAfter,
                         const QString& serial) {
    QStringList args = StFlashOptions(underReset, serial);
    if (resetAfter)
        args << QStringLiteral("--reset");
    return args << QStringLiteral("write") << image.path << image.address;
}

QStringList StFlashErase(bool underReset, const QString& serial) {
    return StFlashOptions(underReset, serial) << QStringLiteral("erase");
}

QStringList StFlashReset(const QString& serial) {
    return StFlashOptions(false, serial) << QStringLiteral("reset");
}

QStringList StFlashRead(const QString& path, quint32 address, quint64 size, bool underReset,
                        const QString& serial) {
    // st-flash reads its address and size in hex.
    return StFlashOptions(underReset, serial)
           << QStringLiteral("read") << path
           << QStringLiteral("0x%1").arg(address, 8, 16, QLatin1Char('0'))
           << QStringLiteral("0x%1").arg(size, 0, 16);
}

} // namespace openprog

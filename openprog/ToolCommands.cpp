#include "ToolCommands.h"

#include <QFile>

namespace openprog {

QStringList Stm32flashArgs(const QString& port, const QString& baud, bool pseudoTerminal,
                           const QStringList& action) {
    QStringList args{QStringLiteral("-b"), baud, QStringLiteral("-m"),
                     pseudoTerminal ? QStringLiteral("8n1") : QStringLiteral("8e1")};
    args << action << port;
    return args;
}

QStringList Stm32flashWrite(const Image& image, bool verify, const QString& startAddr) {
    QStringList args{QStringLiteral("-w"), image.path};
    if (image.raw) // -f: never mistaken for HEX, whatever the bytes
        args << QStringLiteral("-f") << QStringLiteral("-S") << image.address;
    if (verify)
        args << QStringLiteral("-v");
    if (!startAddr.isEmpty())
        args << QStringLiteral("-g") << startAddr;
    return args;
}

QStringList StFlashWrite(const Image& image, bool underReset, bool resetAfter) {
    QStringList args;
    if (underReset)
        args << QStringLiteral("--connect-under-reset");
    if (resetAfter)
        args << QStringLiteral("--reset");
    if (image.raw)
        args << QStringLiteral("write") << image.path << image.address;
    else
        args << QStringLiteral("--format") << QStringLiteral("ihex") << QStringLiteral("write")
             << image.path;
    return args;
}

QStringList StFlashErase(bool underReset) {
    QStringList args;
    if (underReset)
        args << QStringLiteral("--connect-under-reset");
    return args << QStringLiteral("erase");
}

QStringList StFlashReset() {
    return {QStringLiteral("reset")};
}

HexData ReadHexData(const QString& path) {
    HexData data;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return data;
    quint32 upper = 0;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.size() < 11 || line.at(0) != ':')
            continue;
        bool ok = false;
        const unsigned count = line.mid(1, 2).toUInt(&ok, 16);
        const unsigned offset = line.mid(3, 4).toUInt(&ok, 16);
        const unsigned type = line.mid(7, 2).toUInt(&ok, 16);
        if (!ok)
            continue;
        if (type == 0x04 && count == 2)
            upper = line.mid(9, 4).toUInt(nullptr, 16) << 16;
        else if (type == 0x02 && count == 2)
            upper = line.mid(9, 4).toUInt(nullptr, 16) << 4;
        else if (type == 0x00 && count > 0) {
            if (data.address.isEmpty())
                data.address = QStringLiteral("0x%1").arg(upper + offset, 8, 16, QLatin1Char('0'));
            data.bytes += count;
        }
    }
    return data;
}

} // namespace openprog

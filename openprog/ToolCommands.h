#pragma once
// The driven tools' command lines: stm32flash for the UART bootloader, st-flash for the
// ST-Link on SWD. Every file path and port is one argument.

#include <QString>
#include <QStringList>

namespace openprog {

// An image ready for the tools: a raw binary loaded at `address`, or Intel HEX with its own
// addresses (an ELF file is converted to HEX first).
struct Image {
    QString path;    // the file the tool reads
    bool raw = true; // .bin
    QString name;    // the user's file name, for the file lines
    qint64 size = 0; // of the user's file
    QString address; // load address (raw) or the first address of the HEX data
};

// stm32flash's connection part around an action. A pseudo-terminal carries no parity, so it
// runs 8N1; a real serial port keeps the bootloader's 8E1.
QStringList Stm32flashArgs(const QString& port, const QString& baud, bool pseudoTerminal,
                           const QStringList& action);
// Writing an image, verified block by block when asked, then started at startAddr (none when
// empty).
QStringList Stm32flashWrite(const Image& image, bool verify, const QString& startAddr);

// st-flash writing an image; resetAfter starts the written firmware.
QStringList StFlashWrite(const Image& image, bool underReset, bool resetAfter);
QStringList StFlashErase(bool underReset);
QStringList StFlashReset();

// The first data address of an Intel HEX file ("0x08000000", empty when it has no data) and
// the number of data bytes it holds.
struct HexData {
    QString address;
    qint64 bytes = 0;
};
HexData ReadHexData(const QString& path);

} // namespace openprog

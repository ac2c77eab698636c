#pragma once
// The driven tools' command lines: stm32flash for the UART bootloader, st-flash for the
// ST-Link on SWD. Every file path and port is one argument.

#include <QString>
#include <QStringList>

namespace openprog {

// An image ready for the tools: always a plain binary loaded at `address` (HEX and ELF files
// are read by the open programmer itself and handed over as the binaries they describe, one
// per group of erase units).
struct Image {
    QString path;    // the file the tool reads
    QString name;    // the user's file name
    qint64 size = 0; // the binary's bytes
    QString address; // load address
};

// stm32flash's connection part around an action. A pseudo-terminal carries no parity, so it
// runs 8N1; a real serial port keeps the bootloader's 8E1.
QStringList Stm32flashArgs(const QString& port, const QString& baud, bool pseudoTerminal,
                           const QStringList& action);
// Writing an image, verified block by block when asked, then started at startAddr (none when
// empty).
QStringList Stm32flashWrite(const Image& image, bool verify, const QString& startAddr);
// Reading `size` bytes from `address` into the binary file `path`.
QStringList Stm32flashRead(const QString& path, quint32 address, quint64 size);

// st-flash writing an image; resetAfter starts the written firmware. `serial`, when given,
// names the ST-Link to use (--serial), for when several are connected.
QStringList StFlashWrite(const Image& image, bool underReset, bool resetAfter,
                         const QString& serial = {});
QStringList StFlashErase(bool underReset, const QString& serial = {});
QStringList StFlashReset(const QString& serial = {});
// st-flash reading `size` bytes from `address` into the binary file `path`.
QStringList StFlashRead(const QString& path, quint32 address, quint64 size, bool underReset,
                        const QString& serial = {});

} // namespace openprog

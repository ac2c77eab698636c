#pragma once
// A firmware file read into the bytes it puts at each address: Intel HEX (every record and
// checksum checked), ELF (its loadable segments, at their load addresses) or a raw binary at
// a given address. Programmers are then handed a plain binary image at a known address, so
// that no file can reach them in a form they could misread, and the image's extent can be
// compared with the chip's flash before anything is erased.

#include <QByteArray>
#include <QList>
#include <QString>

namespace tw {

struct ImageSegment {
    quint32 address = 0;
    QByteArray bytes;
    quint64 End() const { return quint64(address) + quint64(bytes.size()); }
};

struct FirmwareImage {
    // Sorted by address, never overlapping; adjacent pieces are joined.
    QList<ImageSegment> segments;
    // Empty when the file was read; otherwise what is wrong, with the line number for HEX
    // ("line 7: checksum is 0x3C, the record says 0x3D").
    QString error;

    bool Ok() const { return error.isEmpty(); }
    quint32 Start() const { return segments.isEmpty() ? 0 : segments.first().address; }
    quint64 End() const { return segments.isEmpty() ? 0 : segments.last().End(); }
    qint64 DataBytes() const;
};

// No STM32 has anywhere near this much flash; a larger file is refused before it is read.
inline constexpr qint64 kMaxFirmwareFileBytes = 64 * 1024 * 1024;

FirmwareImage ReadIntelHex(const QByteArray& text);
FirmwareImage ReadElf(const QByteArray& file);
FirmwareImage ReadRawBinary(const QByteArray& bytes, quint32 address);

// By extension (.hex, .elf, .bin, any case); a .bin goes to binAddress. `fileBytes`, when
// given, receives the file's bytes exactly as they were read and checked.
FirmwareImage ReadFirmwareFile(const QString& path, quint32 binAddress,
                               QByteArray* fileBytes = nullptr);

// "0x08000000", "0x8000000" or "134217728"; false for anything else (a sign, blanks inside,
// a second "0x") or beyond 32 bits.
bool ParseAddress(const QString& text, quint32& address);

// One block from the first to the last byte of the image, gaps filled with 0xFF (erased
// flash).
QByteArray FlatImage(const FirmwareImage& image);

// Empty when every segment lies inside [flashStart, flashStart + flashBytes); otherwise the
// reason, naming the segment and the flash.
QString CheckImageInFlash(const FirmwareImage& image, quint32 flashStart, quint64 flashBytes);

// The flash of every STM32: it starts here (the size is the chip's).
inline constexpr quint32 kStm32FlashStart = 0x08000000;

// "0x08000000"
QString HexAddress(quint64 address);

} // namespace tw

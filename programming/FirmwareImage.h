#pragma once
// A firmware file read into the bytes it puts at each address: Intel HEX (every record and
// checksum checked), ELF (its loadable segments, at their load addresses) or a raw binary at
// a given address. Programmers are then handed a plain binary image at a known address, so
// that no file can reach them in a form they could misread, and the image's extent can be
// compared with the chip's flash before anything is erased.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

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
// flash). Empty for an image that spans more than kMaxFirmwareFileBytes: nothing is ever
// allocated by an unchecked address span.
QByteArray FlatImage(const FirmwareImage& image);

// One write of a programmer: bytes at an address, and the erase units they lie in (all of
// which the write erases).
struct WriteBlock {
    quint32 address = 0;
    QByteArray bytes;
    quint32 unitsStart = 0;
    quint64 unitsEnd = 0;
};

// The erase unit [first, second) that holds an address of the image.
using EraseUnitOf = std::function<std::pair<quint32, quint64>(quint32 address)>;

// The image in as few writes as leave every erase unit outside its own untouched: segments
// whose erase units meet go in one block (0xFF between them, in units erased anyway: a second
// write into a unit would erase it again and lose the first write's bytes); the others each
// in a block of their own. A block starts at the start of its first unit when
// `fromUnitStart` (st-flash writes from a page start only), otherwise at its first byte
// rounded down to 4 (the bootloader writes words); 0xFF fills the bytes added, and the end
// is rounded up to 8 inside the last unit. For an image checked against the chip's flash
// only: a block is as large as the units it covers.
QList<WriteBlock> WriteBlocks(const FirmwareImage& image, const EraseUnitOf& unitOf,
                              bool fromUnitStart);

// Empty when every segment lies inside [flashStart, flashStart + flashBytes); otherwise the
// reason, naming the segment and the flash.
QString CheckImageInFlash(const FirmwareImage& image, quint32 flashStart, quint64 flashBytes);

// The flash of every STM32: it starts here (the size is the chip's).
inline constexpr quint32 kStm32FlashStart = 0x08000000;

// "0x08000000"
QString HexAddress(quint64 address);

} // namespace tw

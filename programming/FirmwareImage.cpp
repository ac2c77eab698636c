/*
 * Reads a firmware file (.hex, .elf or .bin) into address-sorted, non-overlapping segments, or
 * into an error text that says what is wrong and where. ReadFirmwareFile picks the reader by
 * suffix. The Intel HEX and ELF readers place each record or segment in a SegmentMap, which
 * refuses overlaps and joins pieces that touch. The resulting image then feeds FlatImage (one
 * 0xFF-filled span), WriteBlocks (one block per group of segments that share erase units) and
 * CheckImageInFlash (range check against the chip's flash).
 */
#include "FirmwareImage.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

namespace tw {

namespace {

// An image that carries only the error text, with no segments.
FirmwareImage Failed(const QString& error) {
    FirmwareImage image;
    image.error = error;
    return image;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Pieces of data by address while a file is read: a piece that overlaps another is a fault,
// pieces that touch are joined at the end.
class SegmentMap {
public:
    // False when [address, address + size) overlaps data already placed; `clash` then
    // receives the first address both claim.
    bool Add(quint64 address, const QByteArray& bytes, quint64& clash) {
        // Example: with 16 bytes at 0x100, adding 4 bytes at 0x108 fails through the earlier piece
        // (clash 0x108), and adding 16 bytes at 0xF8 fails through the later one (clash 0x100).
        // The end is computed in 64 bits, so it cannot wrap. Callers skip empty data, which would
        // otherwise meet an existing key at the same address.
        const quint64 end = address + quint64(bytes.size());
        auto next = mPieces.lower_bound(address);
        if (next != mPieces.end() && next->first < end) {
            clash = next->first;
            return false;
        }
        if (next != mPieces.begin()) {
            const auto prev = std::prev(next);
            if (prev->first + quint64(prev->second.size()) > address) {
                clash = address;
                return false;
            }
        }
        mPieces.emplace_hint(next, address, bytes);
        return true;
    }

    // The map iterates in address order, so a piece that starts exactly where the previous joined
    // segment ends is appended to it. Addresses fit in 32 bits because both readers refuse data
    // past 4 GB first.
    QList<ImageSegment> Joined() const {
        QList<ImageSegment> out;
        for (const auto& [address, bytes] : mPieces) {
            if (!out.isEmpty() && out.last().End() == address)
                out.last().bytes += bytes;
            else
                out.append({quint32(address), bytes});
        }
        return out;
    }

    bool Empty() const { return mPieces.empty(); }

private:
    std::map<quint64, QByteArray> mPieces;
};

// Assembles sizeof(T) bytes, lowest first: bytes 0x28 0x00 give 40.
template <typename T> T LittleEndian(const char* p) {
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= T(quint8(p[i])) << (8 * i);
    return v;
}

constexpr quint16 kElfMachineArm = 40; // EM_ARM

// The processors whose builds are most likely to be picked by mistake, by their e_machine.
QString ElfMachineName(quint16 machine) {
    static constexpr struct {
        quint16 machine;
        const char* name;
    } kMachines[] = {{0, "no machine"}, {3, "x86 (Intel 80386)"}, {8, "MIPS"},
                     {20, "PowerPC"},   {62, "x86-64"},           {83, "AVR"},
                     {94, "Xtensa"},    {105, "MSP430"},          {183, "AArch64"},
                     {243, "RISC-V"}};
    for (const auto& m : kMachines)
        if (m.machine == machine)
            return QString::fromLatin1(m.name);
    return QStringLiteral("another processor (e_machine %1)").arg(machine);
}

} // namespace

// Counts only the bytes the segments hold; gaps between them are not included.
qint64 FirmwareImage::DataBytes() const {
    qint64 n = 0;
    for (const ImageSegment& s : segments)
        n += s.bytes.size();
    return n;
}

// Pads to at least eight upper-case digits, so 0x8000000 reads "0x08000000". Longer values are not
// truncated.
QString HexAddress(quint64 address) {
    return QStringLiteral("0x") +
           QString::number(address, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

FirmwareImage ReadIntelHex(const QByteArray& text) {
    if (text.trimmed().isEmpty())
        return Failed(QStringLiteral("the file is empty"));
    SegmentMap map;
    // An 02 record shifts its value left by 4 and an 04 record by 16. ":020000040800F2" sets base
    // to 0x08000000, and its checksum 0xF2 is 0x100 minus the byte sum 0x02+0x04+0x08 = 0x0E.
    quint64 base = 0; // from the last type 02 or 04 record
    bool ended = false;
    // Blank lines are counted too, so the numbers in error texts match the file's own lines.
    int lineNo = 0;
    qsizetype pos = 0;
    const auto lineError = [&lineNo](const QString& what) {
        return Failed(QStringLiteral("line %1: %2").arg(lineNo).arg(what));
    };
    while (pos < text.size()) {
        // Lines end at LF, CR LF or a lone CR.
        qsizetype end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        QByteArray line = text.mid(pos, end - pos);
        // CR LF counts as one line end and a lone CR as one, so a CR LF file is not numbered
        // twice.
        pos = end;
        if (pos < text.size()) {
            if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
                ++pos;
            ++pos;
        }
        ++lineNo;
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // Once the end-of-file record is read, only blank lines may follow.
        if (ended)
            return lineError(QStringLiteral("data after the end-of-file record"));
        if (line[0] != ':')
            return lineError(QStringLiteral("a record must begin with ':'"));
        // A ':' and five bytes (count, two address bytes, type, checksum) take at least 11
        // characters, and every byte needs two digits.
        if ((line.size() - 1) % 2 != 0 || line.size() < 11)
            return lineError(QStringLiteral("the record is cut short"));
        QByteArray rec;
        rec.reserve((line.size() - 1) / 2);
        for (qsizetype i = 1; i < line.size(); i += 2) {
            const int hi = HexDigit(line[i]);
            const int lo = HexDigit(line[i + 1]);
            if (hi < 0 || lo < 0) {
                // The column is 1-based and counts the ':' as column 1. A printable character is
                // quoted in the text, and any other is given as its byte value.
                const qsizetype bad = hi < 0 ? i : i + 1;
                const char c = line[bad];
                return lineError(
                    QStringLiteral("character %1 is not a hexadecimal digit (column %2)")
                        .arg(c >= 0x21 && c < 0x7F
                                 ? QStringLiteral("'%1'").arg(QLatin1Char(c))
                                 : QStringLiteral("0x%1").arg(quint8(c), 2, 16, QLatin1Char('0')))
                        .arg(bad + 1));
            }
            rec.append(char(hi << 4 | lo));
        }
        const int count = quint8(rec[0]);
        // The declared count must match the bytes actually given, with five bytes of framing
        // added.
        if (rec.size() != count + 5)
            return lineError(QStringLiteral("the record holds %1 data bytes, its length says %2")
                                 .arg(rec.size() - 5)
                                 .arg(count));
        quint8 sum = 0;
        for (qsizetype i = 0; i < rec.size() - 1; ++i)
            sum = quint8(sum + quint8(rec[i]));
        // All bytes but the last must add up, modulo 256, to the negative of the last one; a sum
        // of 0 wants a checksum of 0.
        const quint8 want = quint8(0x100 - sum);
        if (want != quint8(rec.back()))
            return lineError(QStringLiteral("bad checksum 0x%1, the record's bytes give 0x%2")
                                 .arg(quint8(rec.back()), 2, 16, QLatin1Char('0'))
                                 .arg(want, 2, 16, QLatin1Char('0')));
        const quint32 offset = quint32(quint8(rec[1])) << 8 | quint8(rec[2]);
        const int type = quint8(rec[3]);
        const QByteArray data = rec.mid(4, count);
        switch (type) {
        case 0x00: {
            if (count == 0)
                break;
            // The offset is added without wrapping at 64 KB, so a record that crosses that
            // boundary continues into the next 64 KB.
            const quint64 address = base + offset;
            if (address + quint64(count) > 0x100000000ULL)
                return lineError(QStringLiteral("the data runs past the 4 GB address space"));
            quint64 clash = 0;
            if (!map.Add(address, data, clash))
                return lineError(QStringLiteral("the data at %1 overlaps data of an earlier record")
                                     .arg(HexAddress(clash)));
            break;
        }
        case 0x01:
            if (count != 0)
                return lineError(QStringLiteral("the end-of-file record carries data"));
            ended = true;
            break;
        case 0x02:
        case 0x04:
            if (count != 2)
                return lineError(QStringLiteral("an address record must hold 2 bytes"));
            base = (quint64(quint8(data[0])) << 8 | quint8(data[1])) << (type == 0x02 ? 4 : 16);
            break;
        case 0x03:
        case 0x05:
            if (count != 4)
                return lineError(QStringLiteral("a start-address record must hold 4 bytes"));
            // The start address is checked for length and then not used.
            break; // where the chip starts is the programmer's --start
        default:
            return lineError(
                QStringLiteral("unknown record type %1").arg(type, 2, 16, QLatin1Char('0')));
        }
    }
    // The text gives the number of the last line read.
    if (!ended)
        return Failed(QStringLiteral("line %1: the file ends without an end-of-file record (it "
                                     "may have been cut short)")
                          .arg(lineNo));
    if (map.Empty())
        return Failed(QStringLiteral("the file holds no data"));
    FirmwareImage image;
    image.segments = map.Joined();
    return image;
}

FirmwareImage ReadElf(const QByteArray& file) {
    const char* p = file.constData();
    const qsizetype n = file.size();
    // 52 bytes is the size of an ELF32 file header; anything shorter is refused before any field
    // is read.
    if (n < 52 || std::memcmp(p,
                              "\x7f"
                              "ELF",
                              4) != 0)
        return Failed(QStringLiteral("not an ELF file"));
    // e_machine, in the byte order the file gives: a build for another processor is refused
    // by name before anything else is read from it.
    const quint16 machine =
        p[5] == 2 ? quint16(quint8(p[18]) << 8 | quint8(p[19])) : LittleEndian<quint16>(p + 18);
    if (machine != kElfMachineArm)
        return Failed(QStringLiteral("the ELF file is built for %1, not for ARM (an STM32)")
                          .arg(ElfMachineName(machine)));
    // Only after the machine check are class 1 (32-bit) and data encoding 1 (little-endian)
    // required, so the fields below are read with the layout of that format.
    if (p[4] != 1 || p[5] != 1)
        return Failed(QStringLiteral("not a 32-bit little-endian ELF file (as ARM Cortex-M "
                                     "builds are)"));
    const quint32 phoff = LittleEndian<quint32>(p + 28);
    const quint16 phentsize = LittleEndian<quint16>(p + 42);
    const quint16 phnum = LittleEndian<quint16>(p + 44);
    if (phnum == 0)
        return Failed(QStringLiteral("the ELF file has no loadable segments"));
    // This computes the end of the last program header in 64 bits, so a large e_phoff or e_phnum
    // cannot wrap past the check. 32 bytes is the size of one ELF32 program header.
    if (phentsize < 32 || quint64(phoff) + quint64(phentsize) * phnum > quint64(n))
        return Failed(QStringLiteral("the ELF file's program headers lie outside the file"));
    SegmentMap map;
    for (int i = 0; i < phnum; ++i) {
        const char* h = p + phoff + qsizetype(i) * phentsize;
        const quint32 type = LittleEndian<quint32>(h);
        const quint32 offset = LittleEndian<quint32>(h + 4);
        // Data is placed at the physical (load) address, not the virtual one, so a segment that
        // runs from RAM is written where its copy is stored.
        const quint32 paddr = LittleEndian<quint32>(h + 12);
        const quint32 filesz = LittleEndian<quint32>(h + 16);
        // Segments of other types, and loadable segments with no bytes in the file
        // (zero-initialised data), are skipped.
        if (type != 1 /* PT_LOAD */ || filesz == 0)
            continue;
        if (quint64(offset) + filesz > quint64(n))
            return Failed(
                QStringLiteral("segment %1 of the ELF file lies outside the file").arg(i));
        if (quint64(paddr) + filesz > 0x100000000ULL)
            return Failed(QStringLiteral("segment %1 runs past the 4 GB address space").arg(i));
        quint64 clash = 0;
        if (!map.Add(paddr, file.mid(offset, filesz), clash))
            return Failed(
                QStringLiteral("segment %1 overlaps another at %2").arg(i).arg(HexAddress(clash)));
    }
    if (map.Empty())
        return Failed(QStringLiteral("the ELF file has no loadable segments"));
    FirmwareImage image;
    image.segments = map.Joined();
    return image;
}

FirmwareImage ReadRawBinary(const QByteArray& bytes, quint32 address) {
    if (bytes.isEmpty())
        return Failed(QStringLiteral("the file is empty"));
    // The file's size is added in 64 bits, so a .bin that would run past 0xFFFFFFFF is refused
    // rather than wrapped.
    if (quint64(address) + quint64(bytes.size()) > 0x100000000ULL)
        return Failed(QStringLiteral("the file runs past the 4 GB address space"));
    FirmwareImage image;
    image.segments.append({address, bytes});
    return image;
}

FirmwareImage ReadFirmwareFile(const QString& path, quint32 binAddress, QByteArray* fileBytes) {
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (suffix != QLatin1String("hex") && suffix != QLatin1String("elf") &&
        suffix != QLatin1String("bin"))
        return Failed(QStringLiteral("unsupported file format: %1 (use .hex, .bin or .elf)")
                          .arg(info.fileName()));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Failed(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    // The size is checked before reading, so an oversized file is never loaded; the MB figure in
    // the text is rounded down.
    if (f.size() > kMaxFirmwareFileBytes)
        return Failed(QStringLiteral("%1 is %2 MB, larger than the flash of any STM32")
                          .arg(info.fileName())
                          .arg(f.size() / (1024 * 1024)));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return Failed(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    // This is filled once the read succeeds, before parsing, so a caller gets the raw bytes even
    // when the format check then fails.
    if (fileBytes)
        *fileBytes = bytes;
    if (suffix == QLatin1String("bin"))
        return ReadRawBinary(bytes, binAddress);
    return suffix == QLatin1String("hex") ? ReadIntelHex(bytes) : ReadElf(bytes);
}

bool ParseAddress(const QString& text, quint32& address) {
    // A "0x" prefix in either case selects hexadecimal; anything else is decimal. On failure
    // `address` is left as it was.
    const QString t = text.trimmed();
    const bool hex = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QStringView digits = QStringView(t).mid(hex ? 2 : 0);
    // Digits only: Qt's conversion would also take a sign, inner blanks and a second "0x".
    if (digits.isEmpty())
        return false;
    qulonglong v = 0;
    for (const QChar c : digits) {
        // Non-ASCII characters become '?', which HexDigit rejects. In decimal, a-f are refused
        // through the d >= 10 test.
        const int d = HexDigit(c.unicode() < 0x80 ? char(c.unicode()) : '?');
        if (d < 0 || d >= (hex ? 16 : 10))
            return false;
        v = v * (hex ? 16 : 10) + qulonglong(d);
        // Checking after every digit keeps v within 32 bits before the next multiply: "4294967295"
        // passes and "4294967296" fails.
        if (v > 0xFFFFFFFFULL)
            return false;
    }
    address = quint32(v);
    return true;
}

QByteArray FlatImage(const FirmwareImage& image) {
    if (image.segments.isEmpty() || image.End() - image.Start() > quint64(kMaxFirmwareFileBytes))
        return {};
    // The gaps between segments keep 0xFF, the value of erased flash, and each segment is copied
    // at its offset from image.Start().
    QByteArray flat(qsizetype(image.End() - image.Start()), char(0xFF));
    for (const ImageSegment& s : image.segments)
        std::memcpy(flat.data() + (s.address - image.Start()), s.bytes.constData(),
                    size_t(s.bytes.size()));
    return flat;
}

QList<WriteBlock> WriteBlocks(const FirmwareImage& image, const EraseUnitOf& unitOf,
                              bool fromUnitStart) {
    // Which segments go together: a segment whose first unit begins before the units of the
    // group so far end shares a unit with it (the segments are sorted).
    struct Group {
        qsizetype first = 0, last = 0;
        quint32 unitsStart = 0;
        quint64 unitsEnd = 0;
    };
    QList<Group> groups;
    for (qsizetype i = 0; i < image.segments.size(); ++i) {
        const ImageSegment& s = image.segments[i];
        // unitOf gives the erase unit that holds an address as a pair (unit start, unit end). The
        // segments come sorted, so each one is compared only with the group before it.
        const auto firstUnit = unitOf(s.address);
        const auto lastUnit = unitOf(quint32(s.End() - 1));
        if (!groups.isEmpty() && firstUnit.first < groups.last().unitsEnd) {
            groups.last().last = i;
            // A segment that ends in a later unit widens the group's units to that unit's end.
            groups.last().unitsEnd = std::max(groups.last().unitsEnd, lastUnit.second);
        } else {
            groups.append({i, i, firstUnit.first, lastUnit.second});
        }
    }
    QList<WriteBlock> blocks;
    for (const Group& g : groups) {
        WriteBlock b;
        const quint32 first = image.segments[g.first].address;
        // Without fromUnitStart the block starts at the first segment's address rounded down to 4
        // bytes, but never before its unit. The end is rounded up to 8 bytes, but never past the
        // units' end. Example: in a unit at 0x08000000..0x08004000, 5 bytes at 0x08000006 give a
        // 12-byte block at 0x08000004 that ends at 0x08000010.
        b.address = fromUnitStart ? g.unitsStart : std::max(g.unitsStart, first & ~quint32(3));
        const quint64 end = image.segments[g.last].End();
        const quint64 padded = std::min(g.unitsEnd, (end + 7) & ~quint64(7));
        // The padding and the gaps between the group's segments stay 0xFF.
        b.bytes = QByteArray(qsizetype(padded - b.address), char(0xFF));
        for (qsizetype i = g.first; i <= g.last; ++i) {
            const ImageSegment& s = image.segments[i];
            std::memcpy(b.bytes.data() + (s.address - b.address), s.bytes.constData(),
                        size_t(s.bytes.size()));
        }
        b.unitsStart = g.unitsStart;
        b.unitsEnd = g.unitsEnd;
        blocks.append(std::move(b));
    }
    return blocks;
}

QString CheckImageInFlash(const FirmwareImage& image, quint32 flashStart, quint64 flashBytes) {
    // The end is taken in 64 bits so that flash reaching 4 GB does not wrap. An empty string means
    // every segment lies inside; otherwise the text names only the first segment that does not,
    // with the flash size in KB rounded down.
    const quint64 flashEnd = quint64(flashStart) + flashBytes;
    for (const ImageSegment& s : image.segments) {
        if (s.address >= flashStart && s.End() <= flashEnd)
            continue;
        return QStringLiteral("the image's data at %1..%2 (%3 bytes) lies outside the chip's "
                              "flash %4..%5 (%6 KB)")
            .arg(HexAddress(s.address), HexAddress(s.End() - 1))
            .arg(s.bytes.size())
            .arg(HexAddress(flashStart), HexAddress(flashEnd - 1))
            .arg(flashBytes / 1024);
    }
    return {};
}

} // namespace tw

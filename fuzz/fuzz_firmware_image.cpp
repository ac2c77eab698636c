// Firmware files, read into the segments the programmers write. Every input is read as Intel
// HEX, as ELF (the format it is not refuses it) and as a raw binary at the address its first
// four bytes give. Checked besides "no crash":
// - a file is read exactly when the plain readers below read it, into the same bytes at the
//   same addresses (they place byte by byte, or segment by segment with every pair compared,
//   where the program keeps sorted pieces);
// - a refused HEX file is refused at the line where the plain reader finds the first fault,
//   and the reason names that line ("line 7: ..."); a refused ELF segment is named by its
//   program header's number;
// - memory follows the input, never the addresses it names: the segments hold at most the
//   input's bytes, and all blocks allocated while reading stay within a multiple of the
//   input's size (two bytes at 0x08000000 and 0x080E0000 take no 896 KB).
#include "AllocationMeter.h"
#include "FirmwareImage.h"
#include "FuzzInput.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <map>
#include <optional>

namespace {

using tw::fuzz::Fail;

// A plain reader's verdict: the runs of bytes by address, or where it refused.
struct Verdict {
    bool ok = false;
    int line = 0;     // HEX: the faulty line, 1 on; 0 for the whole file (empty, no data)
    int segment = -1; // ELF: the faulty program header; -1 for the file's header
    QList<tw::ImageSegment> runs; // sorted; touching runs joined
};

// Adds `bytes` at `address` to sorted runs, joining it to the last one when they touch.
void Append(QList<tw::ImageSegment>& runs, quint64 address, const QByteArray& bytes) {
    if (!runs.isEmpty() && runs.last().End() == address)
        runs.last().bytes += bytes;
    else
        runs.append({quint32(address), bytes});
}

int HexValue(char c) {
    const char* digits = "0123456789abcdef";
    const char lower = (c >= 'A' && c <= 'F') ? char(c - 'A' + 'a') : c;
    for (int i = 0; i < 16; ++i)
        if (digits[i] == lower)
            return i;
    return -1;
}

// Intel HEX as the format describes it, without the program's shortcuts: lines split after
// turning every line break into LF, each record decoded into bytes, the checksum as "all
// bytes add up to 0", and every data byte placed at its address one at a time.
Verdict ReferenceHex(const QByteArray& text) {
    QByteArray unified = text;
    unified.replace("\r\n", "\n").replace('\r', '\n');
    QList<QByteArray> lines = unified.split('\n');
    if (unified.endsWith('\n'))
        lines.removeLast();
    Verdict v;
    std::map<quint64, quint8> bytes;
    const auto fault = [&v](int line) {
        v.line = line;
        return v;
    };
    if (std::all_of(lines.cbegin(), lines.cend(),
                    [](const QByteArray& l) { return l.trimmed().isEmpty(); }))
        return fault(0);
    quint64 base = 0;
    bool ended = false;
    for (int n = 1; n <= lines.size(); ++n) {
        const QByteArray line = lines[n - 1].trimmed();
        if (line.isEmpty())
            continue;
        if (ended || !line.startsWith(':') || line.size() % 2 == 0)
            return fault(n);
        QByteArray rec;
        for (qsizetype i = 1; i + 1 < line.size(); i += 2) {
            const int hi = HexValue(line[i]), lo = HexValue(line[i + 1]);
            if (hi < 0 || lo < 0)
                return fault(n);
            rec.append(char(hi * 16 + lo));
        }
        if (rec.size() < 5 || rec.size() != 5 + quint8(rec[0]))
            return fault(n);
        int sum = 0;
        for (char b : rec)
            sum += quint8(b);
        if (sum % 256 != 0)
            return fault(n);
        const int count = quint8(rec[0]);
        const quint64 offset = quint64(quint8(rec[1])) * 256 + quint8(rec[2]);
        const QByteArray data = rec.mid(4, count);
        switch (quint8(rec[3])) {
        case 0:
            for (int i = 0; i < count; ++i) {
                const quint64 at = base + offset + quint64(i);
                if (at > 0xFFFFFFFFULL || bytes.count(at))
                    return fault(n);
                bytes[at] = quint8(data[i]);
            }
            break;
        case 1:
            if (count != 0)
                return fault(n);
            ended = true;
            break;
        case 2:
        case 4:
            if (count != 2)
                return fault(n);
            base = (quint64(quint8(data[0])) * 256 + quint8(data[1])) *
                   (quint8(rec[3]) == 2 ? 16 : 65536);
            break;
        case 3:
        case 5:
            if (count != 4)
                return fault(n);
            break;
        default:
            return fault(n);
        }
    }
    if (!ended)
        return fault(int(lines.size()));
    if (bytes.empty())
        return fault(0);
    for (const auto& [at, byte] : bytes)
        Append(v.runs, at, QByteArray(1, char(byte)));
    v.ok = true;
    return v;
}

quint64 Le(const QByteArray& b, qsizetype at, int size) {
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value * 256 + quint8(b[at + i]);
    return value;
}

// ELF as an ARM Cortex-M build is: 32-bit little-endian, machine ARM. The file bytes of every
// PT_LOAD segment at its physical (load) address, as objcopy -O binary places them. Segments
// are checked in header order against every earlier one.
Verdict ReferenceElf(const QByteArray& file) {
    Verdict v;
    const auto fault = [&v](int segment) {
        v.segment = segment;
        return v;
    };
    if (file.size() < 52 ||
        !file.startsWith("\x7f"
                         "ELF") ||
        file[4] != 1 || file[5] != 1 || Le(file, 18, 2) != 40 /* EM_ARM */)
        return fault(-1);
    const quint64 phoff = Le(file, 28, 4), phentsize = Le(file, 42, 2), phnum = Le(file, 44, 2);
    if (phnum == 0 || phentsize < 32 || phoff + phentsize * phnum > quint64(file.size()))
        return fault(-1);
    struct Piece {
        quint64 address, offset, size;
    };
    QList<Piece> pieces;
    for (quint64 i = 0; i < phnum; ++i) {
        const qsizetype h = qsizetype(phoff + i * phentsize);
        const Piece p{Le(file, h + 12, 4), Le(file, h + 4, 4), Le(file, h + 16, 4)};
        if (Le(file, h, 4) != 1 || p.size == 0)
            continue;
        if (p.offset + p.size > quint64(file.size()) || p.address + p.size > 0x100000000ULL)
            return fault(int(i));
        for (const Piece& q : pieces)
            if (p.address < q.address + q.size && q.address < p.address + p.size)
                return fault(int(i));
        pieces.append(p);
    }
    if (pieces.isEmpty())
        return fault(-1);
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& a, const Piece& b) { return a.address < b.address; });
    for (const Piece& p : pieces)
        Append(v.runs, p.address, file.mid(qsizetype(p.offset), qsizetype(p.size)));
    v.ok = true;
    return v;
}

// The program's segments: sorted, apart (touching pieces joined), none empty, and the plain
// reader's runs.
void CompareSegments(const tw::FirmwareImage& image, const Verdict& v, const char* format) {
    for (qsizetype s = 0; s < qMax(image.segments.size(), v.runs.size()); ++s) {
        if (s >= image.segments.size())
            Fail(format, QStringLiteral("the plain reader has data at %1 the program does not")
                             .arg(tw::HexAddress(v.runs[s].address)));
        const tw::ImageSegment& segment = image.segments[s];
        if (segment.bytes.isEmpty())
            Fail(format, QStringLiteral("segment %1 is empty").arg(s));
        if (s > 0 && segment.address <= image.segments[s - 1].End())
            Fail(format, QStringLiteral("segment %1 at %2 is not apart from the one before it")
                             .arg(s)
                             .arg(tw::HexAddress(segment.address)));
        if (s >= v.runs.size() || segment.address != v.runs[s].address ||
            segment.bytes != v.runs[s].bytes)
            Fail(format, QStringLiteral("segment %1 at %2 (%3 bytes) is not the plain reader's")
                             .arg(s)
                             .arg(tw::HexAddress(segment.address))
                             .arg(segment.bytes.size()));
    }
}

// Reads one format with the meter running and holds the result to the plain reader's
// verdict: the same file read into the same runs, data and memory bounded by the input, and
// a refusal that begins with `where` (the line or segment the plain reader refuses) when
// there is one.
template <typename Read>
void Check(Read read, const Verdict& v, const QString& where, size_t inputSize,
           const char* format) {
    std::optional<tw::FirmwareImage> result;
    tw::fuzz::Allocations used;
    {
        const tw::fuzz::AllocationMeter meter;
        result = read();
        used = meter.Read();
    }
    const tw::FirmwareImage& image = *result;
    if (image.Ok() != v.ok)
        Fail(format, image.Ok()
                         ? QStringLiteral("read a file the plain reader refuses")
                         : QStringLiteral("refused a file the plain reader reads: ") + image.error);
    if (image.DataBytes() > qint64(inputSize))
        Fail(format, QStringLiteral("more data than input"));
    qsizetype held = 0;
    for (const tw::ImageSegment& s : image.segments)
        held += s.bytes.capacity();
    if (quint64(held) > 2 * quint64(inputSize) + 64)
        Fail(format,
             QStringLiteral("segments hold %1 bytes for %2 input bytes").arg(held).arg(inputSize));
    tw::fuzz::CheckAllocations(used, inputSize, 32, 64 * 1024, format);
    if (v.ok)
        CompareSegments(image, v, format);
    else if (!image.segments.isEmpty())
        Fail(format, QStringLiteral("a refused file left segments"));
    if (!image.Ok() && !where.isEmpty() && !image.error.startsWith(where))
        Fail(format, QStringLiteral("the plain reader refuses at \"%1\", the program says \"%2\"")
                         .arg(where, image.error));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    const Verdict hex = ReferenceHex(input);
    Check([&input] { return tw::ReadIntelHex(input); }, hex,
          hex.line > 0 ? QStringLiteral("line %1: ").arg(hex.line) : QString(), size, "HEX:");

    const Verdict elf = ReferenceElf(input);
    Check([&input] { return tw::ReadElf(input); }, elf,
          elf.segment >= 0 ? QStringLiteral("segment %1 ").arg(elf.segment) : QString(), size,
          "ELF:");

    if (size >= 4) {
        const quint32 address = quint32(Le(input, 0, 4));
        const QByteArray bytes = input.mid(4);
        Verdict bin;
        bin.ok = !bytes.isEmpty() && quint64(address) + quint64(bytes.size()) <= 0x100000000ULL;
        if (bin.ok)
            bin.runs.append({address, bytes});
        Check([&] { return tw::ReadRawBinary(bytes, address); }, bin, QString(), size, "BIN:");
    }
    return 0;
}

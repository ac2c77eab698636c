#include "ChunkDecoder.h"

#include <array>

namespace tw {

namespace {

// Windows-1250 for 0x80..0xFF. The five bytes the code page leaves undefined map to the C1
// control of the same value, as the Windows conversion does.
constexpr std::array<char16_t, 128> kCp1250High = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, //
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, //
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, //
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, //
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, //
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, //
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, //
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, //
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, //
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, //
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, //
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, //
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, //
};

} // namespace

QString DecodeWindows1250(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = b < 0x80 ? QChar(b) : QChar(kCp1250High[b - 0x80]);
    }
    return text;
}

namespace {

// Length of the UTF-8 sequence that starts at `at`: the number of bytes of a complete valid
// character, 0 when the bytes there are not UTF-8, or -1 when they are the valid start of a
// character that the end of the data cut.
int Utf8SequenceLength(const unsigned char* data, qsizetype size, qsizetype at) {
    const unsigned char lead = data[at];
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (at + i >= size)
            return -1;
        const unsigned char b = data[at + i];
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF))
            return 0;
    }
    return length;
}

char32_t Utf8CodePoint(const unsigned char* p, int length) {
    switch (length) {
    case 2:
        return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    case 3:
        return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    default:
        return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
               char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    }
}

} // namespace

QString ChunkDecoder::Decode(QByteArrayView chunk) {
    QByteArray bytes;
    bytes.reserve(mCarry.size() + chunk.size());
    bytes.append(mCarry);
    mCarry.clear();
    for (const char c : chunk)
        if (c != '\0')
            bytes.append(c);

    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString text;
    text.reserve(size);
    qsizetype at = 0;
    while (at < size) {
        const unsigned char b = data[at];
        if (b < 0x80) {
            text.append(QChar(b));
            ++at;
            continue;
        }
        // A done cell before a cell to do would read as one Arabic digit (U+06F1); in a
        // tool's output they are the bar's two cells.
        const bool barCells = b == 0xDB && at + 1 < size && data[at + 1] == 0xB1;
        const int length = barCells ? 0 : Utf8SequenceLength(data, size, at);
        if (length < 0) { // cut by the end of this read: wait for the rest
            mCarry = bytes.mid(at);
            break;
        }
        if (length == 0) {
            text.append(QChar(kCp1250High[b - 0x80]));
            ++at;
            continue;
        }
        const char32_t code = Utf8CodePoint(data + at, length);
        if (QChar::requiresSurrogates(code)) {
            text.append(QChar(QChar::highSurrogate(code)));
            text.append(QChar(QChar::lowSurrogate(code)));
        } else {
            text.append(QChar(char16_t(code)));
        }
        at += length;
    }
    return text;
}

QString ChunkDecoder::Flush() {
    const QString rest = DecodeWindows1250(mCarry);
    mCarry.clear();
    return rest;
}

} // namespace tw

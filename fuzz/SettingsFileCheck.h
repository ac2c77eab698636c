#pragma once
// What writing one value may change in a settings file: every line of the old file that the
// write did not replace is still there, byte for byte.

#include "FuzzInput.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>

namespace tw::fuzz {

// The file's lines without their line breaks. A write may rewrite the breaks in the file's
// own style, so the CRs at a line's end count as part of its break: in "x\r\r\n" one CR may
// be read as the break and the other as the line's last byte, and the readers trim it anyway.
inline QList<QByteArray> RawLines(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines) {
        while (line.endsWith('\r'))
            line.chop(1);
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Lines of `before` missing from `after`, counted with repeats.
inline int LinesLost(const QByteArray& before, const QByteArray& after) {
    QHash<QByteArray, int> left;
    for (const QByteArray& line : RawLines(after))
        ++left[line];
    int lost = 0;
    for (const QByteArray& line : RawLines(before)) {
        if (left.value(line) > 0)
            --left[line];
        else
            ++lost;
    }
    return lost;
}

// The bytes with line breaks and bytes outside printable ASCII written as escapes, for the
// report of a broken property.
inline QByteArray Escaped(const QByteArray& bytes) {
    QByteArray out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '\\')
            out += c;
        else
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return out;
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fail("cannot write the input file", path);
}

// After one value was written (or the write was refused): a refused write left the file as
// it was; a done one kept every other line. Returns whether the write was done.
inline bool CheckWrite(const QString& path, const QByteArray& before, bool written,
                       const QString& what) {
    const QByteArray after = ReadAll(path);
    if (!written && after != before)
        Fail("a refused write changed the file", what);
    if (written && LinesLost(before, after) > 1) {
        std::fprintf(stderr, "before: %s\nafter:  %s\n", Escaped(before).constData(),
                     Escaped(after).constData());
        Fail("the write lost other lines", what);
    }
    return written;
}

} // namespace tw::fuzz

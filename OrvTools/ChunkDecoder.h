#pragma once
// Turning a tool's output into text, read by read. The vendor programmer draws its progress
// bar with the bytes 0xB1 and 0xDB of the Windows console; they must arrive as "±" and "Ű",
// as the Central European ANSI code page reads them, while the rest of its output (and that
// of the other tools) is UTF-8.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tw {

// Decodes one tool's output as a stream: UTF-8, where a character that the reads split is
// carried into the next read; each byte that is not part of valid UTF-8 (the bar's 0xB1 and
// 0xDB among them, also the pair 0xDB 0xB1) is read as Windows-1250. Zero bytes are dropped.
class ChunkDecoder {
public:
    // The text of the next read. Up to three bytes of a character not yet complete are kept
    // back for the next call.
    QString Decode(QByteArrayView chunk);
    // The bytes kept back when the stream has ended (as Windows-1250: they never became a
    // UTF-8 character); empty when none.
    QString Flush();

private:
    QByteArray mCarry;
};

// Windows-1250 decoding of every byte (0x00..0x7F as ASCII).
QString DecodeWindows1250(QByteArrayView bytes);

} // namespace tw

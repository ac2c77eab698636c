#pragma once
// Turning one chunk of a tool's output into text. The vendor programmer draws its progress
// bar with the bytes 0xB1 and 0xDB of the Windows console; they must arrive as "±" and "Ű",
// as the Central European ANSI code page reads them.

#include <QByteArrayView>
#include <QString>

namespace tw {

// Decodes one chunk on its own: the text ends at the first zero byte; what is left is taken
// as UTF-8 when it is valid UTF-8, otherwise as Windows-1250.
QString DecodeChunk(QByteArrayView chunk);

// Windows-1250 decoding of every byte (0x00..0x7F as ASCII).
QString DecodeWindows1250(QByteArrayView bytes);

} // namespace tw

#pragma once
// Taking one chunk of a tool's output apart into lines (the programmer's, the size tool's).

#include <QString>
#include <QStringList>

namespace tw {

// True when the text holds only spaces and control characters (or nothing).
bool IsBlankLine(const QString& line);

// The text without leading and trailing spaces and control characters.
QString TrimBlank(const QString& text);

// Splits a chunk at CR, LF or CR LF and drops the blank lines. The lines keep their own
// leading and trailing spaces.
QStringList SplitToolLines(const QString& chunk);

} // namespace tw

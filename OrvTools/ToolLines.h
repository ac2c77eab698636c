#pragma once
// Taking text apart into lines and trimming it: the output of the tools (the programmer's,
// the size tool's) and the build files.

#include <QString>
#include <QStringList>

namespace tw {

// True when the text holds only spaces and control characters (or nothing).
bool IsBlankLine(const QString& line);

// The text without the leading and trailing characters for which `drop` is true.
QString TrimWhere(const QString& text, bool (*drop)(QChar));

// The text without leading and trailing spaces and control characters.
QString TrimBlank(const QString& text);

// Splits a text into lines at CR LF, CR or LF; a line break at the very end gives no
// empty last line.
QStringList SplitTextLines(const QString& text);

// SplitTextLines without the blank lines. The lines keep their own
// leading and trailing spaces.
QStringList SplitToolLines(const QString& chunk);

} // namespace tw

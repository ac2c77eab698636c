#pragma once
// Turning the log's palette values and font requests into Qt objects.

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextCharFormat>

namespace tw {

QColor LogColor(quint32 value);
// The faces the program asks for by name are Windows fonts; each is mapped once, at start, to
// the installed Debian font closest to its metrics, so that no request searches for them.
void RegisterFontSubstitutes();
// The requested face; monospace faces keep a monospace fallback when the face is missing.
QFont LogFontFor(const QString& name, int pointSize, bool bold);
QTextCharFormat LogCharFormat(const QString& name, int pointSize, bool bold, quint32 color);

} // namespace tw

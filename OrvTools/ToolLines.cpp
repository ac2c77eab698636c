#include "ToolLines.h"

namespace tw {

namespace {
bool IsBlankChar(QChar c) {
    return c.unicode() <= 0x20;
}
} // namespace

bool IsBlankLine(const QString& line) {
    for (QChar c : line)
        if (!IsBlankChar(c))
            return false;
    return true;
}

QString TrimBlank(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && IsBlankChar(text[start]))
        ++start;
    while (end > start && IsBlankChar(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QStringList SplitToolLines(const QString& chunk) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = chunk.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && chunk[i] != QLatin1Char('\r') && chunk[i] != QLatin1Char('\n'))
            continue;
        const QString line = chunk.mid(start, i - start);
        if (!IsBlankLine(line))
            lines.append(line);
        if (i + 1 < n && chunk[i] == QLatin1Char('\r') && chunk[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    return lines;
}

} // namespace tw

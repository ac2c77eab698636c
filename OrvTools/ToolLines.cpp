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

QString TrimWhere(const QString& text, bool (*drop)(QChar)) {
    qsizetype start = 0, end = text.size();
    while (start < end && drop(text[start]))
        ++start;
    while (end > start && drop(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString TrimBlank(const QString& text) {
    return TrimWhere(text, IsBlankChar);
}

QStringList SplitTextLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QStringList SplitToolLines(const QString& chunk) {
    QStringList lines = SplitTextLines(chunk);
    lines.removeIf(IsBlankLine);
    return lines;
}

} // namespace tw

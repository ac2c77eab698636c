#pragma once
// Reads the runs of the real log (a QTextDocument) back in the fake log's terms, so tests
// can check text, font, size, style and colour of what the window shows.

#include "FakeLog.h"

#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace tw::test {

inline quint32 ColorValue(const QColor& c) {
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

inline LogRun RunOf(const QTextFragment& frag) {
    const QTextCharFormat f = frag.charFormat();
    const QStringList families = f.fontFamilies().toStringList();
    LogRun r;
    r.text = frag.text();
    r.font = families.value(0);
    r.size = qRound(f.fontPointSize());
    r.bold = f.fontWeight() >= QFont::Bold;
    r.color = ColorValue(f.foreground().color());
    return r;
}

// Runs of one line (a block), neighbouring runs of the same look merged.
inline QList<LogRun> BlockRuns(const QTextBlock& block) {
    QList<LogRun> result;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const LogRun r = RunOf(it.fragment());
        if (!result.isEmpty() && result.last().SameLook(r))
            result.last().text += r.text;
        else
            result.append(r);
    }
    return result;
}

// Runs of line `index` of the document (negative counts from the end, by the log's line
// rule: a final line break adds no line).
inline QList<LogRun> DocLineRuns(const QTextDocument* doc, int index) {
    int lines = doc->blockCount();
    if (lines > 1 && doc->lastBlock().length() == 1)
        --lines;
    if (index < 0)
        index += lines;
    if (index < 0 || index >= lines)
        return {};
    return BlockRuns(doc->findBlockByNumber(index));
}

inline QStringList DocLines(const QTextDocument* doc) {
    const QString text = doc->toPlainText();
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    return lines;
}

} // namespace tw::test

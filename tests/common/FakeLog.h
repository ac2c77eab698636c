#pragma once
// An in-memory log for tests: keeps the log's text and every fragment with its attributes,
// and follows the line rule of the real log exactly.
//
// Line rule: lines are the pieces of the text between line breaks; a line break at the very
// end of the text does not start a line of its own. An empty log has no lines, "a\n" has one
// line ("a"), "a\n\n" has two ("a" and ""), "a\nb" has two.
//
// Line breaks are stored as "\n"; "\r\n" and a lone "\r" in written text become "\n".
//
// The real window log must behave the same way; this class is the reference for it.

#include "LogSink.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtTest/QTest>

#include <utility>

namespace tw::test {

struct LogRun {
    QString text;
    QString font;
    int size = 0;
    bool bold = false;
    quint32 color = 0;

    bool operator==(const LogRun&) const = default;
    bool SameLook(const LogRun& o) const {
        return font == o.font && size == o.size && bold == o.bold && color == o.color;
    }
};

class FakeLog : public tw::ILogSink {
public:
    // ---- ILogSink ----
    void WriteLog(const QString& text, const QString& fontName, int size, bool bold,
                  quint32 color) override {
        Insert(mText.size(), LogRun{Normalised(text), fontName, size, bold, color});
        ++writeCount;
    }
    using tw::ILogSink::WriteLog;

    void AppendLine(const QString& text) override {
        QString add;
        if (!mText.isEmpty() && !mText.endsWith(QLatin1Char('\n')))
            add += QLatin1Char('\n');
        add += Normalised(text) + QLatin1Char('\n');
        // New text takes the attributes of the text before it, as typing at the end would.
        LogRun run = mRuns.isEmpty() ? LogRun{QString(), DefaultFont().name, DefaultFont().size,
                                              DefaultFont().bold, DefaultFont().color}
                                     : mRuns.last();
        run.text = add;
        Insert(mText.size(), run);
        ++appendLineCount;
    }

    // As Lines().size(), without building the lines: the interpreter asks after every line.
    int LineCount() const override {
        if (mText.isEmpty())
            return 0;
        return int(mText.count(QLatin1Char('\n'))) + (mText.endsWith(QLatin1Char('\n')) ? 0 : 1);
    }

    QString LastLine() const override {
        const auto [start, end] = LastLineSpan();
        return mText.mid(start, end - start);
    }

    void RemoveLastLine() override {
        ++removeLastLineCount;
        if (mText.isEmpty())
            return;
        const auto [start, end] = LastLineSpan();
        // The break that ends the last line goes with it; a break before it stays.
        const qsizetype stop = end < mText.size() ? end + 1 : end;
        Erase(start, stop - start);
    }

    void ReplaceLastLine(const QString& text, const LogFont& font) override {
        ++replaceLastLineCount;
        const auto [start, end] = LastLineSpan();
        Erase(start, end - start);
        Insert(start, LogRun{Normalised(text), font.name, font.size, font.bold, font.color});
    }

    void SuspendRedraw() override {
        ++suspendCount;
        ++suspendDepth;
    }
    void ResumeRedraw() override {
        ++resumeCount;
        --suspendDepth;
    }
    void Clear() override {
        mText.clear();
        mRuns.clear();
        ++clearCount;
    }

    // ---- inspection ----
    const QString& Text() const { return mText; }
    const QList<LogRun>& Runs() const { return mRuns; }

    QStringList Lines() const {
        if (mText.isEmpty())
            return {};
        QStringList lines = mText.split(QLatin1Char('\n'));
        if (mText.endsWith(QLatin1Char('\n')))
            lines.removeLast();
        return lines;
    }

    // The fragments of line `index` (clipped to the line, without its line break), with
    // neighbouring fragments of the same look merged. Negative index counts from the end.
    QList<LogRun> LineRuns(int index) const {
        const QStringList lines = Lines();
        if (index < 0)
            index += lines.size();
        QList<LogRun> result;
        if (index < 0 || index >= lines.size())
            return result;
        qsizetype start = 0;
        for (int i = 0; i < index; ++i)
            start += lines[i].size() + 1;
        const qsizetype end = start + lines[index].size();
        qsizetype pos = 0;
        for (const LogRun& r : mRuns) {
            const qsizetype a = qMax(pos, start), b = qMin(pos + r.text.size(), end);
            if (a < b) {
                LogRun piece = r;
                piece.text = r.text.mid(a - pos, b - a);
                if (!result.isEmpty() && result.last().SameLook(piece))
                    result.last().text += piece.text;
                else
                    result.append(piece);
            }
            pos += r.text.size();
        }
        return result;
    }

    // The look of the whole line when it is written in one font and colour; an empty run with
    // font "<mixed>" otherwise (or "<none>" for an empty line).
    LogRun LineLook(int index) const {
        const QList<LogRun> runs = LineRuns(index);
        if (runs.size() == 1)
            return runs.first();
        LogRun r;
        r.font = runs.isEmpty() ? QStringLiteral("<none>") : QStringLiteral("<mixed>");
        return r;
    }

    // Every line as its fragments, "<font size colour>text" each (bold adds " bold" after the
    // size); a line holding only spaces is given as its bare text.
    QStringList Describe() const {
        QStringList out;
        const QStringList lines = Lines();
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].trimmed().isEmpty()) {
                out << lines[i];
                continue;
            }
            QString d;
            for (const LogRun& r : LineRuns(i))
                d += Tag(r.font, r.size, r.bold, r.color) + r.text;
            out << d;
        }
        return out;
    }
    static QString Tag(const QString& font, int size, bool bold, quint32 color) {
        return QStringLiteral("<%1 %2%3 %4>")
            .arg(font)
            .arg(size)
            .arg(bold ? QStringLiteral(" bold") : QString())
            .arg(color);
    }

    static LogFont DefaultFont() { return LogFont{}; }

    int writeCount = 0;
    int appendLineCount = 0;
    int removeLastLineCount = 0;
    int replaceLastLineCount = 0;
    int suspendCount = 0;
    int resumeCount = 0;
    int suspendDepth = 0;
    int clearCount = 0;

private:
    static QString Normalised(QString text) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return text;
    }

    // [start, end) of the last line's text; end is the index of the break that ends it or
    // the text's length. (0, 0) for an empty log.
    std::pair<qsizetype, qsizetype> LastLineSpan() const {
        if (mText.isEmpty())
            return {0, 0};
        qsizetype end = mText.size();
        if (mText.endsWith(QLatin1Char('\n')))
            --end;
        const qsizetype start = end > 0 ? mText.lastIndexOf(QLatin1Char('\n'), end - 1) + 1 : 0;
        return {start, end};
    }

    void Insert(qsizetype at, const LogRun& run) {
        if (run.text.isEmpty())
            return;
        mText.insert(at, run.text);
        qsizetype pos = 0;
        for (qsizetype i = 0; i < mRuns.size(); ++i) {
            const qsizetype len = mRuns[i].text.size();
            if (at == pos) {
                mRuns.insert(i, run);
                return;
            }
            if (at < pos + len) { // split the run that holds the position
                LogRun tail = mRuns[i];
                tail.text = mRuns[i].text.mid(at - pos);
                mRuns[i].text.truncate(at - pos);
                mRuns.insert(i + 1, run);
                mRuns.insert(i + 2, tail);
                return;
            }
            pos += len;
        }
        mRuns.append(run);
    }

    void Erase(qsizetype at, qsizetype count) {
        if (count <= 0)
            return;
        mText.remove(at, count);
        qsizetype pos = 0;
        for (qsizetype i = 0; i < mRuns.size();) {
            const qsizetype len = mRuns[i].text.size();
            const qsizetype a = qMax(pos, at), b = qMin(pos + len, at + count);
            if (a < b)
                mRuns[i].text.remove(a - pos, b - a);
            pos += len;
            if (mRuns[i].text.isEmpty())
                mRuns.removeAt(i);
            else
                ++i;
        }
    }

    QString mText;
    QList<LogRun> mRuns;
};

} // namespace tw::test

// Readable failure messages for QCOMPARE on runs.
namespace QTest {
template <> inline char* toString(const tw::test::LogRun& r) {
    return qstrdup(QStringLiteral("{\"%1\", %2 %3%4, colour %5}")
                       .arg(r.text, r.font)
                       .arg(r.size)
                       .arg(r.bold ? QStringLiteral(" bold") : QString())
                       .arg(r.color)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

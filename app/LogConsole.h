#pragma once
// The program's log: a read-only QTextEdit on black, written fragment by fragment.
// All line operations work at the end of the document with a cursor, so their cost does
// not grow with the length of the log.

#include "LogSink.h"

#include <QObject>
#include <QPoint>

class QTextEdit;
class QTextBlock;

namespace tw {

class LogConsole : public ILogSink {
public:
    explicit LogConsole(QTextEdit* memo);

    void WriteLog(const QString& text, const QString& fontName, int size, bool bold,
                  quint32 color) override;
    using ILogSink::WriteLog;
    void AppendLine(const QString& text) override;
    int LineCount() const override;
    QString LastLine() const override;
    void RemoveLastLine() override;
    void ReplaceLastLine(const QString& text, const LogFont& font) override;
    void SuspendRedraw() override;
    void ResumeRedraw() override;
    void Clear() override;

    // The whole text with "\n" line breaks (for tests and checks).
    QString PlainText() const;
    // The line at `viewportPos` (a point of the log's viewport) when the log cuts it at an
    // edge, so that its end (or start) is out of sight; empty otherwise. Such a line is the
    // log's tooltip there: an error wider than the log is read without scrolling sideways.
    QString CutLineAt(QPoint viewportPos) const;
    QTextEdit* Widget() const { return memo_; }

private:
    bool EndsWithBreak() const;
    void AfterAppend();

    // Shows CutLineAt as the viewport's tooltip.
    class CutLineTip : public QObject {
    public:
        explicit CutLineTip(const LogConsole& log) : log_(log) {}

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        const LogConsole& log_;
    };

    QTextEdit* memo_;
    int suspended_ = 0;
    CutLineTip tip_{*this};
};

} // namespace tw

#pragma once
// The program's log: a read-only QTextEdit on black, written fragment by fragment.
// All line operations work at the end of the document with a cursor, so their cost does
// not grow with the length of the log.

#include "LogSink.h"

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
    QTextEdit* Widget() const { return memo_; }

private:
    bool EndsWithBreak() const;
    void AfterAppend();

    QTextEdit* memo_;
    int suspended_ = 0;
};

} // namespace tw

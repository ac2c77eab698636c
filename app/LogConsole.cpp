#include "LogConsole.h"

#include "LogColors.h"
#include "LogPalette.h"
#include "LogSink.h"
#include "OrvToolsGui.h"

#include <QAbstractTextDocumentLayout>
#include <QHelpEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolTip>

namespace tw {

namespace {

QString NormalizeBreaks(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

LogConsole::LogConsole(QTextEdit* memo) : memo_(memo) {
    memo_->setReadOnly(true);
    memo_->setUndoRedoEnabled(false);
    memo_->setAcceptRichText(false);
    QPalette pal = memo_->palette();
    pal.setColor(QPalette::Base, LogColor(Palette::clBlack));
    pal.setColor(QPalette::Text, LogColor(Palette::LogDefault));
    // Appended text is never left highlighted: selections show in the text's own colours.
    pal.setColor(QPalette::Highlight, LogColor(Palette::clBlack));
    pal.setColor(QPalette::HighlightedText, LogColor(Palette::LogDefault));
    memo_->setPalette(pal);
    // Every text carries its own font, so the log's own one only sizes an empty line. It is
    // the face the lines are written in: a face of its own would cost its own look-up at
    // start.
    memo_->setFont(LogFontFor(LogFace::kConsolas, 9, false));
    memo_->document()->setDocumentMargin(5);
    memo_->viewport()->installEventFilter(&tip_);
}

QString LogConsole::CutLineAt(QPoint viewportPos) const {
    const QTextDocument* doc = memo_->document();
    const QPointF at(viewportPos.x() + memo_->horizontalScrollBar()->value(),
                     viewportPos.y() + memo_->verticalScrollBar()->value());
    const QTextBlock block =
        doc->findBlock(qMax(0, doc->documentLayout()->hitTest(at, Qt::FuzzyHit)));
    if (!block.isValid() || block.text().isEmpty() || block.layout() == nullptr ||
        block.layout()->lineCount() == 0)
        return {};
    const QRectF box = doc->documentLayout()->blockBoundingRect(block);
    if (at.y() < box.top() || at.y() >= box.bottom())
        return {}; // below the last line
    const qreal left = box.left() + block.layout()->lineAt(0).x();
    const qreal right = left + block.layout()->lineAt(0).naturalTextWidth();
    const qreal shownLeft = memo_->horizontalScrollBar()->value();
    const qreal shownRight = shownLeft + memo_->viewport()->width();
    return left < shownLeft || right > shownRight ? block.text() : QString();
}

bool LogConsole::CutLineTip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString line = log_.CutLineAt(help->pos());
    if (line.isEmpty())
        QToolTip::hideText();
    else // rich text, so that the tooltip wraps a line wider than the screen; shown as typed
        QToolTip::showText(help->globalPos(),
                           QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>"),
                           static_cast<QWidget*>(watched));
    return true;
}

void LogConsole::WriteLog(const QString& text, const QString& fontName, int size, bool bold,
                          quint32 color) {
    QTextCursor c(memo_->document());
    c.movePosition(QTextCursor::End);
    c.insertText(NormalizeBreaks(text), LogCharFormat(fontName, size, bold, color));
    AfterAppend();
}

bool LogConsole::EndsWithBreak() const {
    const QTextDocument* doc = memo_->document();
    return doc->blockCount() > 1 && doc->lastBlock().length() == 1;
}

int LogConsole::LineCount() const {
    const QTextDocument* doc = memo_->document();
    if (doc->blockCount() == 1 && doc->lastBlock().length() == 1)
        return 0;
    return EndsWithBreak() ? doc->blockCount() - 1 : doc->blockCount();
}

QString LogConsole::LastLine() const {
    if (LineCount() == 0)
        return {};
    const QTextBlock last = memo_->document()->lastBlock();
    return EndsWithBreak() ? last.previous().text() : last.text();
}

void LogConsole::AppendLine(const QString& text) {
    QTextCursor c(memo_->document());
    c.movePosition(QTextCursor::End);
    QString piece = NormalizeBreaks(text) + QLatin1Char('\n');
    if (LineCount() > 0 && !EndsWithBreak())
        piece.prepend(QLatin1Char('\n'));
    c.insertText(piece);
    AfterAppend();
}

void LogConsole::RemoveLastLine() {
    if (LineCount() == 0)
        return;
    QTextDocument* doc = memo_->document();
    const QTextBlock line = EndsWithBreak() ? doc->lastBlock().previous() : doc->lastBlock();
    QTextCursor c(doc);
    c.setPosition(line.position());
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    AfterAppend();
}

void LogConsole::ReplaceLastLine(const QString& text, const LogFont& font) {
    if (LineCount() == 0) {
        WriteLog(text, font);
        return;
    }
    QTextDocument* doc = memo_->document();
    const QTextBlock line = EndsWithBreak() ? doc->lastBlock().previous() : doc->lastBlock();
    QTextCursor c(doc);
    c.setPosition(line.position());
    c.setPosition(line.position() + line.length() - 1, QTextCursor::KeepAnchor);
    c.insertText(text, LogCharFormat(font.name, font.size, font.bold, font.color));
    AfterAppend();
}

void LogConsole::SuspendRedraw() {
    if (suspended_++ == 0)
        memo_->setUpdatesEnabled(false);
}

void LogConsole::ResumeRedraw() {
    if (suspended_ == 0)
        return;
    if (--suspended_ == 0) {
        memo_->setUpdatesEnabled(true);
        ScrollLogToEnd(memo_);
    }
}

void LogConsole::Clear() {
    memo_->clear();
    memo_->setCurrentCharFormat(QTextCharFormat());
}

QString LogConsole::PlainText() const {
    return memo_->document()->toPlainText();
}

void LogConsole::AfterAppend() {
    if (suspended_ == 0)
        ScrollLogToEnd(memo_);
    // No selection is left behind on the appended text.
    QTextCursor c = memo_->textCursor();
    if (c.hasSelection()) {
        c.clearSelection();
        memo_->setTextCursor(c);
    }
}

} // namespace tw

// The window's log against the reference fake log, and the log's own promises.

#include "DocRuns.h"
#include "FakeLog.h"
#include "LogColors.h"
#include "LogConsole.h"
#include "LogPalette.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolTip>
#include <QtTest>

using namespace tw;
using namespace tw::test;

namespace {

// One step of a script run on both logs: w = write, a = append line, r = remove last line,
// p = replace last line, c = clear.
struct Step {
    char op;
    QString text;
};

// Runs one step on any ILogSink, so the same script drives both the fake reference log and the
// window's log through one interface. Writes and replacements all use one fixed font, so the
// comparison covers text and line structure, not looks. A letter other than w, a, r, p or c
// matches no case and does nothing.
void Apply(ILogSink& log, const Step& s) {
    const LogFont f{QStringLiteral("Consolas"), 10, false, Palette::clAqua};
    switch (s.op) {
    case 'w':
        log.WriteLog(s.text, f);
        break;
    case 'a':
        log.AppendLine(s.text);
        break;
    case 'r':
        log.RemoveLastLine();
        break;
    case 'p':
        log.ReplaceLastLine(s.text, f);
        break;
    case 'c':
        log.Clear();
        break;
    }
}

// Parts are read from their first character, and the text starts after the letter and its colon,
// so "r" gives an empty text. Example: "w:a\\nb#r" gives the steps {w, "a" break "b"} and {r, ""}.
// Because the script is split on '#', a step's text cannot contain '#'.
QList<Step> Parse(const QString& script) {
    // "w:abc\n#a: #r#p:xyz" — steps separated by '#', escapes \n and \r.
    QList<Step> steps;
    for (const QString& part : script.split(QLatin1Char('#'))) {
        Step s{part.at(0).toLatin1(), part.mid(2)};
        // The data rows spell breaks as a backslash plus a letter; they become real break
        // characters only after the split, just before the step runs.
        s.text.replace(QLatin1String("\\n"), QLatin1String("\n"));
        s.text.replace(QLatin1String("\\r"), QLatin1String("\r"));
        steps.append(s);
    }
    return steps;
}

} // namespace

class TestLogConsole : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every test function gets a fresh 400x200 editor with a new LogConsole bound to it, so wrap,
    // scroll-bar and redraw changes made by one case never reach the next.
    void init() {
        memo = new QTextEdit;
        memo->resize(400, 200);
        log = new LogConsole(memo);
    }
    void cleanup() {
        // The log is deleted before the editor it was given.
        delete log;
        delete memo;
    }

    // Each row is a whole script. The rules it checks come from the fake log, e.g. a final break
    // adds no line, and a lone "\r" starts a line just as "\r\n" does.
    void linesFollowTheReference_data() {
        QTest::addColumn<QString>("script");
        QTest::newRow("empty log has no lines") << "w:";
        QTest::newRow("final break adds no line") << "w:abc\\n";
        QTest::newRow("only breaks give empty lines") << "w:\\n\\n\\n";
        QTest::newRow("cr and crlf start lines") << "w:a\\rb\\r\\nc";
        QTest::newRow("append after open line") << "w:abc#a: #a: #w:err\\n";
        QTest::newRow("append on empty log") << "a:#a: ";
        QTest::newRow("remove line ending in break") << "w:a\\nb\\n#r";
        QTest::newRow("remove open last line keeps break before") << "w:a\\nb#r";
        QTest::newRow("remove the only line") << "w:abc#r";
        QTest::newRow("remove on empty log") << "r";
        QTest::newRow("remove empty lines then bar") << "w:bar 0%\\n\\n0%\\n#r#r#r#w:|| 12%";
        QTest::newRow("replace open last line") << "w:x\\n#w:||.. 4%#p:|||. 8%";
        QTest::newRow("replace line ending in break") << "w:x\\ny\\n#p:z";
        QTest::newRow("clear then write starts at top") << "w:a\\nb#c#w:c";
    }
    void linesFollowTheReference() {
        QFETCH(QString, script);
        FakeLog fake;
        // Both logs get the same step, and they are compared after every step rather than only at
        // the end, so a mismatch is reported at the step that caused it. For "w:a\\nb#r" the first
        // comparison sees two lines, and the second sees what is left once the open line "b" is
        // removed.
        for (const Step& s : Parse(script)) {
            Apply(fake, s);
            Apply(*log, s);
            QCOMPARE(log->PlainText(), fake.Text());
            QCOMPARE(log->LineCount(), fake.LineCount());
            QCOMPARE(log->LastLine(), fake.LastLine());
        }
    }

    void fragmentsKeepTheirOwnLook() {
        log->WriteLog(QStringLiteral("Label: "), QStringLiteral("Consolas"), 10, false,
                      Palette::clAqua);
        log->WriteLog(QStringLiteral("value"), QStringLiteral("Verdana"), 11, true,
                      Palette::clWhite);
        log->WriteLog(QStringLiteral("\n\n"), QStringLiteral("Consolas"), 12, false,
                      Palette::clLime);
        const QList<LogRun> runs = DocLineRuns(memo->document(), 0);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0], (LogRun{"Label: ", "Consolas", 10, false, Palette::clAqua}));
        QCOMPARE(runs[1], (LogRun{"value", "Verdana", 11, true, Palette::clWhite}));
        QCOMPARE(log->LineCount(), 2);
        // The empty line made by the break-only fragment keeps that fragment's attributes.
        const QTextBlock empty = memo->document()->findBlockByNumber(1);
        // The size is rounded because the point size comes back as a floating-point value.
        QCOMPARE(qRound(empty.charFormat().fontPointSize()), 12);
        QCOMPARE(ColorValue(empty.charFormat().foreground().color()), Palette::clLime);
    }

    void appendScrollsToTheEnd() {
        // Shown so that the 200 lines give the vertical bar a real range.
        memo->show();
        for (int i = 0; i < 200; ++i)
            log->WriteLog(QStringLiteral("line %1\n").arg(i), QStringLiteral("Consolas"), 10, false,
                          Palette::clWhite);
        QScrollBar* bar = memo->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // Written after moving to the top, the last line must bring the bar back to its maximum
        // and leave no selection in the editor.
        bar->setValue(0); // the user scrolled up
        log->WriteLog(QStringLiteral("one more"), QStringLiteral("Consolas"), 10, false,
                      Palette::clWhite);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(!memo->textCursor().hasSelection());
    }

    // The window's log shows its bars only when the text needs them, so an append can bring
    // the horizontal bar in and take rows from the view at the same moment.
    void lastLineStaysInView_data() {
        QTest::addColumn<int>("shortLines");
        QTest::addColumn<int>("lastLength");
        QTest::newRow("long line into an empty log") << 0 << 300;
        QTest::newRow("long line into a nearly full view") << 9 << 300;
        QTest::newRow("long line into a full view") << 10 << 300;
        QTest::newRow("long line after many lines") << 200 << 300;
        QTest::newRow("short lines overflow only downwards") << 30 << 5;
    }
    void lastLineStaysInView() {
        QFETCH(int, shortLines);
        QFETCH(int, lastLength);
        // With no wrapping and bars shown only when needed, a 300-character line brings in the
        // horizontal bar. The rows cover an empty log, 9 and 10 lines at the edge of a view about
        // ten lines high, and an overflowing one.
        memo->setLineWrapMode(QTextEdit::NoWrap);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        const int lineHeight =
            QFontMetrics(LogFontFor(QStringLiteral("Consolas"), 10, false)).lineSpacing();
        // Ten line heights plus a small margin, so that the rows with 9 and 10 short lines sit
        // exactly where the new horizontal bar takes rows from the view.
        memo->resize(400, 10 * lineHeight + 12);
        memo->show();
        QVERIFY(QTest::qWaitForWindowExposed(memo));
        for (int i = 0; i < shortLines; ++i)
            log->WriteLog(QStringLiteral("line %1\n").arg(i), QStringLiteral("Consolas"), 10, false,
                          Palette::clWhite);
        log->WriteLog(QString(lastLength, QLatin1Char('x')), QStringLiteral("Consolas"), 10, false,
                      Palette::clWhite);
        // The document's end is on the last written line; its cursor rectangle must lie wholly
        // inside the viewport's height.
        QTextCursor end(memo->document());
        end.movePosition(QTextCursor::End);
        const QRect last = memo->cursorRect(end);
        QVERIFY2(last.top() >= 0 && last.bottom() < memo->viewport()->height(),
                 qPrintable(QStringLiteral("last line at %1..%2, view %3 high")
                                .arg(last.top())
                                .arg(last.bottom())
                                .arg(memo->viewport()->height())));
    }

    // A line the log cuts at its right edge (or, scrolled, at its left) is its tooltip there:
    // an error is read whole without scrolling sideways.
    void cutLineIsTheTooltip_data() {
        QTest::addColumn<int>("line"); // the line pointed at; 3 is below the last one
        QTest::addColumn<bool>("scrolledRight");
        QTest::addColumn<QString>("tip");
        const QString error = QStringLiteral("Error: no permission to open serial port "
                                             "/dev/ttyUSB0: add your user to the dialout group");
        QTest::newRow("short line") << 0 << false << QString();
        QTest::newRow("error wider than the log") << 1 << false << error;
        QTest::newRow("scrolled right: its start hidden") << 1 << true << error;
        QTest::newRow("scrolled right: a short line out of sight")
            << 0 << true << QStringLiteral("Selected: /dev/ttyUSB0");
        QTest::newRow("markup shown as typed") << 2 << false << QStringLiteral("<b>") + error;
        QTest::newRow("below the last line") << 3 << false << QString();
    }
    void cutLineIsTheTooltip() {
        QFETCH(int, line);
        QFETCH(bool, scrolledRight);
        QFETCH(QString, tip);
        memo->setLineWrapMode(QTextEdit::NoWrap);
        // 300 pixels wide and unwrapped: the error lines are wider than the view, while "Selected:
        // ..." fits.
        memo->resize(300, 200);
        memo->show();
        QVERIFY(QTest::qWaitForWindowExposed(memo));
        const QString error = QStringLiteral("Error: no permission to open serial port "
                                             "/dev/ttyUSB0: add your user to the dialout group");
        // The third line starts with a literal "<b>" to check that the tip shows markup as typed
        // text.
        for (const QString& text :
             {QStringLiteral("Selected: /dev/ttyUSB0"), error, QStringLiteral("<b>") + error})
            log->WriteLog(text + QLatin1Char('\n'), QStringLiteral("Consolas"), 10, false,
                          Palette::LightRed);
        // Scrolling fully right hides the start of every line, so even the short first line counts
        // as cut.
        memo->horizontalScrollBar()->setValue(scrolledRight ? memo->horizontalScrollBar()->maximum()
                                                            : 0);
        QTextCursor at(memo->document()->findBlockByNumber(qMin(line, 2)));
        QPoint point = memo->cursorRect(at).center() + QPoint(20, line == 3 ? 60 : 0);
        // The x is fixed at 20, so the point is near the view's left edge whatever the cursor
        // rectangle gave.
        point.setX(20);
        // CutLineAt is checked directly first, then through a real tooltip event sent to the
        // viewport, so both the lookup and its wiring to the tooltip are covered.
        QCOMPARE(log->CutLineAt(point), tip);

        QHelpEvent help(QEvent::ToolTip, point, memo->viewport()->mapToGlobal(point));
        QApplication::sendEvent(memo->viewport(), &help);
        if (tip.isEmpty())
            QVERIFY(!QToolTip::isVisible());
        else
            QCOMPARE(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), tip);
        // Hidden so that the next row starts with no tooltip visible.
        QToolTip::hideText();
    }

    void suspendedRedrawResumesOnce() {
        // Suspend and resume nest like a counter: two suspends need two resumes before updates
        // come back.
        log->SuspendRedraw();
        log->SuspendRedraw();
        QVERIFY(!memo->updatesEnabled());
        log->ResumeRedraw();
        QVERIFY(!memo->updatesEnabled());
        log->ResumeRedraw();
        QVERIFY(memo->updatesEnabled());
        log->ResumeRedraw(); // unbalanced resume is harmless
        QVERIFY(memo->updatesEnabled());
    }

    void blackBackgroundAndDefaultFont() {
        // Constructing the log turns the editor into a black, read-only console with 9-point text
        // in the default log colour.
        QCOMPARE(ColorValue(memo->palette().color(QPalette::Base)), Palette::clBlack);
        QCOMPARE(ColorValue(memo->palette().color(QPalette::Text)), Palette::LogDefault);
        QCOMPARE(memo->font().family(), QStringLiteral("Consolas"));
        QCOMPARE(memo->font().pointSize(), 9);
        QVERIFY(memo->isReadOnly());
    }

private:
    QTextEdit* memo = nullptr;
    LogConsole* log = nullptr;
};

QTEST_MAIN(TestLogConsole)
#include "tst_logconsole.moc"

// The fake log is the reference for the window log's line rule; these cases pin it down.

#include "FakeLog.h"

#include <QtTest/QtTest>

using tw::test::FakeLog;
using tw::test::LogRun;

// The cases pin how written text splits into lines and how line edits act on both the text and its
// runs of font and colour.
class TestFakeLog : public QObject {
    Q_OBJECT
private slots:
    void lineRule_data();
    void lineRule();
    void removeLastLine_data();
    void removeLastLine();
    void appendLine_data();
    void appendLine();
    void replaceLastLineKeepsPositionAndBreak();
    void runsFollowEdits();
};

// LF, CR LF and a lone CR each end a line. A final break does not open a new empty line, so "a\n"
// is one line while "a\n\n" is two.
void TestFakeLog::lineRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("one line with break") << "a\n" << QStringList{"a"};
    QTest::newRow("one line without break") << "a" << QStringList{"a"};
    QTest::newRow("trailing empty line") << "a\n\n" << QStringList{"a", ""};
    QTest::newRow("only a break") << "\n" << QStringList{""};
    QTest::newRow("crlf and cr") << "a\r\nb\rc" << QStringList{"a", "b", "c"};
}

void TestFakeLog::lineRule() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    FakeLog log;
    // The last argument is the run's colour; these tests give each write its own number so runs
    // can be told apart.
    log.WriteLog(text, "Consolas", 10, false, 1);
    QCOMPARE(log.Lines(), lines);
    QCOMPARE(log.LineCount(), lines.size());
    QCOMPARE(log.LastLine(), lines.isEmpty() ? QString() : lines.last());
}

// The last line goes with its own break, but the break that ended the line before stays: "a\nb"
// leaves "a\n". Removing from a one-line or empty log leaves an empty log.
void TestFakeLog::removeLastLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    QTest::newRow("ends with break") << "a\nb\n"
                                     << "a\n";
    QTest::newRow("no final break: break before stays") << "a\nb"
                                                        << "a\n";
    QTest::newRow("empty last line") << "a\n\n"
                                     << "a\n";
    QTest::newRow("single line") << "a"
                                 << "";
    QTest::newRow("single line with break") << "a\n"
                                            << "";
    QTest::newRow("empty log") << ""
                               << "";
}

void TestFakeLog::removeLastLine() {
    QFETCH(QString, text);
    QFETCH(QString, after);
    FakeLog log;
    log.WriteLog(text, "Consolas", 10, false, 1);
    log.RemoveLastLine();
    QCOMPARE(log.Text(), after);
}

// A break is added first only when the log has text not already ending in one, and the new line
// always ends with a break. An empty line is appended as just "\n".
void TestFakeLog::appendLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("after");
    QTest::newRow("empty log") << ""
                               << " "
                               << " \n";
    QTest::newRow("empty line into empty log") << ""
                                               << ""
                                               << "\n";
    QTest::newRow("log ends with break") << "a\n"
                                         << ""
                                         << "a\n\n";
    QTest::newRow("log without final break") << "a"
                                             << " "
                                             << "a\n \n";
}

void TestFakeLog::appendLine() {
    QFETCH(QString, text);
    QFETCH(QString, line);
    QFETCH(QString, after);
    FakeLog log;
    log.WriteLog(text, "Consolas", 10, false, 1);
    log.AppendLine(line);
    QCOMPARE(log.Text(), after);
    QCOMPARE(log.LastLine(), line);
}

// The last line's text and look are swapped in place. It keeps the break that ended it, or stays
// open if it had none.
void TestFakeLog::replaceLastLineKeepsPositionAndBreak() {
    FakeLog log;
    log.WriteLog("a\nbar\n", "Consolas", 10, false, 1);
    log.ReplaceLastLine("new", tw::LogFont{"Verdana", 11, true, 7});
    QCOMPARE(log.Text(), QString("a\nnew\n"));
    QCOMPARE(log.LineRuns(-1), (QList<LogRun>{{"new", "Verdana", 11, true, 7}}));

    FakeLog open;
    open.WriteLog("a\nbar", "Consolas", 10, false, 1);
    open.ReplaceLastLine("x", tw::LogFont{"Consolas", 10, false, 2});
    QCOMPARE(open.Text(), QString("a\nx"));
}

void TestFakeLog::runsFollowEdits() {
    FakeLog log;
    log.WriteLog("lab", "Consolas", 10, false, 1);
    log.WriteLog("el\nsecond", "Verdana", 9, false, 2);
    QCOMPARE(log.LineRuns(0),
             (QList<LogRun>{{"lab", "Consolas", 10, false, 1}, {"el", "Verdana", 9, false, 2}}));
    log.RemoveLastLine();
    QCOMPARE(log.Runs().size(), 2);
    QCOMPARE(log.Runs().last().text, QString("el\n"));
    log.WriteLog("tail", "Consolas", 12, false, 3);
    log.ReplaceLastLine("T", tw::LogFont{"Consolas", 10, false, 4});
    QCOMPARE(log.LineRuns(-1), (QList<LogRun>{{"T", "Consolas", 10, false, 4}}));
    QCOMPARE(log.LineRuns(0).size(), 2);
    log.Clear();
    QVERIFY(log.Runs().isEmpty());
    QCOMPARE(log.LineCount(), 0);
}

QTEST_GUILESS_MAIN(TestFakeLog)
#include "tst_fakelog.moc"

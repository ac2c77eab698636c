// The interpreter fed with the real byte stream of the simulated programmer, cut into chunks
// at every place the reads of the process runner could cut it.

#include "ChunkDecoder.h"
#include "CliContract.h"
#include "CliOutputInterpreter.h"
#include "FakeLog.h"
#include "LogPalette.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace tw;
using tw::test::FakeLog;
using tw::test::LogRun;

namespace {

const UploadContext kContext{false, 1048576, 131072};

QStringList Describe(const FakeLog& log) {
    return log.Describe();
}

// Renders the chunks with one interpreter on a fresh log; the chunks are decoded as one
// stream, as the runner decodes the reads of one run.
void Render(FakeLog& log, const QList<QByteArray>& chunks) {
    CliOutputInterpreter in(log);
    in.SetContext(kContext);
    ChunkDecoder decoder;
    for (const QByteArray& c : chunks)
        in.InterpretCliOutput(decoder.Decode(c));
    in.InterpretCliOutput(decoder.Flush());
    in.FlushPending();
}

// Whether the byte at `pos` lies inside a line of the progress bar.
bool InsideBarLine(const QByteArray& bytes, qsizetype pos) {
    const qsizetype start = bytes.lastIndexOf('\n', pos - 1) + 1;
    qsizetype end = bytes.indexOf('\n', pos);
    if (end < 0)
        end = bytes.size();
    const QByteArray line = bytes.mid(start, end - start);
    return line.contains(char(0xB1)) || line.contains(char(0xDB));
}

bool IsBarLike(const QString& line) {
    return line.contains(QLatin1Char('|')) || line.contains(QChar(0x00B7));
}

// How many of `a` appear in `b` in the same order, at most (longest common subsequence).
qsizetype CommonInOrder(const QStringList& a, const QStringList& b) {
    QList<qsizetype> row(b.size() + 1, 0), prev(b.size() + 1, 0);
    for (const QString& x : a) {
        for (qsizetype j = 0; j < b.size(); ++j)
            row[j + 1] = x == b[j] ? prev[j] + 1 : qMax(prev[j + 1], row[j]);
        std::swap(row, prev);
    }
    return prev[b.size()];
}

// Index of the only line holding filled cells; -1 when there is none, -2 when several.
int BarLine(const FakeLog& log) {
    int found = -1;
    const QStringList lines = log.Lines();
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(QLatin1Char('|')))
            found = found == -1 ? i : -2;
    return found;
}

} // namespace

class TestCliStream : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyCut_data();
    void everyCut();
    void runnerLikeChunks();

private:
    QByteArray RunSimulator(const QStringList& args, bool crlf);
    QTemporaryDir mDir;
    QString mSim;
};

void TestCliStream::initTestCase() {
    mSim = qEnvironmentVariable("TARNWICK_SIM_PROGRAM");
    QVERIFY2(QFileInfo(mSim).isExecutable(), qPrintable("simulator not built: " + mSim));
    QVERIFY(mDir.isValid());
    QVERIFY(QDir(mDir.path()).mkpath("my fw"));
    for (const char* name : {"my fw/blink app.elf", "my fw/blink.hex", "my fw/blink.bin"}) {
        QFile f(mDir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'x'));
    }
}

QByteArray TestCliStream::RunSimulator(const QStringList& args, bool crlf) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARNWICK_SIM_LINE_DELAY_MS", "0");
    env.insert("TARNWICK_SIM_FLUSH", "0");
    env.insert("TARNWICK_SIM_CRLF", crlf ? "1" : "0");
    env.insert("TARNWICK_SIM_JOURNAL", mDir.filePath("journal.txt"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(mDir.path());
    p.start(mSim, args);
    if (!p.waitForFinished(30000))
        return {};
    return p.readAll();
}

void TestCliStream::everyCut_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("crlf");
    const QString dir = mDir.path() + "/my fw/";
    QTest::newRow("swd elf, LF") << UploadArguments(Transport::SWD, "", dir + "blink app.elf",
                                                    false, "0x08000000")
                                 << false;
    QTest::newRow("swd bin verify, CR LF")
        << UploadArguments(Transport::SWD, "", dir + "blink.bin", true, "0x08000000") << true;
    QTest::newRow("uart hex verify, CR LF")
        << UploadArguments(Transport::UART, "/dev/ttyACM0", dir + "blink.hex", true, "0x08000000")
        << true;
}

void TestCliStream::everyCut() {
    QFETCH(QStringList, args);
    QFETCH(bool, crlf);
    const QByteArray bytes = RunSimulator(args, crlf);
    QVERIFY(bytes.contains("File download complete"));

    // The stream in one piece.
    FakeLog whole;
    Render(whole, {bytes});
    const QStringList wholeLines = whole.Lines();
    const int bar = BarLine(whole);
    QVERIFY(bar >= 0);
    QCOMPARE(wholeLines[bar], QString(50, QLatin1Char('|')) + "  100%");
    QCOMPARE(whole.LineLook(bar).color, Palette::clLime);
    QCOMPARE(wholeLines[bar - 1], QString("flash programming..."));
    QCOMPARE(wholeLines[bar + 1], QString());
    QVERIFY(wholeLines.contains("Device name : STM32F405xx/F407xx/F415xx/F417xx"));
    QVERIFY(wholeLines.contains("Flash size  : 1 MB"));
    QVERIFY(wholeLines.contains("RAM size    : 128 KB"));
    QVERIFY(!whole.Text().contains(QChar(0x00B7))); // the dotted bar was drawn over

    QStringList realLines; // the lines of the one-piece log that are not the bar
    for (const QString& l : wholeLines)
        if (!IsBarLike(l))
            realLines << l;

    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        const QString where = QStringLiteral("cut at %1").arg(cut);
        FakeLog log;
        Render(log, {bytes.left(cut), bytes.mid(cut)});
        const QStringList lines = log.Lines();

        if (InsideBarLine(bytes, cut)) {
            // A bar line cut by the boundary is joined again: the log is the one-piece log.
            QVERIFY2(Describe(log) == Describe(whole), qPrintable(where));
        } else {
            // Elsewhere a chunk boundary acts as a line break and as nothing else.
            FakeLog broken;
            Render(broken, {bytes.left(cut) + "\n" + bytes.mid(cut)});
            QVERIFY2(Describe(log) == Describe(broken), qPrintable(where));
        }

        // No real line is lost: all of them appear in order, but for what the cut line gave
        // (at most two lines: the Flash and RAM sizes come from one line of the tool).
        QVERIFY2(CommonInOrder(realLines, lines) >= realLines.size() - 2, qPrintable(where));

        // Whatever the cut, the bar ends at "100%" in lime on one line.
        const int b = BarLine(log);
        QVERIFY2(b >= 0, qPrintable(where + ": not exactly one bar line"));
        QVERIFY2(lines[b].endsWith(" 100%"), qPrintable(where + ": " + lines[b]));
        QVERIFY2(log.LineLook(b).color == Palette::clLime, qPrintable(where));
        QVERIFY2(lines.size() <= wholeLines.size() + 2, qPrintable(where));
    }
}

void TestCliStream::runnerLikeChunks() {
    // Reads that return whole writes of the tool: the log is the same as in one piece.
    const QByteArray bytes = RunSimulator(
        UploadArguments(Transport::SWD, "", mDir.path() + "/my fw/blink.hex", false, "0x08000000"),
        false);
    FakeLog whole;
    Render(whole, {bytes});

    QList<QByteArray> chunks;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // after every line, and between the groups of a line
        const bool lineEnd = bytes[i] == '\n';
        const bool groupEnd = bytes[i] == '%' && i + 1 < bytes.size() && bytes[i + 1] != '\n';
        if (lineEnd || groupEnd) {
            chunks << bytes.mid(start, i + 1 - start);
            start = i + 1;
        }
    }
    chunks << bytes.mid(start);
    FakeLog log;
    Render(log, chunks);
    QCOMPARE(Describe(log), Describe(whole));
}

QTEST_GUILESS_MAIN(TestCliStream)
#include "tst_clistream.moc"

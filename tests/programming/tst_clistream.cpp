// The interpreter fed with real byte streams, cut into chunks at every place the reads of the
// process runner could cut them: the simulated programmer's output, and transcripts of the
// vendor's programmer as published (tests/fixtures/transcripts). The log never depends on
// where the reads fall.

#include "ChunkDecoder.h"
#include "CliContract.h"
#include "CliOutputInterpreter.h"
#include "FakeLog.h"
#include "LogPalette.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace tw;
using tw::test::FakeLog;
using tw::test::LogRun;

namespace {

const UploadContext kContext{false, 1048576, 131072};

// Renders the chunks with one interpreter on a fresh log; the chunks are decoded as one
// stream, as the runner decodes the reads of one run.
void Render(FakeLog& log, const QList<QByteArray>& chunks, bool* sawError = nullptr) {
    CliOutputInterpreter in(log);
    in.SetContext(kContext);
    ChunkDecoder decoder;
    for (const QByteArray& c : chunks)
        in.InterpretCliOutput(decoder.Decode(c));
    in.InterpretCliOutput(decoder.Flush());
    in.FlushPending();
    if (sawError)
        *sawError = in.SawErrorLine();
}

QStringList Describe(const QList<QByteArray>& chunks) {
    FakeLog log;
    Render(log, chunks);
    return log.Describe();
}

QList<QByteArray> CutAt(const QByteArray& bytes, QList<qsizetype> cuts) {
    std::sort(cuts.begin(), cuts.end());
    QList<QByteArray> chunks;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        chunks << bytes.mid(from, cut - from);
        from = cut;
    }
    chunks << bytes.mid(from);
    return chunks;
}

// Where two logs first differ, for a failure message.
QString FirstDifference(const QStringList& a, const QStringList& b) {
    for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i)
        if (a.value(i) != b.value(i))
            return QStringLiteral("line %1: \"%2\" / \"%3\"").arg(i).arg(a.value(i), b.value(i));
    return QString();
}

// ---- Transcripts of the vendor's programmer ----

// The first line of a transcript file names its source; the tool's output follows.
QString ReadTranscript(const QString& name) {
    QFile file(QStringLiteral(TARNWICK_TRANSCRIPTS_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(file.readAll());
    return text.mid(text.indexOf(QLatin1Char('\n')) + 1);
}

QStringList TranscriptNames() {
    return QDir(QStringLiteral(TARNWICK_TRANSCRIPTS_DIR))
        .entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
}

// The published texts show the bar as the console draws it: "█" (U+2588) for a cell done,
// "▒" (U+2592) for one to do. The Windows tool writes them into a pipe as the console code
// page's bytes 0xDB and 0xB1.
const QChar kCellDone(0x2588);
const QChar kCellToDo(0x2592);

enum class Form {
    Console,  // the bar as the Windows tool writes it into a pipe
    InPlace,  // as Console, and each finished bar as the tool draws it: the cells to do, then
              // groups of done cells redrawn in place after a CR, without a line break
    Published // the text as published, UTF-8 throughout (the bar is then ordinary text)
};

// A published bar line of done cells only: redrawn in place, in ten groups.
QString BarDrawnInPlace(const QString& line) {
    static const QRegularExpression bar(QStringLiteral("^(\u2588+) (\\d+)%$"));
    const QRegularExpressionMatch m = bar.match(line);
    if (!m.hasMatch())
        return line;
    const int cells = int(m.captured(1).size());
    const int percent = m.captured(2).toInt();
    QString drawn = QString(cells, kCellToDo) + QStringLiteral(" 0%\r");
    for (int step = 1; step <= 10; ++step)
        drawn += QString(cells * step / 10 - cells * (step - 1) / 10, kCellDone) +
                 QStringLiteral(" %1%").arg(percent * step / 10);
    return drawn;
}

QByteArray ToolBytes(const QString& text, Form form, const QByteArray& lineEnd) {
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    QByteArray bytes;
    for (QString line : lines) {
        if (form == Form::InPlace)
            line = BarDrawnInPlace(line);
        for (const QChar c : line) {
            if (form != Form::Published && c == kCellDone)
                bytes += char(0xDB);
            else if (form != Form::Published && c == kCellToDo)
                bytes += char(0xB1);
            else
                bytes += QString(c).toUtf8();
        }
        bytes += lineEnd;
    }
    return bytes;
}

// How each transcript's run ended, as its source tells: true when the tool failed.
const QMap<QString, bool> kFailed{
    {"dfu-no-device.txt", true},        {"dfu-read-protected.txt", true},
    {"dfu-verify-failed.txt", true},    {"no-probe.txt", true},
    {"swd-download-verify.txt", false}, {"swd-erase-failed.txt", true},
    {"swd-linux-bar.txt", false},       {"swd-linux-write-reset.txt", false},
    {"swd-write8-bar-error.txt", true}, {"swd-write8-error.txt", true},
    {"target-not-found.txt", true},     {"uart-read-protected.txt", true},
    {"wrong-file.txt", true},
};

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
    void transcriptCuts_data();
    void transcriptCuts();
    void everyTranscriptHasAVerdict();
    void transcriptVerdicts_data();
    void transcriptVerdicts();
    void barRedrawnInPlaceAdvancesLive();
    void barsReachTheirEnd_data();
    void barsReachTheirEnd();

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
    QVERIFY2(!TranscriptNames().isEmpty(), TARNWICK_TRANSCRIPTS_DIR);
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

    // Wherever one read ends and the next begins, the log is the one-piece log.
    const QStringList expected = whole.Describe();
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        const QStringList log = Describe({bytes.left(cut), bytes.mid(cut)});
        QVERIFY2(log == expected, qPrintable(QStringLiteral("cut at %1, ").arg(cut) +
                                             FirstDifference(log, expected)));
    }
}

void TestCliStream::runnerLikeChunks() {
    // Reads that return whole writes of the tool: the log is the same as in one piece.
    const QByteArray bytes = RunSimulator(
        UploadArguments(Transport::SWD, "", mDir.path() + "/my fw/blink.hex", false, "0x08000000"),
        false);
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
    QCOMPARE(Describe(chunks), Describe({bytes}));
}

// Every transcript, with every kind of line break, with the bar as the Windows tool writes it
// (also redrawn in place) and as published in UTF-8: one read per byte, a cut at every place,
// and reads of random lengths all give the log of the output in one piece.
void TestCliStream::transcriptCuts_data() {
    QTest::addColumn<QByteArray>("bytes");
    const struct {
        const char* name;
        Form form;
        QByteArray lineEnd;
    } kinds[] = {
        {"LF", Form::Console, "\n"},
        {"CR LF", Form::Console, "\r\n"},
        {"CR", Form::Console, "\r"},
        {"bar redrawn in place, CR LF", Form::InPlace, "\r\n"},
        {"bar redrawn in place, LF", Form::InPlace, "\n"},
        {"UTF-8 as published, CR LF", Form::Published, "\r\n"},
    };
    for (const QString& name : TranscriptNames())
        for (const auto& kind : kinds)
            QTest::addRow("%s, %s", qPrintable(name), kind.name)
                << ToolBytes(ReadTranscript(name), kind.form, kind.lineEnd);
}

void TestCliStream::transcriptCuts() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!bytes.isEmpty());
    const QStringList expected = Describe({bytes});

    QList<QByteArray> bytewise;
    for (const char b : bytes)
        bytewise << QByteArray(1, b);
    QStringList log = Describe(bytewise);
    QVERIFY2(log == expected, qPrintable("one read per byte, " + FirstDifference(log, expected)));

    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        log = Describe(CutAt(bytes, {cut}));
        QVERIFY2(log == expected, qPrintable(QStringLiteral("cut at %1, ").arg(cut) +
                                             FirstDifference(log, expected)));
    }

    QRandomGenerator random(20261213);
    for (int round = 0; round < 50; ++round) {
        QList<qsizetype> cuts;
        for (qsizetype at = 1 + random.bounded(40); at < bytes.size(); at += 1 + random.bounded(40))
            cuts << at;
        log = Describe(CutAt(bytes, cuts));
        QVERIFY2(log == expected, qPrintable(QStringLiteral("random cuts, round %1, ").arg(round) +
                                             FirstDifference(log, expected)));
    }
}

void TestCliStream::everyTranscriptHasAVerdict() {
    QCOMPARE(TranscriptNames(), kFailed.keys());
}

// Each transcript ends as its run did: a failure when the tool failed, a success otherwise.
// Every line of it is in the log whole, as that line alone is shown.
void TestCliStream::transcriptVerdicts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Form>("form");
    QTest::addColumn<bool>("failed");
    for (const QString& name : TranscriptNames()) {
        QTest::addRow("%s, as the tool writes it", qPrintable(name))
            << ReadTranscript(name) << Form::Console << kFailed.value(name);
        QTest::addRow("%s, UTF-8 as published", qPrintable(name))
            << ReadTranscript(name) << Form::Published << kFailed.value(name);
    }
}

void TestCliStream::transcriptVerdicts() {
    QFETCH(QString, text);
    QFETCH(Form, form);
    QFETCH(bool, failed);
    // Reads of the runner's size, cut where they fall.
    const QByteArray bytes = ToolBytes(text, form, "\r\n");
    QList<qsizetype> cuts;
    for (qsizetype at = 700; at < bytes.size(); at += 700)
        cuts << at;
    FakeLog log;
    bool sawError = false;
    Render(log, CutAt(bytes, cuts), &sawError);
    QCOMPARE(sawError, failed);

    // The lines each transcript line gives alone, in order among the log's lines (blank lines
    // left out: the bar takes blank lines above it away). Bar lines depend on the bar before.
    QStringList shown;
    const QStringList lines = log.Lines(), looks = log.Describe();
    for (int i = 0; i < lines.size(); ++i)
        if (!lines[i].trimmed().isEmpty())
            shown << looks[i];
    qsizetype next = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.contains(kCellDone) || line.contains(kCellToDo))
            continue;
        FakeLog alone;
        Render(alone, {ToolBytes(line + QLatin1Char('\n'), form, "\r\n")});
        for (int i = 0; i < alone.Lines().size(); ++i) {
            if (alone.Lines()[i].trimmed().isEmpty())
                continue;
            const QString want = alone.Describe()[i];
            while (next < shown.size() && shown[next] != want)
                ++next;
            QVERIFY2(next < shown.size(), qPrintable("not whole in the log: " + want));
            ++next;
        }
    }
}

// The tool redraws its bar in place, with no line break until it is done: every group shows
// in the log when it arrives, not when the line ends.
void TestCliStream::barRedrawnInPlaceAdvancesLive() {
    const QByteArray bytes =
        ToolBytes(ReadTranscript("swd-write8-error.txt"), Form::InPlace, "\r\n");
    FakeLog log;
    CliOutputInterpreter in(log);
    in.SetContext(kContext);
    ChunkDecoder decoder;
    int groups = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Reads that end where the tool pauses: after each group's "%".
        if (bytes[i] != '%' || bytes.mid(i - 2, 2) == " 0")
            continue;
        in.InterpretCliOutput(decoder.Decode(bytes.mid(from, i + 1 - from)));
        from = i + 1;
        const int step = groups++ % 10 + 1;
        const int cells = 50 * step / 10;
        QCOMPARE(log.LastLine(), QString(cells, u'|') + QString(50 - cells, QChar(0x00B7)) +
                                     QStringLiteral("  %1%").arg(10 * step));
    }
    QCOMPARE(groups, 30); // the transcript's three bars, ten groups each
    in.InterpretCliOutput(decoder.Decode(bytes.mid(from)));
    in.FlushPending();
    QCOMPARE(log.Describe(),
             Describe({ToolBytes(ReadTranscript("swd-write8-error.txt"), Form::Console, "\r\n")}));
}

// Every bar of a run that succeeded ends full, in green, whatever form the tool's build drew it
// in: the Windows bytes, UTF-8, "▒" cells up to "100%" (v2.1 on Linux), "[=====]".
void TestCliStream::barsReachTheirEnd_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("bars");
    const struct {
        const char* name;
        int bars;
    } runs[] = {
        {"swd-download-verify.txt", 2}, {"swd-linux-bar.txt", 1}, {"swd-linux-write-reset.txt", 1}};
    for (const auto& run : runs) {
        for (const Form form : {Form::Console, Form::Published})
            QTest::addRow("%s, %s", run.name, form == Form::Console ? "console bytes" : "UTF-8")
                << ToolBytes(ReadTranscript(run.name), form, "\r\n") << run.bars;
    }
}

void TestCliStream::barsReachTheirEnd() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, bars);
    FakeLog log;
    Render(log, {bytes});
    QStringList drawn;
    const QStringList lines = log.Lines();
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (!line.contains(QLatin1Char('|')) && !line.contains(QChar(0x00B7)))
            continue;
        drawn << line;
        QCOMPARE(log.LineLook(i).color, Palette::clLime);
    }
    QCOMPARE(drawn, QStringList(qsizetype(bars), QString(50, u'|') + QStringLiteral("  100%")));
}

QTEST_GUILESS_MAIN(TestCliStream)
#include "tst_clistream.moc"

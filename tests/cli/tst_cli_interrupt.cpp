// Ctrl-C, a polite kill or a closed terminal while the program works from the command line: the
// programmer is stopped together with the helpers it started, the program says what was left of the
// chip (in the JSON summary too) and ends with the shell's code for the signal (130, 143, 129). In
// a production run the first signal is acknowledged and the board finished, the second aborts it
// and records it. A record that the disk can no longer take fails the run.
//
// Every signal is sent at a known moment: the simulated programmer (or a stand-in helper of
// the open programmer) stops at a set point and says so in its pause file.

#include "FixturePaths.h"
#include "SimJournal.h"
#include "SmallDisk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstring>

using namespace tw::test;

namespace {

const QString kElf = QStringLiteral(TARNWICK_SAMPLE_DIR "/Release/F407Blink.elf");
constexpr int kWaitMs = 60000;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True while the process runs (a zombie has ended).
bool Alive(qint64 pid) {
    const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return false;
    const char state = stat.at(close + 2);
    return state != 'Z' && state != 'X';
}

// The program with a home of its own and one programmer in its tool folder, started on a
// command line, with the pause file its tools stop at.
class Bench {
public:
    Bench() : tools(home.path() + QStringLiteral("/Documents/Tarnwick/tools/bin")) {
        QDir().mkpath(tools);
        env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NO_COLOR"})
            env.remove(QString::fromLatin1(name));
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("TARNWICK_SIM_LINE_DELAY_MS", "0");
        env.insert("TARNWICK_SIM_PAUSE_FILE", PauseFile());
        program.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~Bench() {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
        for (const qint64 pid : paused)
            if (Alive(pid))
                ::kill(pid_t(pid), SIGKILL);
    }

    void WithSimulator() const {
        Install(QStringLiteral(TARNWICK_SIM_CLI), QStringLiteral("STM32_Programmer_CLI"));
    }
    void WithOpenProgrammerOnly() const {
        Install(QStringLiteral(TARNWICK_OPEN_PROGRAMMER), QStringLiteral("stm32_open_programmer"));
    }
    void Install(const QString& from, const QString& name) const {
        QFile::copy(from, tools + QLatin1Char('/') + name);
        QFile::setPermissions(tools + QLatin1Char('/') + name,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString PauseFile() const { return home.filePath(QStringLiteral("paused")); }
    QString Journal() const { return tools + QStringLiteral("/STM32_Programmer_CLI.journal"); }

    void Start(const QStringList& args) {
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TARNWICK_PROGRAM), args);
    }
    // Waits until a tool has stopped at its pause; false when none did.
    bool WaitForPause() {
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(PauseFile())) {
            if (clock.elapsed() > kWaitMs || program.waitForFinished(20))
                return false;
        }
        paused << ReadAll(PauseFile()).trimmed().toLongLong();
        return paused.last() > 0;
    }
    // The tool goes on from its pause.
    void Release() { QFile::remove(PauseFile()); }
    void Signal(int signal) const { ::kill(pid_t(program.processId()), signal); }
    // Waits until the output (standard output or error) holds `text`.
    bool WaitForOutput(const QByteArray& text) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            Take();
            if ((out + err).contains(text))
                return true;
            if (clock.elapsed() > kWaitMs || program.state() == QProcess::NotRunning)
                return false;
            program.waitForReadyRead(100);
        }
    }
    // The exit code once the program has ended, -1 when it did not end by itself.
    int Finish() {
        if (!program.waitForFinished(kWaitMs))
            return -1;
        Take();
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }
    QString Output() const { return QString::fromUtf8(out + err); }
    // The record's lines, the header first.
    static QStringList RecordLines(const QString& folder) {
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.csv")});
        if (files.size() != 1)
            return {};
        return QString::fromUtf8(ReadAll(folder + QLatin1Char('/') + files.first()))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    QTemporaryDir home;
    const QString tools;
    QProcessEnvironment env;
    QProcess program;
    QByteArray out, err;
    QList<qint64> paused; // the tools that stopped at the pause

private:
    void Take() {
        out += program.readAllStandardOutput();
        err += program.readAllStandardError();
    }
};

} // namespace

class TestCliInterrupt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An upload stopped while the chip is asked leaves it untouched; stopped while it is
    // written, partly written. The programmer never outlives the program.
    void upload_data() {
        QTest::addColumn<QString>("pauseAt");
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("json");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("chip"); // in the JSON summary
        QTest::addColumn<int>("runs");     // programmer runs started
        QTest::newRow("Ctrl-C while the chip is asked")
            << "connect" << SIGINT << false << 130 << "interrupted: no byte was written yet"
            << "untouched" << 1;
        QTest::newRow("Ctrl-C while the chip is written")
            << "download" << SIGINT << false << 130 << "interrupted: the chip is partly written"
            << "partly written" << 2;
        QTest::newRow("SIGTERM while the chip is written, JSON")
            << "download" << SIGTERM << true << 143 << "interrupted: the chip is partly written"
            << "partly written" << 2;
        QTest::newRow("closed terminal while the chip is written, JSON")
            << "download" << SIGHUP << true << 129 << "interrupted: the chip is partly written"
            << "partly written" << 2;
    }
    void upload() {
        QFETCH(QString, pauseAt);
        QFETCH(int, signal);
        QFETCH(bool, json);
        QFETCH(int, code);
        QFETCH(QString, says);
        QFETCH(QString, chip);
        QFETCH(int, runs);
        Bench b;
        b.WithSimulator();
        b.env.insert("TARNWICK_SIM_PAUSE_AT", pauseAt);
        QStringList args{"upload", kElf};
        if (json)
            args << "--json";
        b.Start(args);
        QVERIFY2(b.WaitForPause(), qPrintable(b.Output()));
        b.Signal(signal);
        QCOMPARE(b.Finish(), code);
        QVERIFY2(b.Output().contains(says), qPrintable(b.Output()));
        QCOMPARE(ReadJournal(b.Journal()).size(), runs);
        QTRY_VERIFY_WITH_TIMEOUT(!Alive(b.paused.first()), 10000);
        if (json) {
            const QJsonObject o = QJsonDocument::fromJson(b.out).object();
            QCOMPARE(o["result"].toString(), QStringLiteral("interrupted"));
            QCOMPARE(o["exitCode"].toInt(), code);
            QCOMPARE(o["interrupted"].toObject()["signal"].toString(),
                     QStringLiteral("SIG") + QString::fromLatin1(::sigabbrev_np(signal)));
            QCOMPARE(o["interrupted"].toObject()["chip"].toString(), chip);
        }
    }

    // A read stopped while the programmer reads leaves no file, neither its own nor one the
    // program made for it, and the programmer does not outlive the program.
    void read_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("Ctrl-C, .bin") << SIGINT << "flash.bin";
        QTest::newRow("SIGTERM, .hex") << SIGTERM << "flash.hex";
    }
    void read() {
        QFETCH(int, signal);
        QFETCH(QString, name);
        Bench b;
        b.WithSimulator();
        b.env.insert("TARNWICK_SIM_PAUSE_AT", "connect");
        QTemporaryDir folder;
        b.Start({"read", folder.filePath(name)});
        QVERIFY2(b.WaitForPause(), qPrintable(b.Output())); // the chip's query
        b.Release();
        QVERIFY2(b.WaitForPause(), qPrintable(b.Output())); // the read
        b.Signal(signal);
        QCOMPARE(b.Finish(), 128 + signal);
        QVERIFY2(b.Output().contains("interrupted: no byte was written yet"),
                 qPrintable(b.Output()));
        QTRY_VERIFY_WITH_TIMEOUT(!Alive(b.paused.last()), 10000);
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{});
    }

    // The open programmer's helpers are ended with it, even one that ignores SIGTERM: a
    // stand-in for st-info stops in the chip's query and must be gone when the program is.
    void openProgrammerHelpersEnd() {
        Bench b;
        b.WithOpenProgrammerOnly();
        const QString bin = b.home.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        QFile helper(bin + QStringLiteral("/st-info"));
        QVERIFY(helper.open(QIODevice::WriteOnly));
        helper.write("#!/bin/sh\ntrap '' TERM\necho $$ > '" + QFile::encodeName(b.PauseFile()) +
                     ".new'\nmv '" + QFile::encodeName(b.PauseFile()) + ".new' '" +
                     QFile::encodeName(b.PauseFile()) + "'\nexec sleep 600\n");
        helper.close();
        QVERIFY(helper.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        b.env.insert("PATH", bin + QLatin1Char(':') + b.env.value("PATH"));
        b.Start({"upload", kElf});
        QVERIFY2(b.WaitForPause(), qPrintable(b.Output()));
        b.Signal(SIGINT);
        QCOMPARE(b.Finish(), 130);
        QVERIFY2(b.Output().contains("interrupted: no byte was written yet"),
                 qPrintable(b.Output()));
        QTRY_VERIFY_WITH_TIMEOUT(!Alive(b.paused.first()), 10000);
    }

    // A production run: the first signal is acknowledged at once and the board finished and
    // recorded; a second one aborts the board, which is recorded as aborted.
    void watch_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        QTest::newRow("Ctrl-C once: the board is finished") << SIGINT << 1 << 0 << "passed"
                                                            << "";
        QTest::newRow("Ctrl-C twice: the board is aborted") << SIGINT << 2 << 130 << "aborted"
                                                            << "the chip is partly written";
        QTest::newRow("SIGTERM twice: the board is aborted") << SIGTERM << 2 << 143 << "aborted"
                                                             << "the chip is partly written";
        QTest::newRow("closed terminal: the board is finished") << SIGHUP << 1 << 0 << "passed"
                                                                << "";
    }
    void watch() {
        QFETCH(int, signal);
        QFETCH(int, times);
        QFETCH(int, code);
        QFETCH(QString, result);
        QFETCH(QString, error);
        Bench b;
        b.WithSimulator();
        b.env.insert("TARNWICK_SIM_PAUSE_AT", "download");
        const QString record = b.home.filePath(QStringLiteral("records"));
        b.Start({"upload", kElf, "--watch", "--record", record, "--json"});
        QVERIFY2(b.WaitForPause(), qPrintable(b.Output()));
        b.Signal(signal);
        QVERIFY2(b.WaitForOutput("stopping after this board; Ctrl-C again aborts it"),
                 qPrintable(b.Output()));
        if (times == 2)
            b.Signal(signal);
        else
            b.Release();
        QCOMPARE(b.Finish(), code);
        const QStringList lines = Bench::RecordLines(record);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(1).section(',', 6, 6), result);
        QCOMPARE(lines.at(1).section(',', 7, 7), error);
        QTRY_VERIFY_WITH_TIMEOUT(!Alive(b.paused.first()), 10000);
        const QJsonObject o = QJsonDocument::fromJson(b.out).object();
        QCOMPARE(o["result"].toString(),
                 code == 0 ? QStringLiteral("done") : QStringLiteral("interrupted"));
    }

    // The record's disk fills up while a board is written: the run fails (exit 1) and names
    // the error, and the record ends with its last whole line.
    void recordDiskFull() {
        Bench b;
        b.WithSimulator();
        b.env.insert("TARNWICK_SIM_PAUSE_AT", "download");
        const QString record = b.home.filePath(QStringLiteral("records"));
        QVERIFY(QDir().mkpath(record));
        const auto seen = OnSmallDisk(record, 64, [&]() -> QString {
            b.Start({"upload", kElf, "--watch", "--record", record, "--json"});
            if (!b.WaitForPause())
                return QStringLiteral("no pause: ") + b.Output();
            // Earlier boards nearly fill the record's first block; the disk is full.
            const QStringList files = QDir(record).entryList({QStringLiteral("*.csv")});
            if (files.size() != 1)
                return QStringLiteral("no record");
            QFile csv(record + QLatin1Char('/') + files.first());
            if (!csv.open(QIODevice::Append))
                return csv.errorString();
            const QByteArray head = "2024-05-02T14:03:16+02:00,,,,earlier boards,";
            const QByteArray tail = ",passed,,1.000\r\n";
            const qint64 room = 4096 - 40 - csv.size() - head.size() - tail.size();
            const QByteArray earlier = head + QByteArray(room, 'x') + tail;
            if (csv.write(earlier) != earlier.size() || !csv.flush())
                return csv.errorString();
            const QByteArray before = ReadAll(csv.fileName());
            QFile filler(record + QStringLiteral("/filler"));
            if (!filler.open(QIODevice::WriteOnly))
                return filler.errorString();
            while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
            }
            b.Release();
            const int code = b.Finish();
            return QStringLiteral("%1\n%2\n%3")
                .arg(code)
                .arg(ReadAll(csv.fileName()) == before ? QStringLiteral("whole")
                                                       : QStringLiteral("changed"))
                .arg(b.Output());
        });
        if (!seen)
            QSKIP("No small disk can be mounted here (needs root or user namespaces).");
        const QStringList parts = seen->split(QLatin1Char('\n'));
        QVERIFY2(parts.size() >= 3, qPrintable(*seen));
        QCOMPARE(parts.at(0), QStringLiteral("1"));
        QCOMPARE(parts.at(1), QStringLiteral("whole"));
        QVERIFY2(seen->contains("No space left on device (ENOSPC)"), qPrintable(*seen));
        QVERIFY2(seen->contains("\"result\":\"record-failed\""), qPrintable(*seen));
    }
};

QTEST_GUILESS_MAIN(TestCliInterrupt)
#include "tst_cli_interrupt.moc"

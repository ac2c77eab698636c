// RunCaptured and StartDetached against the scriptable tool `chunkgen`.
#include "ProcessRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <stdexcept>

namespace {

// The path comes from the CHUNKGEN_PATH macro; every test here runs this tool unless it names
// another program.
const QString kTool = QStringLiteral(CHUNKGEN_PATH);

// Runs the tool and keeps every chunk with the number of event-loop passes seen before it,
// so chunks handed over within one poll share the same pass number.
struct Capture {
    QStringList chunks;
    QList<int> passes;
    // Holds RunCaptured's return value: the tool's exit code, or -1 when the tool could not start,
    // was killed by a signal, had its status reaped elsewhere, or when the callback threw.
    int exitCode = 0;
    // A zero-interval timer in run() raises this count while RunCaptured waits, so it counts
    // event-loop turns; chunks that carry the same value arrived within one turn.
    int passCount = 0;

    void run(const QStringList& script, const QString& program = kTool,
             const QString& workingDir = QString()) {
        // The timer lives only for the length of run() and ticks only while RunCaptured turns the
        // event loop.
        QTimer pass;
        pass.setInterval(0);
        QObject::connect(&pass, &QTimer::timeout, [this] { ++passCount; });
        pass.start();
        // RunCaptured blocks until the tool ends and calls the lambda with each decoded chunk, in
        // order.
        exitCode = tw::DefaultProcessRunner().RunCaptured(program, script, workingDir,
                                                          [this](const QString& chunk) {
                                                              chunks << chunk;
                                                              passes << passCount;
                                                          });
    }
    QString joined() const { return chunks.join(QString()); }
};

// Gives an empty string for a file that is missing or not yet written, which the QTRY loops below
// read as "not there yet".
QString ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestRunner : public QObject {
    Q_OBJECT
private slots:
    void noOutput();
    void fullChunks_data();
    void fullChunks();
    void severalChunksWithinOnePoll();
    void hostileOutput_data();
    void hostileOutput();
    void cannotStart_data();
    void cannotStart();
    void timersRunDuringLongRun();
    void lineSplitAcrossPolls();
    void pathsWithSpacesAreOneArgument();
    void relativeProgramPathIsTakenFromOurFolder();
    void exitCode_data();
    void exitCode();
    void exitCodeUnknownWhenReapedElsewhere();
    void largeOutputCompleteAndOrdered();
    void throwingCallbackEndsQuietly();
    void nestedRunFromTimer();
    void startDetached();
    void startDetachedMissingProgram();
    void simulatedProgrammerBarArrivesDecoded();
    void howRunsEnd_data();
    void howRunsEnd();
    void stoppedToolTakesItsHelpers();
};

void TestRunner::noOutput() {
    Capture c;
    // A silent run still ends with code 0 and never calls the callback; the sleep keeps the tool
    // alive across several polls.
    c.run({"sleep", "150"});
    QCOMPARE(c.exitCode, 0);
    QVERIFY(c.chunks.isEmpty());
}

void TestRunner::fullChunks_data() {
    QTest::addColumn<int>("bytes");
    QTest::newRow("2400") << 2400;
    QTest::newRow("2 x 2400") << 4800;
    QTest::newRow("10 x 2400") << 24000;
}

void TestRunner::fullChunks() {
    QFETCH(int, bytes);
    Capture c;
    c.run({"out", QString::number(bytes)});
    QCOMPARE(c.exitCode, 0);
    // The count relies on full 2400-byte chunks: 24000 bytes give 24000 / 2400 = 10 chunks and no
    // partial one.
    QCOMPARE(c.chunks.size(), bytes / 2400);
    for (const QString& chunk : c.chunks)
        QCOMPARE(chunk, QString(2400, QLatin1Char('x')));
}

void TestRunner::severalChunksWithinOnePoll() {
    Capture c;
    // 6000 bytes at once, then the tool stays alive so the first poll finds them waiting.
    c.run({"out", "2000", "a", "out", "2000", "b", "out", "2000", "c", "sleep", "400"});
    QCOMPARE(c.exitCode, 0);
    QCOMPARE(c.chunks.size(), 3);
    // The 6000 waiting bytes are cut every 2400 no matter where the a, b and c runs meet: 2000 a +
    // 400 b, then 1600 b + 800 c, then the last 1200 c.
    QCOMPARE(c.chunks[0], QString(2000, 'a') + QString(400, 'b'));
    QCOMPARE(c.chunks[1], QString(1600, 'b') + QString(800, 'c'));
    QCOMPARE(c.chunks[2], QString(1200, 'c'));
    // Equal pass numbers show that all three chunks were handed over without a return to the event
    // loop between them.
    QCOMPARE(c.passes[1], c.passes[0]);
    QCOMPARE(c.passes[2], c.passes[0]);
}

// Output no tool should print, and what the callback gets of it, read by read.
void TestRunner::hostileOutput_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("chunks");
    // Arguments are escaped for chunkgen's text command, so "\\x00" reaches the tool as \x00,
    // which it writes as a zero byte.
    QTest::newRow("zero bytes are dropped, the text after them kept")
        << QStringList{"text", "File download complete\\n\\x00\\x00Error: failed\\n", "exit", "0"}
        << QStringList{"File download complete\nError: failed\n"};
    // The pause ends the first read after "abcdef"; the dropped zero leaves no gap and adds no
    // extra chunk.
    QTest::newRow("zero byte in one read, text in the next")
        << QStringList{"text", "abc\\x00def", "sleep", "300", "text", "next"}
        << QStringList{"abcdef", "next"};
    // The runner keeps one decoder for the whole run, so the lead byte held at the end of the
    // first read joins its continuation in the second; the first chunk is just "Device ".
    QTest::newRow("character split between two reads")
        << QStringList{"text", "Device \\xc2", "sleep", "300", "text", "\\xb5C\\n"}
        << QStringList{"Device ", u"µC\n"_qs};
    QTest::newRow("one bad byte spoils no other character")
        << QStringList{"text", "\\xc2\\xb5C \\xdb\\xdb 4%\\n"} << QStringList{u"µC ŰŰ 4%\n"_qs};
    // When the run ends, the held lead byte comes out as a final chunk of its own, read through
    // the Windows-1250 table.
    QTest::newRow("cut character at the end of the output")
        << QStringList{"text", "ok\\n\\xc5"} << QStringList{"ok\n", u"Ĺ"_qs};
}

void TestRunner::hostileOutput() {
    QFETCH(QStringList, script);
    QFETCH(QStringList, chunks);
    Capture c;
    c.run(script);
    QCOMPARE(c.chunks, chunks);
}

// Each row fails before the tool can run: a path that does not exist, a name found nowhere on
// PATH, this source file, an empty program, or a working folder that does not exist.
void TestRunner::cannotStart_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("workingDir");
    QTest::newRow("missing path") << "/nonexistent/folder/tool" << QString();
    QTest::newRow("missing name in PATH") << "no-such-tool-tarnwick" << QString();
    QTest::newRow("not executable") << QString(__FILE__) << QString();
    QTest::newRow("empty program") << QString() << QString();
    QTest::newRow("missing working folder") << kTool << "/nonexistent/work/folder";
}

void TestRunner::cannotStart() {
    QFETCH(QString, program);
    QFETCH(QString, workingDir);
    Capture c;
    // The script would print text if the tool ever ran, so the empty chunk list proves it never
    // did; -1 is the code for that.
    c.run({"text", "should not appear"}, program, workingDir);
    QCOMPARE(c.exitCode, -1);
    QVERIFY(c.chunks.isEmpty());
}

void TestRunner::timersRunDuringLongRun() {
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    Capture c;
    c.run({"sleep", "1000"});
    QCOMPARE(c.exitCode, 0);
    // Over one second a 20 ms timer could tick about 50 times; the bound of 5 only proves the loop
    // kept turning during the wait, not how often.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

void TestRunner::lineSplitAcrossPolls() {
    Capture c;
    c.run({"text", "Device na", "sleep", "300", "text", "me : STM32F4\\n"});
    QCOMPARE(c.chunks, QStringList({"Device na", "me : STM32F4\n"}));
    // A line cut by a pause in the tool reaches the callback as two chunks in later passes; the
    // runner does not join lines.
    QVERIFY(c.passes[1] > c.passes[0]);
}

// Spaces in the tool's path, in its folder and in its arguments, and shell characters such as ;
// and $, must arrive unchanged, because each list entry is passed as one argument with no shell in
// between.
void TestRunner::pathsWithSpacesAreOneArgument() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString toolDir = tmp.filePath("my tools");
    const QString workDir = tmp.filePath("work dir");
    QVERIFY(QDir().mkpath(toolDir));
    QVERIFY(QDir().mkpath(workDir));
    const QString tool = toolDir + "/chunk gen";
    QVERIFY(QFile::copy(kTool, tool));

    Capture c;
    // The empty string is a real argument too, and it shows up as "[]".
    c.run({"argv", "/tmp/a firmware file.elf", "; echo injected", "$HOME", "", "cwd"}, tool,
          workDir);
    QCOMPARE(c.exitCode, 0);
    // The folder is compared in canonical form because getcwd reports it with symbolic links
    // resolved.
    QCOMPARE(c.joined(), QStringLiteral("[argv]\n[/tmp/a firmware file.elf]\n[; echo injected]\n"
                                        "[$HOME]\n[]\n[cwd]\n") +
                             QDir(workDir).canonicalPath() + "\n");
}

// The child changes to its working folder before it starts; a relative program path still
// names the program as seen from the caller's folder.
void TestRunner::relativeProgramPathIsTakenFromOurFolder() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // relativeFilePath gives a bare name when the tool sits in the current folder; "./" makes it a
    // path, so the name is not looked up on PATH.
    QString relative = QDir::current().relativeFilePath(kTool);
    if (!relative.contains('/'))
        relative.prepend("./");
    Capture c;
    // The child starts in tmp, where the relative path names nothing, so the run succeeds only if
    // the path is resolved from the caller's folder.
    c.run({"cwd"}, relative, tmp.path());
    QCOMPARE(c.exitCode, 0);
    QCOMPARE(c.joined(), QDir(tmp.path()).canonicalPath() + "\n");
}

void TestRunner::exitCode_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("expected");
    QTest::newRow("0") << QStringList{"exit", "0"} << 0;
    QTest::newRow("1") << QStringList{"text", "Error: x\\n", "exit", "1"} << 1;
    QTest::newRow("255") << QStringList{"exit", "255"} << 255;
    // A process ended by a signal has no exit code, so the runner reports -1, the same as a failed
    // start.
    QTest::newRow("killed by signal") << QStringList{"text", "x", "kill"} << -1;
}

void TestRunner::exitCode() {
    QFETCH(QStringList, script);
    QFETCH(int, expected);
    Capture c;
    c.run(script);
    QCOMPARE(c.exitCode, expected);
}

// With SIGCHLD ignored the kernel reaps the child itself and its exit code is lost: that
// must not read as success.
void TestRunner::exitCodeUnknownWhenReapedElsewhere() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    // With SIGCHLD set to SIG_IGN the kernel reaps children at once, so waiting for the tool finds
    // no status to read.
    QCOMPARE(::sigaction(SIGCHLD, &ignore, &previous), 0);
    Capture c;
    c.run({"text", "done", "exit", "0"});
    ::sigaction(SIGCHLD, &previous, nullptr);
    QCOMPARE(c.chunks, QStringList{"done"});
    QCOMPARE(c.exitCode, -1);
}

void TestRunner::largeOutputCompleteAndOrdered() {
    // seq writes 10 MiB of 10-byte numbered lines ("000000001\n", ...), so the order and content
    // of every byte can be checked against the same lines built below.
    const int size = 10 * 1024 * 1024;
    // A zero-interval timer fires on every turn of the event loop.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();

    QByteArray received;
    received.reserve(size);
    int largest = 0;
    int ticksAtLastChunk = 0;
    qsizetype sinceTick = 0;
    qsizetype mostWithoutTick = 0;
    const int code = tw::DefaultProcessRunner().RunCaptured(
        kTool, {"seq", QString::number(size)}, QString(), [&](const QString& chunk) {
            // toLatin1 loses nothing here, because seq writes only digits and line breaks.
            received += chunk.toLatin1();
            largest = std::max(largest, int(chunk.size()));
            // sinceTick counts the characters delivered since the timer last ticked; it starts
            // again whenever the tick count has moved between chunks, and mostWithoutTick keeps
            // its peak.
            if (ticks != ticksAtLastChunk) {
                ticksAtLastChunk = ticks;
                sinceTick = 0;
            }
            sinceTick += chunk.size();
            mostWithoutTick = std::max(mostWithoutTick, sinceTick);
        });
    QCOMPARE(code, 0);
    QCOMPARE(received.size(), size);
    // Even with the pipe always full, no chunk exceeds the 2400 characters seen in fullChunks.
    QVERIFY(largest <= 2400);
    QByteArray expected;
    expected.reserve(size + 16);
    for (int k = 1; expected.size() < size; ++k)
        expected += QByteArray::number(k).rightJustified(9, '0') + '\n';
    expected.truncate(size);
    QVERIFY(received == expected);
    // A full pipe is read again at once, but never without a turn of the event loop: no
    // more than one pipe's worth (1 MiB at most) arrives between two turns.
    QVERIFY(ticks >= 1);
    QVERIFY2(mostWithoutTick <= 1024 * 1024, qPrintable(QString::number(mostWithoutTick)));
}

void TestRunner::throwingCallbackEndsQuietly() {
    int calls = 0;
    const int code = tw::DefaultProcessRunner().RunCaptured(
        kTool, {"text", "first", "sleep", "300", "text", "second", "sleep", "300"}, QString(),
        [&](const QString&) {
            ++calls;
            // The exception leaves the first callback; RunCaptured returns -1 instead of passing
            // it on, and the callback is never called for "second".
            throw std::runtime_error("callback failed");
        });
    QCOMPARE(code, -1);
    QCOMPARE(calls, 1);
    // The runner is still usable afterwards.
    Capture c;
    c.run({"text", "ok"});
    QCOMPARE(c.chunks, QStringList{"ok"});
}

void TestRunner::nestedRunFromTimer() {
    QStringList order;
    // The single shot fires at 50 ms inside the outer RunCaptured's event loop, so the whole inner
    // run is nested within the outer one.
    QTimer::singleShot(50, [&] {
        order << "inner start";
        Capture inner;
        inner.run({"text", "inner", "sleep", "200"});
        order << inner.chunks;
        order << "inner end";
    });
    Capture outer;
    outer.run({"sleep", "150", "text", "outer", "sleep", "400"});
    order << outer.chunks;
    // The inner run finishes inside the outer run, and the outer run still captures "outer", which
    // the tool writes at 150 ms while the inner run is still busy.
    QCOMPARE(order, QStringList({"inner start", "inner", "inner end", "outer"}));
}

void TestRunner::startDetached() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString cwdFile = tmp.filePath("cwd.txt");
    const QString pidFile = tmp.filePath("pid.txt");
    // StartDetached returns as soon as the tool is started; the tool writes its pid and folder to
    // files, and its text goes to no caller.
    QVERIFY(tw::DefaultProcessRunner().StartDetached(
        kTool, {"pidfile", pidFile, "cwdfile", cwdFile, "text", "to nowhere"}, tmp.path()));
    // QTRY_VERIFY turns the event loop until the file has content or the timeout passes, since the
    // detached tool runs on its own schedule.
    QTRY_VERIFY(!ReadFile(cwdFile).isEmpty());
    QCOMPARE(ReadFile(cwdFile), QDir(tmp.path()).canonicalPath());
    const QString pid = ReadFile(pidFile);
    QVERIFY(!pid.isEmpty());
    // Once it has ended it is reaped: no zombie stays behind.
    QTRY_VERIFY(!QFile::exists("/proc/" + pid));
}

void TestRunner::startDetachedMissingProgram() {
    // A program that cannot start is reported by the return value of StartDetached itself.
    QVERIFY(!tw::DefaultProcessRunner().StartDetached("/nonexistent/tool", {}, QString()));
}

// The vendor tool's bar bytes reach the callback as the characters the log expects.
void TestRunner::simulatedProgrammerBarArrivesDecoded() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString firmware = tmp.filePath("fw.bin");
    QFile f(firmware);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(3000, '\x55'));
    f.close();
    // qputenv changes this process's environment, which the simulator inherits; the variables stay
    // set for the rest of the test run.
    qputenv("TARNWICK_SIM_JOURNAL", tmp.filePath("journal").toLocal8Bit());
    qputenv("TARNWICK_SIM_LINE_DELAY_MS", "150");

    Capture c;
    c.run({"-c", "port=swd", "mode=ur", "-d", firmware, "0x08000000", "--start", "0x08000000"},
          QStringLiteral(STM32SIM_PATH), tmp.path());
    QCOMPARE(c.exitCode, 0);
    const QString all = c.joined();
    // The test expects fifty ± characters before " 0%" and fifty Ű characters across the run,
    // ending with " 100%": the decoded forms of the tool's bar bytes.
    QVERIFY(all.contains(QString(50, QChar(0x00B1)) + " 0%\n"));
    QCOMPARE(all.count(QChar(0x0170)), 50);
    QVERIFY(all.contains(QChar(0x0170) + QStringLiteral(" 100%\n")));
    // The pauses between bar lines spread the output over several polls.
    QVERIFY(c.chunks.size() > 2);
}

// QTEST_GUILESS_MAIN creates the QCoreApplication whose event loop the runner turns; the slots
// defined after it are still members of TestRunner.
QTEST_GUILESS_MAIN(TestRunner)
#include "tst_runner.moc"

Q_DECLARE_METATYPE(tw::RunResult::End)

// Every way a run ends is told apart; a tool cut short by the time limit or by StopRuns() is
// ended with its process group, so nothing of it is left running.
void TestRunner::howRunsEnd_data() {
    using End = tw::RunResult::End;
    QTest::addColumn<QString>("program"); // empty: the scriptable tool
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("stopAfterMs"); // 0: never
    QTest::addColumn<End>("end");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("startErrno");
    // The hanging script writes "begun" and then sleeps 20 s, far past every limit, so only the
    // time limit or StopRuns can end it in time.
    const QStringList hang{"text", "begun", "sleep", "20000"};
    QTest::newRow("exit 3") << "" << QStringList{"exit", "3"} << 0 << 0 << End::Exited << 3 << 0;
    QTest::newRow("in time") << "" << QStringList{"sleep", "100"} << 5000 << 0 << End::Exited << 0
                             << 0;
    QTest::newRow("killed by a signal")
        << "" << QStringList{"kill"} << 0 << 0 << End::Signalled << -1 << 0;
    QTest::newRow("time limit passed") << "" << hang << 300 << 0 << End::TimedOut << -1 << 0;
    QTest::newRow("stopped") << "" << hang << 0 << 300 << End::Stopped << -1 << 0;
    // startErrno reports why the start failed: ENOENT for a path that does not exist, EACCES for a
    // file without execute permission.
    QTest::newRow("missing program")
        << "/nonexistent/tool" << QStringList{} << 0 << 0 << End::NotStarted << -1 << ENOENT;
    QTest::newRow("not executable")
        << "notexec" << QStringList{} << 0 << 0 << End::NotStarted << -1 << EACCES;
}

void TestRunner::howRunsEnd() {
    using End = tw::RunResult::End;
    QFETCH(QString, program);
    QFETCH(QStringList, script);
    QFETCH(int, timeoutMs);
    QFETCH(int, stopAfterMs);
    QFETCH(End, end);
    QFETCH(int, exitCode);
    QFETCH(int, startErrno);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The non-executable program is a copy of chunkgen in tmp with only owner read and write
    // permissions.
    if (program == QLatin1String("notexec")) {
        program = tmp.filePath("notexec");
        QVERIFY(QFile::copy(kTool, program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
    } else if (program.isEmpty()) {
        program = kTool;
    }
    const QString pidFile = tmp.filePath("pid.txt");
    // pidfile comes first in every script, so every tool that starts leaves its pid; programs that
    // never start write none, and the check at the end is skipped for them.
    script = QStringList{"pidfile", pidFile} + script;
    // StopRuns must come from a timer, because Run blocks the test; the timer fires inside Run's
    // event loop.
    if (stopAfterMs > 0)
        QTimer::singleShot(stopAfterMs, [] { tw::DefaultProcessRunner().StopRuns(); });

    QElapsedTimer clock;
    clock.start();
    // A zero time limit appears only in rows that expect no timeout, and those runs end on their
    // own.
    const tw::RunResult r =
        tw::DefaultProcessRunner().Run(program, script, QString(), {}, tw::RunLimits{timeoutMs});
    QCOMPARE(r.end, end);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.startErrno, startErrno);
    // A start error message is present exactly when startErrno is set.
    QCOMPARE(r.startError.isEmpty(), startErrno == 0);
    // The bound is half of the hanging tool's 20 s sleep, so passing it shows the tool was ended
    // rather than waited for.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    const QString pid = ReadFile(pidFile);
    // /proc/<pid> stays while the process is a zombie, so its absence shows the tool both ended
    // and was reaped.
    if (!pid.isEmpty())
        QVERIFY(!QFile::exists("/proc/" + pid)); // ended and reaped
}

// A tool that is stopped takes the helpers it started with it, even one that ignores SIGTERM
// and outlives the tool (as stm32flash under the open programmer could).
void TestRunner::stoppedToolTakesItsHelpers() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString helperFile = tmp.filePath("helper.txt");
    // Stopped once the helper is known to run.
    const tw::RunResult r = tw::DefaultProcessRunner().Run(
        kTool, {"helper", helperFile, "text", "begun", "sleep", "20000"}, QString(),
        [](const QString&) { tw::DefaultProcessRunner().StopRuns(); }, tw::RunLimits{});
    // The callback stops the run at the first chunk, "begun", which the tool writes only after the
    // helper's pid is in the file.
    QCOMPARE(r.end, tw::RunResult::End::Stopped);
    const QString helper = ReadFile(helperFile);
    QVERIFY(!helper.isEmpty());
    // Killed; its parent gone, whoever adopted it reaps it (a zombie has ended too).
    const auto running = [&] {
        // In /proc/<pid>/stat the state letter follows the last ')' and a space; a missing file
        // gives an empty string, close is -1, and the helper counts as not running; state Z, a
        // zombie, counts as ended.
        const QString stat = ReadFile("/proc/" + helper + "/stat");
        const qsizetype close = stat.lastIndexOf(QLatin1Char(')'));
        return close >= 0 && stat.mid(close + 2, 1) != QLatin1String("Z");
    };
    // The helper ignores SIGTERM and would otherwise sleep for 60 s, so its end within 10 s shows
    // the stop reached it.
    QTRY_VERIFY_WITH_TIMEOUT(!running(), 10000);
}

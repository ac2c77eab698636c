// One very long line of tool output (no line break at all), read through the real process
// runner: the program's path (output interpreter into the window's log on a shown QTextEdit)
// against appending the same chunks to a plain QTextEdit. Both read the same tool's output
// through the same runner, so the difference is what the program does with the text.
//
//   bench_long_line [--mb=100] [--plain-kb=64] [--runs=3]
//
// A plain QTextEdit lays the one growing line out again on every append, so its time grows
// with the square of the length: --plain-kb runs it on a shorter line (at 100 MB it would
// take hours).
//
// The runs go twice: once on the machine as it is, once with one core kept busy by a spinning
// child process; each phase prints min / median / max of its runs.
//
// The tool is Debian's coreutils: head -c <bytes> /dev/zero | tr '\0' x.

#include "BenchStats.h"
#include "BusyCore.h"
#include "CliOutputInterpreter.h"
#include "LogConsole.h"
#include "ProcessRunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>

using namespace tw;
using namespace tw::bench;

namespace {

QStringList LineTool(qint64 bytes) {
    return {QStringLiteral("-c"), QStringLiteral("head -c %1 /dev/zero | tr '\\0' x").arg(bytes)};
}

long MaxRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

struct Result {
    double seconds = 0;
    qint64 received = 0;
    int kept = 0; // characters the document holds afterwards
};

// Runs the tool once, handing every chunk to `take`, and `finish` after the run; timed to the
// end of the event processing that follows.
Result Run(qint64 bytes, QTextEdit& edit, const std::function<void(const QString&)>& take,
           const std::function<void()>& finish) {
    edit.resize(760, 420);
    edit.show();
    Result r;
    QElapsedTimer clock;
    clock.start();
    DefaultProcessRunner().RunCaptured(QStringLiteral("/bin/sh"), LineTool(bytes), QString(),
                                       [&](const QString& chunk) {
                                           r.received += chunk.size();
                                           take(chunk);
                                       });
    finish();
    QCoreApplication::processEvents();
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.kept = edit.document()->characterCount();
    return r;
}

Result RunProgram(qint64 bytes) {
    QTextEdit edit;
    LogConsole log(&edit);
    CliOutputInterpreter interpreter(log);
    return Run(
        bytes, edit, [&](const QString& chunk) { interpreter.InterpretCliOutput(chunk); },
        [&] { interpreter.FlushPending(); });
}

Result RunPlain(qint64 bytes) {
    QTextEdit edit;
    return Run(
        bytes, edit,
        [&](const QString& chunk) {
            QTextCursor c(edit.document());
            c.movePosition(QTextCursor::End);
            c.insertText(chunk);
        },
        [] {});
}

// Runs `runs` times on a line of `kb` KiB and prints each run; the times in seconds.
std::vector<double> Series(const char* phase, const char* name, qint64 kb, int runs,
                           Result (*run)(qint64)) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const Result r = run(kb << 10);
        std::printf("%s, %-9s %7lld KB line: %8.2f s, received %lld chars, document keeps %d, "
                    "max RSS %ld MB\n",
                    phase, name, static_cast<long long>(kb), r.seconds,
                    static_cast<long long>(r.received), r.kept, MaxRssMb());
        std::fflush(stdout);
        seconds.push_back(r.seconds);
    }
    return seconds;
}

} // namespace

int main(int argc, char* argv[]) {
    DefaultToOffscreen();
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const qint64 mb = IntOption(args, QStringLiteral("mb"), 100);
    const qint64 plainKb = IntOption(args, QStringLiteral("plain-kb"), 64);
    const int runs = IntOption(args, QStringLiteral("runs"), 3);

    // Once on the machine as it is, once with one core kept busy by a spinning child.
    for (const bool busy : {false, true}) {
        std::unique_ptr<BusyCore> spinner = busy ? std::make_unique<BusyCore>() : nullptr;
        const char* phase = busy ? "one core busy" : "machine as it is";
        const std::vector<double> program = Series(phase, "program", mb * 1024, runs, RunProgram);
        const std::vector<double> plain = Series(phase, "QTextEdit", plainKb, runs, RunPlain);
        const double pm = Median(program);
        const double qm = Median(plain);
        std::printf("%s (load average %.1f), s min / median / max over %d runs: program %s for "
                    "%lld KB, plain QTextEdit %s for %lld KB\n",
                    phase, LoadAverage(), runs, qPrintable(Spread(program, 2)),
                    static_cast<long long>(mb * 1024), qPrintable(Spread(plain, 2)),
                    static_cast<long long>(plainKb));
        std::printf("%s, median: program %.2f s for %lld KB (%.0f KB/s), plain QTextEdit %.2f s "
                    "for %lld KB (%.1f KB/s)\n",
                    phase, pm, static_cast<long long>(mb * 1024), double(mb * 1024) / pm, qm,
                    static_cast<long long>(plainKb), double(plainKb) / qm);
        std::fflush(stdout);
    }
    return 0;
}

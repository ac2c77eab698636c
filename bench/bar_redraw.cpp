// The progress bar's redraw in the window's real log: the output interpreter handed one bar
// chunk at a time, writing into LogConsole on a shown QTextEdit, with an empty log and with a
// long one. Each update is timed twice: the interpreter call alone, and the call followed by
// the event processing that repaints the log (as the runner does after its reads).
//
//   bench_bar_redraw [--updates=2000] [--runs=5] [--lines=100000]
//
// The runs go twice: once on the machine as it is, once with one core kept busy by a spinning
// child process; each phase prints min / median / max over its runs.

#include "BenchStats.h"
#include "BusyCore.h"
#include "CliOutputInterpreter.h"
#include "LogConsole.h"
#include "LogPalette.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>
#include <map>
#include <memory>

using namespace tw;
using namespace tw::bench;

namespace {

constexpr int kCells = 50;
constexpr int kCellsPerUpdate = 2;
constexpr int kWarmUpUpdates = 100;

// The tool's bar, over and over: an initial line of cells to do, then updates of two done
// cells each up to "100%", then a new initial line.
class BarFeed {
public:
    // The next chunk; `isUpdate` tells an update from an initial line.
    QString Next(bool& isUpdate) {
        isUpdate = step_ > 0;
        QString chunk;
        if (step_ == 0)
            chunk = QString(kCells, QChar(0x00B1)) + QStringLiteral(" 0%\n");
        else
            chunk = QString(kCellsPerUpdate, QChar(0x0170)) +
                    QStringLiteral(" %1%\n").arg(step_ * kCellsPerUpdate * 100 / kCells);
        step_ = step_ == kCells / kCellsPerUpdate ? 0 : step_ + 1;
        return chunk;
    }

private:
    int step_ = 0;
};

// Lets queued work (layout, scroll bar range, paint) settle for `ms` milliseconds.
void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

double Micro(qint64 ns) {
    return double(ns) / 1000.0;
}

// The log with every operation timed, to see where an update's time goes.
class TimedLog : public ILogSink {
public:
    explicit TimedLog(ILogSink& log) : log_(log) {}

    void WriteLog(const QString& text, const QString& fontName, int size, bool bold,
                  quint32 color) override {
        Time("WriteLog", [&] { log_.WriteLog(text, fontName, size, bold, color); });
    }
    using ILogSink::WriteLog;
    void AppendLine(const QString& text) override {
        Time("AppendLine", [&] { log_.AppendLine(text); });
    }
    int LineCount() const override {
        int n = 0;
        Time("LineCount", [&] { n = log_.LineCount(); });
        return n;
    }
    QString LastLine() const override {
        QString s;
        Time("LastLine", [&] { s = log_.LastLine(); });
        return s;
    }
    void RemoveLastLine() override {
        Time("RemoveLastLine", [&] { log_.RemoveLastLine(); });
    }
    void ReplaceLastLine(const QString& text, const LogFont& font) override {
        Time("ReplaceLastLine", [&] { log_.ReplaceLastLine(text, font); });
    }
    void SuspendRedraw() override {
        Time("SuspendRedraw", [&] { log_.SuspendRedraw(); });
    }
    void ResumeRedraw() override {
        Time("ResumeRedraw", [&] { log_.ResumeRedraw(); });
    }
    void Clear() override { log_.Clear(); }

    // Per operation: the time of every call, in µs.
    const std::map<QByteArray, std::vector<double>>& Calls() const { return calls_; }
    void Reset() { calls_.clear(); }

private:
    template <typename F> void Time(const char* name, F&& f) const {
        QElapsedTimer t;
        t.start();
        f();
        calls_[name].push_back(double(t.nsecsElapsed()) / 1000.0);
    }

    ILogSink& log_;
    mutable std::map<QByteArray, std::vector<double>> calls_;
};

struct RunResult {
    std::vector<double> call;  // the interpreter call, µs per update
    std::vector<double> total; // call plus event processing, µs per update
    double fillMs = 0;
    int blocks = 0;
    std::map<QByteArray, std::vector<double>> operations; // with `timeOperations` only
};

RunResult RunOnce(int lines, int updates, bool timeOperations = false) {
    RunResult r;
    QTextEdit edit;
    edit.resize(760, 420);
    edit.show();
    LogConsole log(&edit);
    Settle(50);

    QElapsedTimer fill;
    fill.start();
    if (lines > 0) {
        log.SuspendRedraw();
        for (int i = 0; i < lines; ++i)
            log.WriteLog(QStringLiteral("%1: a line of the log before the upload\n").arg(i),
                         QStringLiteral("Consolas"), 10, false, Palette::LightYellow);
        log.ResumeRedraw();
    }
    Settle(200);
    r.fillMs = double(fill.elapsed());

    TimedLog timed(log);
    CliOutputInterpreter interpreter(timeOperations ? static_cast<ILogSink&>(timed)
                                                    : static_cast<ILogSink&>(log));
    BarFeed feed;
    QElapsedTimer t;
    int measured = 0;
    int sent = 0;
    while (measured < updates) {
        bool isUpdate = false;
        const QString chunk = feed.Next(isUpdate);
        t.start();
        interpreter.InterpretCliOutput(chunk);
        const qint64 call = t.nsecsElapsed();
        QCoreApplication::processEvents();
        const qint64 total = t.nsecsElapsed();
        if (!isUpdate)
            continue;
        if (++sent <= kWarmUpUpdates) {
            timed.Reset();
            continue;
        }
        r.call.push_back(Micro(call));
        r.total.push_back(Micro(total));
        ++measured;
    }
    r.blocks = edit.document()->blockCount();
    r.operations = timed.Calls();
    return r;
}

struct Summary {
    std::vector<double> callMedian, callMean, totalMedian, totalMean;
};

void Print(const char* name, int run, const RunResult& r) {
    std::printf("  %-14s run %d: call median %8.1f us  mean %8.1f us | with events median "
                "%8.1f us  mean %8.1f us  (fill %.0f ms, %d blocks after)\n",
                name, run, Median(r.call), Mean(r.call), Median(r.total), Mean(r.total), r.fillMs,
                r.blocks);
    std::fflush(stdout);
}

void Add(Summary& s, const RunResult& r) {
    s.callMedian.push_back(Median(r.call));
    s.callMean.push_back(Mean(r.call));
    s.totalMedian.push_back(Median(r.total));
    s.totalMean.push_back(Mean(r.total));
}

void PrintSummary(const char* name, const Summary& s) {
    std::printf("  %-14s call median %s  mean %s\n", name, qPrintable(Spread(s.callMedian, 1)),
                qPrintable(Spread(s.callMean, 1)));
    std::printf("  %-14s with events median %s  mean %s\n", "",
                qPrintable(Spread(s.totalMedian, 1)), qPrintable(Spread(s.totalMean, 1)));
}

void PrintOperations(const char* name, const RunResult& r) {
    std::printf("  %s:", name);
    for (const auto& [op, times] : r.operations)
        std::printf(" %s %.1f/%.1f", op.constData(), Median(times), Mean(times));
    std::printf("\n");
}

double Percent(double a, double b) {
    return b > 0 ? (a / b - 1.0) * 100.0 : 0.0;
}

} // namespace

int main(int argc, char** argv) {
    DefaultToOffscreen();
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int updates = IntOption(args, QStringLiteral("updates"), 2000);
    const int runs = IntOption(args, QStringLiteral("runs"), 5);
    const int lines = IntOption(args, QStringLiteral("lines"), 100000);
    // --empty=0 and --breakdown=0 leave out the empty log and the timed operations.
    const bool withEmpty = !args.contains(QStringLiteral("--empty=0"));
    const bool breakdown = !args.contains(QStringLiteral("--breakdown=0"));

    std::printf("Bar redraw: %d updates per run (after %d warm-up), %d runs, platform %s\n",
                updates, kWarmUpUpdates, runs, qPrintable(QGuiApplication::platformName()));
    const QByteArray longName = QByteArray::number(lines) + " lines";
    // Once on the machine as it is, once with one core kept busy by a spinning child.
    for (const bool busy : {false, true}) {
        std::unique_ptr<BusyCore> spinner = busy ? std::make_unique<BusyCore>() : nullptr;
        const char* phase = busy ? "one core busy" : "machine as it is";
        std::printf("Phase: %s\n", phase);
        Summary empty;
        Summary full;
        std::vector<double> callPercent, totalPercent; // long against empty, run by run
        for (int run = 1; run <= runs; ++run) {
            if (withEmpty) {
                const RunResult e = RunOnce(0, updates);
                Print("empty log", run, e);
                Add(empty, e);
            }
            const RunResult f = RunOnce(lines, updates);
            Print(longName.constData(), run, f);
            Add(full, f);
            if (withEmpty) {
                callPercent.push_back(Percent(full.callMedian.back(), empty.callMedian.back()));
                totalPercent.push_back(Percent(full.totalMedian.back(), empty.totalMedian.back()));
            }
        }

        std::printf("Summary, %s (load average %.1f; microseconds per update, each run's "
                    "median and mean, min / median / max over %d runs):\n",
                    phase, LoadAverage(), runs);
        if (withEmpty)
            PrintSummary("empty log", empty);
        PrintSummary(longName.constData(), full);
        if (withEmpty) {
            std::printf("  long vs empty: call median %+.1f%%  mean %+.1f%% | with events median "
                        "%+.1f%%  mean %+.1f%%\n",
                        Percent(Median(full.callMedian), Median(empty.callMedian)),
                        Percent(Median(full.callMean), Median(empty.callMean)),
                        Percent(Median(full.totalMedian), Median(empty.totalMedian)),
                        Percent(Median(full.totalMean), Median(empty.totalMean)));
            std::printf("  long vs empty run by run, min / median / max: call median %s %% | "
                        "with events median %s %%\n",
                        qPrintable(Spread(callPercent, 1)), qPrintable(Spread(totalPercent, 1)));
        }

        // Where the time of an update goes: each log operation the interpreter calls, timed.
        if (!breakdown)
            continue;
        std::printf("Log operations during the updates, %s (one run each, median/mean us per "
                    "call):\n",
                    phase);
        if (withEmpty)
            PrintOperations("empty log", RunOnce(0, updates, true));
        PrintOperations(longName.constData(), RunOnce(lines, updates, true));
    }
    return 0;
}

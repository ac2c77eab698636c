// Start to first paint: the program in manual mode against a bare Qt window showing a
// QTextEdit. Both are started the same way, as fresh processes in one throwaway HOME: the
// program as this executable with --child=tarnwick (which links the program), the bare window
// as bench_bare_window (which links Qt Widgets only); each child ends as soon as its window
// has painted for the first time. The parent times every run from the spawn to the
// child's end (wall clock) and takes the child's CPU time from wait4.
//
// Both are measured on each platform in turn: "xcb" when an X display is there (DISPLAY;
// the way users start the program, the X server's work included in the wall clock), then
// "offscreen" (no display at all, only the processes' own work).
//
//   bench_startup_paint [--runs=N] [--platforms=xcb,offscreen]
//   (default 21 runs of each, alternating, after 2 warm-ups; once on the machine as it is,
//   once with one core kept busy)

#include "BenchStats.h"
#include "BusyCore.h"
#include "CommandLine.h"
#include "FirstPaint.h"
#include "LogColors.h"
#include "OrvToolsGui.h"
#include "mainwindow.h"
#include "platform/FontConfigWarmUp.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The program's child: what its entry does before the window shows.
int RunTarnwick(int argc, char** argv) {
    // The font configuration loads while the application connects to the display.
    tw::platform::FontConfigWarmUp fonts;
    QApplication app(argc, argv);
    fonts.Wait();
    tw::bench::FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    tw::InstallWidgetMessageBoxes();
    tw::RegisterFontSubstitutes();
    const tw::CommandLine commandLine(QStringList{});
    auto w = std::make_unique<tw::MainWindow>(commandLine);
    w->show();
    return QApplication::exec();
}

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
};

// Starts `program` with `argument` and waits for its end.
bool RunOnce(const char* program, const char* argument, Sample& sample) {
    char* childArgv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, childArgv, environ) != 0)
        return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    const auto end = std::chrono::steady_clock::now();
    sample.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    sample.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--child=tarnwick")
            return RunTarnwick(argc, argv);
    }
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const int runs = tw::bench::IntOption(args, QStringLiteral("runs"), 21);

    // One throwaway home for both: no settings of the real user, the same fonts and caches.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    QDir().mkpath(home.path() + QStringLiteral("/Documents"));
    QDir::setCurrent(home.path());

    const char* self = "/proc/self/exe";
    char path[4096];
    const ssize_t n = ::readlink(self, path, sizeof path - 1);
    if (n <= 0)
        return 1;
    path[n] = '\0';

    QStringList platforms = tw::bench::StringOption(args, QStringLiteral("platforms"),
                                                    qEnvironmentVariableIsEmpty("DISPLAY")
                                                        ? QStringLiteral("offscreen")
                                                        : QStringLiteral("xcb,offscreen"))
                                .split(u',', Qt::SkipEmptyParts);
    for (const QString& platform : platforms) {
        qputenv("QT_QPA_PLATFORM", platform.toLocal8Bit());
        // Once on the machine as it is, once with one core kept busy by a spinning child.
        for (const bool busy : {false, true}) {
            std::unique_ptr<tw::bench::BusyCore> spinner =
                busy ? std::make_unique<tw::bench::BusyCore>() : nullptr;
            std::vector<double> wall[2], cpu[2], ratio;
            const char* names[2] = {"bare", "tarnwick"};
            for (int round = -2; round < runs; ++round) {
                for (int k = 0; k < 2; ++k) {
                    Sample s;
                    if (!RunOnce(k == 0 ? TARNWICK_BARE_WINDOW : path,
                                 k == 0 ? "--bare" : "--child=tarnwick", s)) {
                        std::fprintf(stderr, "the %s child failed on %s\n", names[k],
                                     qPrintable(platform));
                        return 1;
                    }
                    if (round < 0)
                        continue; // warm-up: the first start fills the system's file caches
                    wall[k].push_back(s.wallMs);
                    cpu[k].push_back(s.cpuMs);
                }
                if (round >= 0)
                    ratio.push_back(wall[1].back() / wall[0].back());
            }
            using tw::bench::Median;
            const auto [lo, hi] = std::minmax_element(ratio.begin(), ratio.end());
            std::printf("start to first paint on %s, %s, %d runs each (ms: min / median / max)\n",
                        qPrintable(platform), busy ? "one core busy" : "machine as it is", runs);
            for (int k = 0; k < 2; ++k) {
                const auto [wlo, whi] = std::minmax_element(wall[k].begin(), wall[k].end());
                std::printf("  %-22s wall %6.1f / %6.1f / %6.1f   cpu median %6.1f\n",
                            k == 0 ? "bare QTextEdit window" : "Tarnwick manual mode", *wlo,
                            Median(wall[k]), *whi, Median(cpu[k]));
            }
            std::printf("  ratio of the medians: wall %.2fx, cpu %.2fx (round by round %.2f to "
                        "%.2f)\n",
                        Median(wall[1]) / Median(wall[0]), Median(cpu[1]) / Median(cpu[0]), *lo,
                        *hi);
        }
    }
    return 0;
}

// Resident memory of the program idle in manual mode against a bare Qt window showing a
// QTextEdit (720x740, like the program's window). Both run as fresh processes in one
// throwaway HOME, on the same platform: the program itself (its real executable, the update
// helper beside it) and bench_bare_window --stay, which links Qt Widgets only. A first start of
// the program unpacks the tools, as every later start finds them. Each timed start is left
// alone for --wait-ms (6000: past the start-up chain, the tool preparation and the update
// check), then its VmRSS, RssAnon and RssFile are read from /proc and it is ended.
//
//   bench_idle_memory [--runs=N] [--wait-ms=MS]
//   (default 5 rounds, alternating; once on the machine as it is, once with one core busy)

#include "BenchStats.h"
#include "BusyCore.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace tw::bench;

struct Memory {
    double rss = 0, anon = 0, file = 0; // KiB
};

double StatusKiB(const QByteArray& status, const char* field) {
    const qsizetype at = status.indexOf(field);
    if (at < 0)
        return 0;
    const QByteArray rest = status.mid(at + qsizetype(qstrlen(field))).trimmed();
    return rest.left(rest.indexOf(' ')).toDouble();
}

// Starts `argv`, waits `waitMs`, reads its memory and ends it.
Memory Measure(char* const argv[], int waitMs) {
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    Memory m;
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray status = f.readAll();
        m = {StatusKiB(status, "VmRSS:"), StatusKiB(status, "RssAnon:"),
             StatusKiB(status, "RssFile:")};
    }
    ::kill(pid, SIGTERM);
    int code = 0;
    ::waitpid(pid, &code, 0);
    if (m.rss == 0) {
        std::fprintf(stderr, "%s ended before it was measured\n", argv[0]);
        std::exit(1);
    }
    return m;
}

double MedianRss(const std::vector<Memory>& runs) {
    std::vector<double> rss;
    for (const Memory& m : runs)
        rss.push_back(m.rss);
    return Median(rss);
}

void Print(const char* name, const std::vector<Memory>& runs) {
    std::vector<double> rss, anon, file;
    for (const Memory& m : runs) {
        rss.push_back(m.rss / 1024);
        anon.push_back(m.anon / 1024);
        file.push_back(m.file / 1024);
    }
    std::printf("  %-22s VmRSS %6.1f / %6.1f / %6.1f MiB   (anon %5.1f, file %5.1f)\n", name,
                *std::min_element(rss.begin(), rss.end()), Median(rss),
                *std::max_element(rss.begin(), rss.end()), Median(anon), Median(file));
}

} // namespace

int main(int argc, char** argv) {
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    const int runs = IntOption(args, QStringLiteral("runs"), 5);
    const int waitMs = IntOption(args, QStringLiteral("wait-ms"), 6000);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        DefaultToOffscreen();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    char* tarnwick[] = {const_cast<char*>(TARNWICK_PATH), nullptr};
    char stay[] = "--stay";
    char* bare[] = {const_cast<char*>(TARNWICK_BARE_WINDOW), stay, nullptr};

    Measure(tarnwick, waitMs); // unpacks the tools into the throwaway home
    std::printf("idle resident memory, %s, %d rounds, %d ms after the start "
                "(min / median / max)\n",
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? "xcb"
                                                     : qgetenv("QT_QPA_PLATFORM").constData(),
                runs, waitMs);
    for (const bool busy : {false, true}) {
        std::unique_ptr<BusyCore> spinner = busy ? std::make_unique<BusyCore>() : nullptr;
        std::vector<Memory> bareRuns, tarnwickRuns;
        for (int i = 0; i < runs; ++i) {
            bareRuns.push_back(Measure(bare, waitMs));
            tarnwickRuns.push_back(Measure(tarnwick, waitMs));
        }
        std::printf("%s\n", busy ? "one core busy:" : "machine as it is:");
        Print("bare QTextEdit window", bareRuns);
        Print("Tarnwick manual mode", tarnwickRuns);
        std::vector<double> ratio;
        for (int i = 0; i < runs; ++i)
            ratio.push_back(tarnwickRuns[size_t(i)].rss / bareRuns[size_t(i)].rss);
        const auto [lo, hi] = std::minmax_element(ratio.begin(), ratio.end());
        std::printf("  ratio of the medians %.2f (rounds %.2f to %.2f)\n",
                    MedianRss(tarnwickRuns) / MedianRss(bareRuns), *lo, *hi);
    }
    return 0;
}

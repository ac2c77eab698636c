// The wrapper's own cost: the window's whole upload run (IDE mode on the sample project, the
// simulated programmer and the size tool in a throwaway program folder) against the same four
// tool runs started directly and waited for. Both see the same environment; the simulated
// programmer's journal shows that its two runs had the same folder and arguments both ways.
//
//   bench_upload_overhead [--runs=7]
//
// The rounds go twice: once on the machine as it is, once with one core kept busy by a
// spinning child process; each phase prints min / median / max of its rounds.

#include "BenchStats.h"
#include "BusyCore.h"
#include "CliContract.h"
#include "FixturePaths.h"
#include "MemoryUsage.h"
#include "MessageBox.h"
#include "OrvTools.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tw;
using namespace tw::bench;

namespace {

const QString kSample = QStringLiteral(TARNWICK_SAMPLE_DIR);

// One tool run: working folder, program, arguments.
struct Invocation {
    QString dir;
    QString program;
    QStringList args;
};

// Starts the program with its output into a pipe, reads the pipe to its end and waits for the
// program. Returns its exit code, or -1.
int RunDirect(const Invocation& inv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    std::vector<QByteArray> storage{QFile::encodeName(inv.program)};
    for (const QString& a : inv.args)
        storage.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(inv.dir);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    pid_t pid = -1;
    const int rc =
        posix_spawn(&pid, storage.front().constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The journal's lines from byte `from` on.
QList<QByteArray> JournalSince(const QString& journal, qint64 from) {
    QFile f(journal);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char** argv) {
    // A throwaway home: the window's program folder (Documents/Tarnwick) and settings go there.
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QByteArray home = QFile::encodeName(temp.path() + QStringLiteral("/home"));
    QDir().mkpath(QString::fromUtf8(home + "/Documents"));
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    const QString journal = temp.path() + QStringLiteral("/sim.journal");
    qputenv("TARNWICK_SIM_JOURNAL", QFile::encodeName(journal));
    DefaultToOffscreen();

    QApplication app(argc, argv);
    const int runs = IntOption(QCoreApplication::arguments(), QStringLiteral("runs"), 7);
    SetMessageBoxHandler([](const QString& text, const QString&, unsigned) {
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
        return int(IDOK);
    });

    const QString installDir = SpecialFolderPath() + QStringLiteral("/Tarnwick/");
    const QString toolDir = installDir + QStringLiteral("tools/bin");
    const QString cli = CliPath(installDir);
    const QString size = SizeToolPath(installDir);
    QDir().mkpath(toolDir);
    if (!QFile::copy(QStringLiteral(SIM_PATH), cli) ||
        !QFile::copy(QStringLiteral(TARNWICK_ARM_SIZE), size)) {
        std::fprintf(stderr, "cannot copy the tools into %s\n", qPrintable(toolDir));
        return 1;
    }
    // The IDE starts the program in the build configuration folder.
    QDir::setCurrent(kSample + QStringLiteral("/Release"));
    const QString firmware = kSample + QStringLiteral("/Release/F407Blink.elf");
    const QStringList windowArgs{kSample + QStringLiteral("/Release/F407Blink"), kSample,
                                 QStringLiteral("F407Blink"), QStringLiteral("Release")};
    const QString exe = temp.path() + QStringLiteral("/Tarnwick");

    const QByteArray delay = qgetenv("TARNWICK_SIM_LINE_DELAY_MS");
    std::printf("Upload overhead: %d runs (after 1 warm-up), TARNWICK_SIM_LINE_DELAY_MS=%s, "
                "platform %s\n",
                runs, delay.isEmpty() ? "(default 30)" : delay.constData(),
                qPrintable(QGuiApplication::platformName()));

    // Once on the machine as it is, once with one core kept busy by a spinning child.
    for (const bool busy : {false, true}) {
        std::unique_ptr<BusyCore> spinner = busy ? std::make_unique<BusyCore>() : nullptr;
        const char* phase = busy ? "one core busy" : "machine as it is";
        std::printf("Phase: %s\n", phase);
        std::vector<double> wrapperMs, directMs, perToolMs;
        for (int run = 0; run <= runs; ++run) {
            // The window's run.
            const qint64 journalStart = QFileInfo(journal).size();
            double wrapper = 0;
            bool verify = false;
            QString startAddr;
            {
                MainWindow w(windowArgs, exe);
                w.Timer1()->stop(); // the upload is started here, not a second later
                w.show();
                Settle(100);
                QElapsedTimer t;
                t.start();
                w.FirmwareUpload();
                wrapper = double(t.nsecsElapsed()) / 1e6;
                verify = w.ui()->cbxVerify->isChecked();
                startAddr = w.ui()->edStartAddr->text();
                if (!w.ui()->rbSWD->isChecked()) {
                    std::fprintf(stderr, "the window did not upload over SWD\n");
                    return 1;
                }
                w.Timer3()->stop();
                if (w.LastUploadOutcome() != UploadWorkflow::Outcome::Uploaded) {
                    std::fprintf(stderr, "the window's upload did not succeed:\n%s\n",
                                 qPrintable(w.Log().PlainText()));
                    return 1;
                }
            }
            const QList<QByteArray> windowRuns = JournalSince(journal, journalStart);

            // The same tool runs, started directly one after the other, with the command lines
            // the upload workflow builds from the window's controls.
            const QList<Invocation> direct{
                {ToolFolder(installDir), cli, QueryArguments()},
                {toolDir, size, {QStringLiteral("--format=berkeley"), firmware}},
                {toolDir, size, {QStringLiteral("--format=sysv"), firmware}},
                {ToolFolder(installDir), cli,
                 UploadArguments(Transport::SWD, QString(), firmware, verify, startAddr)}};
            const qint64 directStart = QFileInfo(journal).size();
            QElapsedTimer t;
            t.start();
            for (const Invocation& inv : direct) {
                if (RunDirect(inv) != 0) {
                    std::fprintf(stderr, "%s %s failed\n", qPrintable(inv.program),
                                 qPrintable(inv.args.join(QLatin1Char(' '))));
                    return 1;
                }
            }
            const double alone = double(t.nsecsElapsed()) / 1e6;
            const QList<QByteArray> directRuns = JournalSince(journal, directStart);
            if (windowRuns.size() != 2 || windowRuns != directRuns) {
                std::fprintf(stderr, "the programmer's runs differ:\nwindow:\n%s\ndirect:\n%s\n",
                             windowRuns.join('\n').constData(), directRuns.join('\n').constData());
                return 1;
            }
            const double perTool = (wrapper - alone) / double(direct.size());
            if (run == 0) {
                std::printf("  warm-up: window %.1f ms, tools alone %.1f ms (not counted)\n",
                            wrapper, alone);
                continue;
            }
            std::printf("  run %d: window %8.1f ms  tools alone %8.1f ms  difference %7.1f ms  "
                        "= %6.1f ms per tool run\n",
                        run, wrapper, alone, wrapper - alone, perTool);
            std::fflush(stdout);
            wrapperMs.push_back(wrapper);
            directMs.push_back(alone);
            perToolMs.push_back(perTool);
        }
        std::vector<double> diffMs;
        for (size_t i = 0; i < wrapperMs.size(); ++i)
            diffMs.push_back(wrapperMs[i] - directMs[i]);
        std::printf("Summary, %s (load average %.1f; ms, min / median / max over %d runs):\n",
                    phase, LoadAverage(), runs);
        std::printf("  window %s, tools alone %s\n", qPrintable(Spread(wrapperMs, 1)),
                    qPrintable(Spread(directMs, 1)));
        std::printf("  difference %s per upload, %s per tool run (4 tool runs)\n",
                    qPrintable(Spread(diffMs, 1)), qPrintable(Spread(perToolMs, 1)));
        std::printf("  medians: window %.1f ms, tools alone %.1f ms, difference %.1f ms per "
                    "upload, %.1f ms per tool run\n",
                    Median(wrapperMs), Median(directMs), Median(diffMs), Median(perToolMs));
        std::fflush(stdout);
    }
    return 0;
}

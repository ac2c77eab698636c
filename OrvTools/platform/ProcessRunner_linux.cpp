// Linux runner of external tools: posix_spawn with an argument list (no shell), standard
// output and error into one pipe, polled every 100 ms while the event loop keeps running.

#include "AppState.h"
#include "ChunkDecoder.h"
#include "ProcessRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tw {

namespace {

constexpr int kPollMs = 100;
constexpr qsizetype kChunkSize = 2400;

// Closes a descriptor once, on every path.
class Fd {
public:
    explicit Fd(int fd = -1) : mFd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return mFd; }
    void reset(int fd = -1) {
        if (mFd >= 0)
            ::close(mFd);
        mFd = fd;
    }

private:
    int mFd;
};

// A child we no longer wait for is reaped in the background once it ends, so that no
// zombie is left behind.
void ReapLater(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// The argument vector for exec: the program's path first, then the arguments.
class Argv {
public:
    Argv(const QByteArray& program, const QStringList& args) {
        mStorage.push_back(program);
        for (const QString& a : args)
            mStorage.push_back(QFile::encodeName(a));
        for (QByteArray& s : mStorage)
            mPointers.push_back(s.data());
        mPointers.push_back(nullptr);
    }
    char* const* data() { return mPointers.data(); }

private:
    std::vector<QByteArray> mStorage;
    std::vector<char*> mPointers;
};

// A path that names a folder or file is made absolute against our own current folder,
// because the child changes its folder before the program is looked up. A bare name is
// searched in PATH.
QByteArray ProgramPath(const QString& program, bool& searchPath) {
    searchPath = !program.contains(QLatin1Char('/'));
    if (searchPath)
        return QFile::encodeName(program);
    return QFile::encodeName(QFileInfo(program).absoluteFilePath());
}

// Spawns `program`; `stdoutFd` (or /dev/null when -1) receives standard output and error,
// standard input is /dev/null, no other descriptor of ours is inherited. With `ownGroup` the
// child leads a process group of its own, so that ending it also ends the helpers it started.
// Returns -1 when it cannot start, with the system's error number in `error`.
pid_t Spawn(const QString& program, const QStringList& args, const QString& workingDir,
            int stdoutFd, bool ownGroup, int& error) {
    error = 0;
    if (program.isEmpty()) {
        error = ENOENT;
        return -1;
    }
    bool searchPath = false;
    const QByteArray path = ProgramPath(program, searchPath);
    Argv argv(path, args);
    const QByteArray dir = QFile::encodeName(workingDir);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
    if (stdoutFd >= 0) {
        ok = ok && posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1) == 0;
    } else {
        ok = ok && posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0;
    }
    ok = ok && posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0;
    ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    if (!dir.isEmpty())
        ok = ok && posix_spawn_file_actions_addchdir_np(&actions, dir.constData()) == 0;

    posix_spawnattr_t attr;
    ok = ok && posix_spawnattr_init(&attr) == 0;
    pid_t pid = -1;
    error = ok ? 0 : ENOMEM;
    if (ok) {
        // The child starts with default signal handling, whatever the program set up.
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (ownGroup) {
            posix_spawnattr_setpgroup(&attr, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&attr, flags);
        const int rc =
            searchPath ? posix_spawnp(&pid, path.constData(), &actions, &attr, argv.data(), environ)
                       : posix_spawn(&pid, path.constData(), &actions, &attr, argv.data(), environ);
        if (rc != 0) {
            pid = -1;
            error = rc;
        }
        posix_spawnattr_destroy(&attr);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A descriptor that becomes readable when the child ends; -1 when the kernel has none.
int PidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    return -1;
#endif
}

// A wait status that reads as neither a normal exit nor a signal: the exit code is unknown
// (the child was reaped elsewhere, e.g. with SIGCHLD ignored).
constexpr int kStatusUnknown = 0x7f;

// Waits at most `ms` for the child to end. True when it has ended; it is not reaped yet, so
// its process id (and the process group it leads) cannot pass to another process meanwhile.
bool WaitForEnd(pid_t pid, int pidfd, int ms) {
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    // No pidfd (old kernel): look every few milliseconds, leaving the child as it is.
    for (int waited = 0;; waited += 5) {
        siginfo_t info{};
        const int r = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return true; // reaped elsewhere
        if (waited >= ms)
            return false;
        ::usleep(5000);
    }
}

// The wait status of a child that has ended.
int Reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return kStatusUnknown;
    return status;
}

// The pipe's size is raised as far as the system lets an ordinary user (1 MiB by default),
// so that a tool printing a flood between two polls is not held back by a 64 KiB buffer.
constexpr int kWantedPipeSize = 1 << 20;

int WidenPipe(int fd) {
    int size = ::fcntl(fd, F_SETPIPE_SZ, kWantedPipeSize);
    if (size < 0)
        size = ::fcntl(fd, F_GETPIPE_SZ);
    return size;
}

// Hands what the pipe holds when the poll starts to the callback, in reads of at most 2400
// bytes, decoded as one stream. Bytes arriving meanwhile wait for the next poll, so a tool
// that writes without pause cannot keep the event loop from running. Returns the number of
// bytes the pipe held.
qsizetype Drain(int fd, ChunkDecoder& decoder, const ChunkCallback& onChunk) {
    int available = 0;
    if (::ioctl(fd, FIONREAD, &available) < 0)
        return 0;
    const qsizetype held = available;
    char buffer[kChunkSize + 1];
    while (available > 0) {
        const ssize_t n = ::read(fd, buffer, std::min<qsizetype>(kChunkSize, available));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        available -= static_cast<int>(n);
        buffer[n] = '\0';
        const QString text = decoder.Decode(QByteArrayView(buffer, n));
        if (onChunk && !text.isEmpty())
            onChunk(text);
    }
    return held;
}

// How long a tool that is asked to end (SIGTERM) gets before it is killed.
constexpr int kTermGraceMs = 2000;

class PosixProcessRunner final : public IProcessRunner {
public:
    RunResult Run(const QString& program, const QStringList& args, const QString& workingDir,
                  const ChunkCallback& onChunk, const RunLimits& limits) override {
        RunResult result;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            result.startErrno = errno;
            result.startError = QString::fromLocal8Bit(::strerror(errno));
            return result;
        }
        Fd readEnd(fds[0]);
        Fd writeEnd(fds[1]);

        int error = 0;
        const pid_t pid = Spawn(program, args, workingDir, writeEnd.get(), true, error);
        writeEnd.reset(); // only the child writes now
        if (pid < 0) {
            result.startErrno = error;
            result.startError = QString::fromLocal8Bit(::strerror(error));
            return result;
        }

        ActiveRun run;
        run.pid = pid;
        mActive.push_back(&run);
        Fd pidfd(PidFd(pid));
        const int pipeSize = WidenPipe(readEnd.get());
        ChunkDecoder decoder;
        bool ended = false;
        QElapsedTimer clock;
        clock.start();
        int waitMs = kPollMs;
        try {
            for (;;) {
                ended = WaitForEnd(pid, pidfd.get(), waitMs);
                // A full pipe means the tool is waiting for us: look again without a pause.
                const qsizetype held = Drain(readEnd.get(), decoder, onChunk);
                waitMs = pipeSize > 0 && held >= pipeSize ? 0 : kPollMs;
                if (ended)
                    break;
                if (run.ending == RunResult::End::Exited && limits.timeoutMs > 0 &&
                    clock.elapsed() >= limits.timeoutMs)
                    run.ending = RunResult::End::TimedOut;
                if (run.ending != RunResult::End::Exited)
                    EndTool(run);
                else if (TerminationRequested())
                    break;
                if (QCoreApplication::instance())
                    QCoreApplication::processEvents();
            }
            if (ended && onChunk) {
                const QString rest = decoder.Flush();
                if (!rest.isEmpty())
                    onChunk(rest);
            }
        } catch (...) {
            // A failing callback ends the run quietly.
            Forget(&run);
            readEnd.reset();
            if (ended)
                Reap(pid);
            else
                ReapLater(pid);
            result.end = RunResult::End::Abandoned;
            return result;
        }
        Forget(&run);
        if (!ended) {
            // The application is closing: the tool goes on by itself.
            ReapLater(pid);
            result.end = RunResult::End::Abandoned;
            return result;
        }
        // A tool we ended takes its helpers with it: what is left of its process group (a
        // helper that outlived it or ignores SIGTERM) is killed while the group's id is still
        // the tool's.
        if (run.asked)
            ::kill(-pid, SIGKILL);
        const int status = Reap(pid);
        if (run.asked) {
            result.end = run.ending;
        } else if (WIFEXITED(status)) {
            result.end = RunResult::End::Exited;
            result.exitCode = WEXITSTATUS(status);
        } else {
            result.end = RunResult::End::Signalled;
        }
        return result;
    }

    bool StartDetached(const QString& program, const QStringList& args, const QString& workingDir,
                       QString* errorText) override {
        int error = 0;
        const pid_t pid = Spawn(program, args, workingDir, -1, false, error);
        if (pid < 0) {
            if (errorText)
                *errorText = QString::fromLocal8Bit(::strerror(error));
            return false;
        }
        ReapLater(pid);
        return true;
    }

    void StopRuns() override {
        for (ActiveRun* run : mActive)
            if (run->ending == RunResult::End::Exited)
                run->ending = RunResult::End::Stopped;
    }

private:
    // A captured run in progress. `ending` stays Exited until the run is to be cut short.
    struct ActiveRun {
        pid_t pid = -1;
        RunResult::End ending = RunResult::End::Exited;
        bool asked = false;
        QElapsedTimer askedAt;
    };

    // Asks the tool's process group to end; kills it when it has not ended in time.
    static void EndTool(ActiveRun& run) {
        if (!run.asked) {
            run.asked = true;
            run.askedAt.start();
            if (::kill(-run.pid, SIGTERM) != 0)
                ::kill(run.pid, SIGTERM);
        } else if (run.askedAt.elapsed() >= kTermGraceMs) {
            if (::kill(-run.pid, SIGKILL) != 0)
                ::kill(run.pid, SIGKILL);
        }
    }

    void Forget(ActiveRun* run) { mActive.erase(std::find(mActive.begin(), mActive.end(), run)); }

    // Runs nest (a handler can start a run inside another's wait); all live on one thread.
    std::vector<ActiveRun*> mActive;
};

} // namespace

IProcessRunner& DefaultProcessRunner() {
    static PosixProcessRunner runner;
    return runner;
}

std::unique_ptr<StartedProcess>
StartedProcess::Start(const QString& program, const QStringList& args, const QString& workingDir) {
    int error = 0;
    const pid_t pid = Spawn(program, args, workingDir, -1, false, error);
    if (pid < 0)
        return nullptr;
    return std::unique_ptr<StartedProcess>(new StartedProcess(pid));
}

StartedProcess::~StartedProcess() {
    if (!Running())
        return;
    ReapLater(pid_t(mId));
}

bool StartedProcess::Terminate() {
    // Not yet waited for, so the id is still this tool's (at worst a zombie of it).
    if (!Running())
        return false;
    return ::kill(pid_t(mId), SIGKILL) == 0;
}

bool StartedProcess::Running() {
    if (mEnded)
        return false;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_t(mId), &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0)
        return true;
    mEnded = true; // ended and waited for, or reaped elsewhere (SIGCHLD ignored)
    return false;
}

} // namespace tw

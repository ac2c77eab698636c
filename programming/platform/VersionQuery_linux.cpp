// posix_spawn(3) into a process group of its own (POSIX_SPAWN_SETPGROUP), one pipe each,
// poll(2) over all of them; waitid(2) with WNOWAIT sees a program end while its process id,
// and so its group's id, stays reserved, so that killing the group can hit no other one.

#include "VersionQuery.h"

#include "FileNames.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tw::platform {

namespace {

// How often the programs are looked at while none of them prints: an ended program whose
// children still hold its pipe is noticed this soon.
constexpr int kLookMs = 20;

struct Asked {
    pid_t pid = -1;
    int fd = -1;
    bool eof = false; // its output is closed
    bool done = false;
};

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Starts `program --version` in its own folder and process group; its output goes into the
// returned pipe end (non-blocking).
bool Start(const QString& program, Asked& asked, QString* why) {
    const QByteArray path = NativePath(program);
    const QFileInfo info(program);
    const QString canonical = info.canonicalFilePath();
    const QByteArray folder =
        NativePath(QFileInfo(canonical.isEmpty() ? program : canonical).absolutePath());
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *why = SystemReason(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    QByteArray arg0 = path;
    QByteArray arg1("--version");
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, path.constData(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        *why = SystemReason(error);
        return false;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    asked.pid = pid;
    asked.fd = fds[0];
    return true;
}

// Reads what the pipe holds now; false at its end (or on an error).
bool Drain(Asked& asked, QByteArray& output, qsizetype maxBytes) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(asked.fd, buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, qMin<qsizetype>(got, maxBytes + 1 - output.size()));
            if (output.size() > maxBytes)
                return true; // the caller stops it
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool HasEnded(const Asked& asked) {
    siginfo_t info{};
    // WNOWAIT: the program stays a zombie, its id (and its group's) is not given to another.
    return ::waitid(P_PID, id_t(asked.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == asked.pid;
}

// Kills what is left of the program's process group, then collects the program.
void Finish(Asked& asked, VersionReply& reply, VersionReply::End end) {
    ::kill(-asked.pid, SIGKILL);
    int status = 0;
    while (::waitpid(asked.pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(asked.fd);
    asked.done = true;
    reply.end = end;
}

} // namespace

QList<VersionReply> AskVersions(const QStringList& programs, int deadlineMs, qsizetype maxBytes) {
    QList<VersionReply> replies(programs.size());
    std::vector<Asked> asked(size_t(programs.size()));
    for (qsizetype i = 0; i < programs.size(); ++i)
        if (!Start(programs[i], asked[size_t(i)], &replies[i].why))
            asked[size_t(i)].done = true;

    const QDeadlineTimer deadline(deadlineMs);
    for (;;) {
        std::vector<pollfd> polled;
        bool running = false;
        for (size_t i = 0; i < asked.size(); ++i) {
            Asked& one = asked[i];
            if (one.done)
                continue;
            VersionReply& reply = replies[qsizetype(i)];
            if (!one.eof)
                one.eof = !Drain(one, reply.output, maxBytes);
            if (reply.output.size() > maxBytes) {
                reply.output.truncate(maxBytes);
                Finish(one, reply, VersionReply::End::TooLong);
            } else if (HasEnded(one)) {
                // All it wrote is in the pipe now (its children may still hold the pipe open).
                Drain(one, reply.output, maxBytes);
                reply.output.truncate(qMin(reply.output.size(), maxBytes));
                Finish(one, reply, VersionReply::End::Answered);
            } else {
                running = true;
                if (!one.eof)
                    polled.push_back({one.fd, POLLIN, 0});
            }
        }
        if (!running)
            break;
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            for (size_t i = 0; i < asked.size(); ++i)
                if (!asked[i].done)
                    Finish(asked[i], replies[qsizetype(i)], VersionReply::End::TimedOut);
            break;
        }
        ::poll(polled.data(), nfds_t(polled.size()), int(qMin<qint64>(left, kLookMs)));
    }
    return replies;
}

} // namespace tw::platform

// Running processes from /proc.

#include "ProcessList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/types.h>

namespace tw::platform {

namespace {

QString ExecutableOf(const QString& procDir) {
    // The link to the executable; unreadable for other users' processes.
    QString exe = QFileInfo(procDir + QStringLiteral("/exe")).symLinkTarget();
    if (!exe.isEmpty()) {
        const QString deleted = QStringLiteral(" (deleted)");
        if (exe.endsWith(deleted))
            exe.chop(deleted.size());
        return exe;
    }
    // argv[0] as the process was started; empty for kernel threads.
    QFile cmdline(procDir + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray args = cmdline.read(4096);
        const QByteArray argv0 = args.left(args.indexOf('\0'));
        if (!argv0.isEmpty())
            return QFile::decodeName(argv0);
    }
    // The short name the kernel keeps (at most 15 characters).
    QFile comm(procDir + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly))
        return QFile::decodeName(comm.readAll().trimmed());
    return {};
}

} // namespace

QList<RunningProcess> RunningProcesses() {
    QList<RunningProcess> result;
    const QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 id = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString exe = ExecutableOf(proc.filePath(entry));
        if (!exe.isEmpty())
            result.append({id, exe});
    }
    return result;
}

bool TerminateProcessById(qint64 id) {
    if (id <= 0 || id != qint64(pid_t(id)))
        return false;
    return ::kill(pid_t(id), SIGKILL) == 0;
}

} // namespace tw::platform

// Running processes from /proc.

#include "ProcessList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

QStringList RunningProcessExecutables() {
    QStringList result;
    const QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toUInt(&isPid);
        if (!isPid)
            continue;
        const QString exe = ExecutableOf(proc.filePath(entry));
        if (!exe.isEmpty())
            result.append(exe);
    }
    return result;
}

} // namespace tw::platform

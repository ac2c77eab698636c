/*
 * Finds other processes holding a serial port by walking /proc. The port is stat'ed to its device
 * number, and each other process's open descriptors are stat'ed through their /proc links and
 * compared by that number. A process that also holds the matching pseudo-terminal master is
 * dropped as the far end. Folders and links that cannot be read are passed over.
 */
#include "SerialPortHolders.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tw::platform {

namespace {

// Unix98 pseudo-terminal slaves (/dev/pts/N) use majors 136 to 143; N from the minor.
int PseudoTerminalIndex(const struct stat& st) {
    // Example: major 137, minor 4 gives (137 - 136) * 256 + 4 = 260, the slave /dev/pts/260; any
    // major outside the range gives -1, and the master check is then skipped.
    const unsigned maj = major(st.st_rdev);
    if (maj < 136 || maj > 143)
        return -1;
    return int((maj - 136) * 256 + minor(st.st_rdev));
}

// True when the open file `fd` of process `pid` is the master side of pseudo-terminal `index`.
bool HoldsMaster(const QString& pid, const QString& fd, int index) {
    QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid, fd));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : info.readAll().split('\n'))
        if (line.startsWith("tty-index:"))
            return line.mid(10).trimmed().toInt() == index;
    return false;
}

} // namespace

QList<PortHolder> OtherHoldersOf(const QString& port) {
    struct stat device {};
    // stat follows links, so a link to the port and the port itself give the same st_rdev;
    // anything that is not a character device has no holders.
    if (::stat(QFile::encodeName(port).constData(), &device) != 0 || !S_ISCHR(device.st_mode))
        return {};
    const int ptyIndex = PseudoTerminalIndex(device);
    const QString self = QString::number(::getpid());
    QList<PortHolder> holders;
    const QStringList pids =
        QDir(QStringLiteral("/proc"))
            .entryList({QStringLiteral("[0-9]*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        if (pid == self)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        bool holds = false;
        bool farEnd = false;
        for (const QString& fd : QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            const QByteArray path = QFile::encodeName(fdDir + QLatin1Char('/') + fd);
            struct stat st {};
            // stat on the /proc fd link reaches the opened file itself; descriptors whose target
            // is gone, or that are not character devices, are passed over.
            if (::stat(path.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
                continue;
            if (st.st_rdev == device.st_rdev)
                holds = true;
            else if (ptyIndex >= 0 && major(st.st_rdev) == 5 && minor(st.st_rdev) == 2 &&
                     HoldsMaster(pid, fd, ptyIndex))
                farEnd = true; // /dev/ptmx, 5:2
        }
        // A process that holds both the slave and its own master is the far end and is not listed.
        if (!holds || farEnd)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // An unreadable comm file leaves the name as "?".
        const QString name = comm.open(QIODevice::ReadOnly)
                                 ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                 : QStringLiteral("?");
        holders.append({pid.toLongLong(), name});
    }
    return holders;
}

} // namespace tw::platform

#include "SysfsRoot.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

// Only a regular file is read, opened without blocking: a FIFO or a device node in a
// (broken or hostile) tree must not hold the program up.
QString ReadAttribute(const QString& dir, const QString& name) {
    const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + name);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.resize(4096);
        ssize_t n;
        do {
            n = ::read(fd, bytes.data(), size_t(bytes.size()));
        } while (n < 0 && errno == EINTR);
        bytes.resize(n > 0 ? n : 0);
    }
    ::close(fd);
    return QString::fromUtf8(bytes).trimmed();
}

bool HasAttribute(const QString& dir, const QString& name) {
    return QFileInfo(dir + QLatin1Char('/') + name).isFile();
}

QString DiskSysfsTree::Root() const {
    return SysfsRoot();
}

// Read with readdir: the class folders hold one link per device, and QDir's listing costs
// several times more for each of them. Hidden names are left out; the order is by name.
QStringList DiskSysfsTree::Entries(const QString& dir) const {
    QStringList names;
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (d == nullptr)
        return names;
    while (const dirent* entry = ::readdir(d))
        if (entry->d_name[0] != '.')
            names << QFile::decodeName(entry->d_name);
    ::closedir(d);
    names.sort();
    return names;
}

QString DiskSysfsTree::CanonicalPath(const QString& path) const {
    // Most class entries (the virtual consoles) have no device link: realpath fails at once.
    char resolved[PATH_MAX];
    if (::realpath(QFile::encodeName(path).constData(), resolved) == nullptr)
        return {};
    return QFile::decodeName(resolved);
}

QString DiskSysfsTree::LinkTargetName(const QString& path) const {
    const QFileInfo info(path);
    return info.isSymLink() ? QFileInfo(info.symLinkTarget()).fileName() : QString();
}

QString DiskSysfsTree::Attribute(const QString& dir, const QString& name) const {
    return ReadAttribute(dir, name);
}

bool DiskSysfsTree::HasAttribute(const QString& dir, const QString& name) const {
    return tw::HasAttribute(dir, name);
}

QString SysfsRoot() {
    const QString root = qEnvironmentVariable("TARNWICK_SYSFS_ROOT");
    return root.isEmpty() ? QStringLiteral("/sys") : root;
}

QString MountTablePath() {
    const QString table = qEnvironmentVariable("TARNWICK_MOUNTS");
    return table.isEmpty() ? QStringLiteral("/proc/mounts") : table;
}

} // namespace tw

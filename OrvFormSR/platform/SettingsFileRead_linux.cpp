// stat(2), then open(2) with O_NONBLOCK and fstat(2), then read(2) up to the cap.

#include "SettingsFileRead.h"

#include "FileNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::platform {

namespace {

SettingsFileRead Refuse(QString* why, const QString& path, const QString& reason) {
    if (why)
        *why = path + QStringLiteral(": ") + reason;
    return SettingsFileRead::Refused;
}

QString SystemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// What a non-regular file is, for the reason given.
QString KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

QString TooLarge(qsizetype maxBytes) {
    return QStringLiteral("larger than %1 MiB").arg(maxBytes >> 20);
}

} // namespace

SettingsFileRead ReadSettingsFile(const QString& path, qsizetype maxBytes, QByteArray* content,
                                  QString* why) {
    content->clear();
    const QByteArray native = NativePath(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT ? SettingsFileRead::Missing : Refuse(why, path, SystemReason());
    if (!S_ISREG(st.st_mode))
        return Refuse(why, path, KindOf(st.st_mode));
    if (st.st_size > maxBytes)
        return Refuse(why, path, TooLarge(maxBytes));

    int fd = -1;
    do
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT ? SettingsFileRead::Missing : Refuse(why, path, SystemReason());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The path may have been replaced between the two looks: what was opened is what counts.
    if (::fstat(fd, &st) != 0)
        return Refuse(why, path, SystemReason());
    if (!S_ISREG(st.st_mode))
        return Refuse(why, path, KindOf(st.st_mode));
    if (st.st_size > maxBytes)
        return Refuse(why, path, TooLarge(maxBytes));

    // The file may still grow while it is read: one byte past the cap is enough to know.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > maxBytes)
                return Refuse(why, path, TooLarge(maxBytes));
            bytes.resize(qMin(maxBytes + 1, qMax<qsizetype>(4096, have * 2)));
        }
        const ssize_t got = ::read(fd, bytes.data() + have, size_t(bytes.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Refuse(why, path, SystemReason());
        if (got == 0)
            break;
        have += got;
    }
    if (have > maxBytes)
        return Refuse(why, path, TooLarge(maxBytes));
    bytes.truncate(have);
    *content = std::move(bytes);
    return SettingsFileRead::Read;
}

} // namespace tw::platform

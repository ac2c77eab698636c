// open(2) with O_APPEND, write(2) until all is written, fsync(2); ftruncate(2) back to the
// old length when any of it fails.

#include "AppendWhole.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::platform {

namespace {

bool Fail(QString* error, int code) {
    if (error) {
        const char* name = ::strerrorname_np(code);
        *error = QString::fromLocal8Bit(std::strerror(code));
        if (name)
            *error += QStringLiteral(" (%1)").arg(QString::fromLatin1(name));
    }
    return false;
}

} // namespace

bool AppendWhole(const QString& path, const QByteArray& bytes, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return Fail(error, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return Fail(error, code);
    }
    const off_t before = st.st_size;
    int code = 0;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            code = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (code != 0 && done > 0) {
        // Whatever part of the line got in goes again: the file ends with a whole line.
        if (::ftruncate(fd, before) == 0)
            (void)::fsync(fd);
    }
    ::close(fd); // after fsync the line is on the disk, whatever close says
    return code == 0 || Fail(error, code);
}

} // namespace tw::platform

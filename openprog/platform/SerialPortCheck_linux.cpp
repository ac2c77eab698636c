#include "SerialPortCheck.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace openprog {

namespace {
// Unix98 pseudo-terminal slaves (/dev/pts/N) use majors 136 to 143.
bool IsPseudoTerminal(const struct stat& st) {
    return S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}
} // namespace

PortCheck CheckSerialPort(const QString& port) {
    PortCheck check;
    const QByteArray path = QFile::encodeName(port);
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            check.problem = QStringLiteral("serial port %1 does not exist: check the cable and "
                                           "the port name")
                                .arg(port);
        else if (err == EACCES || err == EPERM)
            check.problem = QStringLiteral("no permission to open serial port %1: add your user "
                                           "to the dialout group (sudo usermod -aG dialout $USER), "
                                           "then log out and in again")
                                .arg(port);
        else if (err == EBUSY)
            check.problem = QStringLiteral("serial port %1 is in use by another program").arg(port);
        else
            check.problem = QStringLiteral("cannot open serial port %1: %2")
                                .arg(port, QString::fromLocal8Bit(std::strerror(err)));
        return check;
    }
    struct stat st {};
    const bool isTty = ::isatty(fd) == 1;
    const bool statOk = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!isTty || !statOk) {
        check.problem = QStringLiteral("%1 is not a serial port").arg(port);
        return check;
    }
    check.usable = true;
    check.pseudoTerminal = IsPseudoTerminal(st);
    return check;
}

} // namespace openprog

#include "PortAccess.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace tw::platform {

PortAccess AccessOfPort(const QString& port) {
    const QByteArray path = QFile::encodeName(port);
    if (::access(path.constData(), F_OK) != 0)
        return PortAccess::Missing;
    // The real user's rights, as the programmer started by this user will have them.
    return ::access(path.constData(), R_OK | W_OK) == 0 ? PortAccess::Allowed : PortAccess::Denied;
}

QString PortDeniedAdvice(const QString& port) {
    return QStringLiteral("no permission to open serial port %1: add your user to the dialout "
                          "group (sudo usermod -aG dialout $USER), then log out and in again")
        .arg(port);
}

} // namespace tw::platform

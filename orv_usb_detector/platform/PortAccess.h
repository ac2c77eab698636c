#pragma once
// Whether this user may open a serial port, asked of its permissions without opening it:
// opening a serial port can switch its modem lines, which resets some boards.

#include <QString>

namespace tw::platform {

enum class PortAccess {
    Allowed, // readable and writable by this user
    Denied,  // there, but this user may not open it (not in the dialout group)
    Missing, // no such port
};

PortAccess AccessOfPort(const QString& port);

// The one line for a port this user may not open, with what to do about it.
QString PortDeniedAdvice(const QString& port);

} // namespace tw::platform

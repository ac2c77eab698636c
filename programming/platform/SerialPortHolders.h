#pragma once
// The programs that have a serial port open. Another program on the port reads the bootloader's
// answers before the programmer can, which fails in a different way each time; it is named
// before the port is used instead.

#include <QList>
#include <QString>

namespace tw::platform {

struct PortHolder {
    qint64 pid = 0;
    QString name; // the program's name, as the system lists it
};

// Every other process of this user that has `port` open (its device, whatever name or link it
// was opened by). The far end of a pseudo-terminal (the process that holds its master side,
// which plays the device) is not counted, nor this process. Processes of other users cannot be
// seen and are not listed.
QList<PortHolder> OtherHoldersOf(const QString& port);

} // namespace tw::platform

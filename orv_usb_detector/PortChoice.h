#pragma once
// The serial port selected when the manual programmer starts: the port the user chose last,
// found by its stable name after replugging; otherwise an ST-Link's virtual COM port;
// otherwise the first port.

#include "PortList.h"

#include <QList>
#include <QString>

namespace tw {

struct PortChoice {
    enum class Reason {
        None,       // no port at all
        First,      // neither the remembered port nor an ST-Link: the first one
        Remembered, // the port chosen before
        StLink,     // an ST-Link's virtual COM port, which the user did not choose
    };
    int index = -1; // into the records; -1 with Reason::None
    Reason reason = Reason::None;
};

// The index of the port a remembered name (a by-id link or a port's name) stands for now;
// -1 when that device is not plugged in or nothing is remembered.
int IndexOfRemembered(const QList<PortRecord>& records, const QString& remembered);
// The first port whose description names an ST-Link's virtual COM port; -1 for none.
int StLinkIndex(const QList<PortRecord>& records);

PortChoice ChoosePort(const QList<PortRecord>& records, const QString& remembered);

} // namespace tw

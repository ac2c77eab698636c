#pragma once
// The serial ports offered in the port selector, one record per port: its name and the
// description the system gives it, read once at start-up. The list of names is read again
// whenever the selector opens; a port keeps the description it had, and a port that came
// later has none.

#include "orv_usb_detector.h"

#include <QList>
#include <QString>

namespace tw {

struct PortRecord {
    QString name; // "/dev/ttyACM0"
    int tag = 0;
    QString description; // "STMicroelectronics STLink Virtual COM Port"; empty when unknown
    QString byId;        // its /dev/serial/by-id link, which survives replugging; empty when none

    // The name to remember: the by-id link where there is one.
    QString Stable() const { return byId.isEmpty() ? name : byId; }

    bool operator==(const PortRecord&) const = default;
};

class PortList {
public:
    // `devDir` holds the ports' stable links (serial/by-id); "/dev" on this machine.
    explicit PortList(TOrvUsbDetector& detector, QString devDir = QStringLiteral("/dev"))
        : mDetector(detector), mDevDir(std::move(devDir)) {}

    // The ports' names, the descriptions known so far kept with their ports. Throws as the
    // detector does.
    void ReadNames();
    // The ports' descriptions from the system (the detector's records), each given to the
    // port of the same name (any case). Throws as the detector does.
    void ReadDescriptions();

    const QList<PortRecord>& Records() const { return mRecords; }
    // The record of the port named `name`; nullptr when there is none.
    const PortRecord* Find(const QString& name) const;

private:
    TOrvUsbDetector& mDetector;
    QString mDevDir;
    QList<PortRecord> mRecords;
};

} // namespace tw

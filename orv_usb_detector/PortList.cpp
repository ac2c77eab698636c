/*
 * Builds the port records in two passes. ReadNames rebuilds the list from the detector's port
 * names, keeping the descriptions known by exact name and attaching by-id links matched by file
 * name. ReadDescriptions then overwrites descriptions from the detector's extended records.
 */
#include "PortList.h"

#include "StablePortNames.h"

#include <QFileInfo>

namespace tw {

void PortList::ReadNames() {
    QList<TPortItem> ports;
    mDetector.GetAvailableComPorts(ports, false);
    const QHash<QString, QString> links = ByIdLinks(mDevDir);
    QList<PortRecord> records;
    records.reserve(ports.size());
    for (const TPortItem& p : ports) {
        // Looked up in the old mRecords before they are replaced, which is what lets a port keep
        // its description.
        const PortRecord* known = Find(p.text);
        records.append({p.text, p.tag, known ? known->description : QString(),
                        links.value(QFileInfo(p.text).fileName())});
    }
    mRecords = std::move(records);
}

void PortList::ReadDescriptions() {
    mDetector.GetAvailableComPortsEx();
    for (PortRecord& r : mRecords) {
        // Compared upper-cased, so "/dev/ttyacm0" matches "/dev/ttyACM0"; the first matching
        // detector record wins.
        const QString name = r.name.toUpper();
        for (const TOrvComInfo& info : mDetector.OrvComInfo) {
            if (info.sPort.toUpper() == name) {
                r.description = info.PortType;
                break;
            }
        }
    }
}

const PortRecord* PortList::Find(const QString& name) const {
    for (const PortRecord& r : mRecords)
        if (r.name == name)
            return &r;
    return nullptr;
}

} // namespace tw

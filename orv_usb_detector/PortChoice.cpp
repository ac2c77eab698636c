/*
 * Picks the starting port in three tiers, a remembered name, then an ST-Link description, then the
 * first record; each tier scans the records in order and its first hit wins. An empty list gives
 * index -1 with Reason::None.
 */
#include "PortChoice.h"

namespace tw {

int IndexOfRemembered(const QList<PortRecord>& records, const QString& remembered) {
    // An empty name would otherwise match every record without a by-id link.
    if (remembered.isEmpty())
        return -1;
    for (int i = 0; i < records.size(); ++i)
        if (records.at(i).byId == remembered || records.at(i).name == remembered)
            return i;
    return -1;
}

int StLinkIndex(const QList<PortRecord>& records) {
    for (int i = 0; i < records.size(); ++i)
        if (records.at(i).description.toLower().contains(QLatin1String("stlink")))
            return i;
    return -1;
}

PortChoice ChoosePort(const QList<PortRecord>& records, const QString& remembered) {
    if (const int i = IndexOfRemembered(records, remembered); i >= 0)
        return {i, PortChoice::Reason::Remembered};
    if (const int i = StLinkIndex(records); i >= 0)
        return {i, PortChoice::Reason::StLink};
    if (!records.isEmpty())
        return {0, PortChoice::Reason::First};
    return {};
}

} // namespace tw

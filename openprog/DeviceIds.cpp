/*
 * Looks up a device ID's names in the chip table and writes KiB counts the way the vendor's tool
 * does.
 */
#include "DeviceIds.h"

#include "ChipTable.h"

namespace openprog {

QString DeviceName(unsigned id) {
    const tw::ChipInfo* chip = tw::FindChip(id);
    return chip ? QString::fromLatin1(chip->names) : QString();
}

// Only whole MiB switch units: 2048 gives "2 MBytes", but 1536 stays "1536 KBytes".
QString FlashSizeText(unsigned kib) {
    if (kib >= 1024 && kib % 1024 == 0)
        return QStringLiteral("%1 MBytes").arg(kib / 1024);
    return QStringLiteral("%1 KBytes").arg(kib);
}

} // namespace openprog

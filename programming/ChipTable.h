#pragma once
// The STM32 chips by device ID (DBGMCU_IDCODE DEV_ID, which the ROM bootloader's Get ID
// command and the ST-Link both report): family, the names the vendor's programmer prints on
// its "Device name" line, where the flash starts, how it is divided into the units an erase
// clears (sectors or pages), and where the unique ID and the option bytes are read.

#include <QString>

#include <optional>

namespace tw {

enum class ChipFamily { F0, F1, F2, F3, F4, F7, G0, G4, H7, L0, L1, L4, L5, U5, WB, WL };

// How the flash is divided into erase units, from the flash base.
enum class EraseLayout {
    Pages,     // pages of `pageBytes` each
    F4Sectors, // 4 x 16 KB, 64 KB, then 128 KB sectors
    F7Sectors, // 4 x 32 KB, 128 KB, then 256 KB sectors
};

struct ChipInfo {
    unsigned id = 0;
    ChipFamily family = ChipFamily::F0;
    const char* names = ""; // the vendor's text, alternatives separated by "/"
    quint32 flashBase = 0x08000000;
    EraseLayout layout = EraseLayout::Pages;
    quint32 pageBytes = 0; // for EraseLayout::Pages
    // Where the sector layout starts again for the second bank of a dual-bank part (0: one
    // layout for the whole flash).
    quint32 bankBytes = 0;
    quint32 uniqueIdAddress = 0;    // the 96-bit unique device ID; 0 when not listed
    quint32 optionBytesAddress = 0; // the option bytes in the memory map; 0 when they are
                                    // reached through registers only
};

// nullptr for an ID not in the table.
const ChipInfo* FindChip(unsigned id);

// "STM32F4"
QString FamilyName(ChipFamily family);

// One erase unit: [start, end).
struct EraseUnit {
    quint32 start = 0;
    quint64 end = 0;
};

// The erase unit that holds `address`; nothing below the flash base.
std::optional<EraseUnit> UnitAt(const ChipInfo& chip, quint32 address);

} // namespace tw

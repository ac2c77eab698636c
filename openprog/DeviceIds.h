#pragma once
// STM32 device IDs (the chip's DBGMCU_IDCODE DEV_ID, which the ROM bootloader's Get ID command
// and the ST-Link both report) and the names the vendor's programmer prints for them on its
// "Device name" line.

#include <QString>

namespace openprog {

// The vendor's names text for the ID, alternatives separated by "/", for instance
// 0x413 -> "STM32F405xx/F407xx/F415xx/F417xx" (from the chip table, programming/ChipTable.h);
// empty for an ID not in the table.
QString DeviceName(unsigned id);

// "1 MBytes", "256 KBytes": the flash size as the vendor's programmer writes it.
QString FlashSizeText(unsigned kib);

} // namespace openprog

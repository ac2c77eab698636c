#pragma once
// The chips the emulated bootloader can be: device ID, flash size, how the flash is divided
// into erasable pages or sectors, and which erase command its bootloader offers.

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

struct Chip {
    uint16_t id = 0;
    std::string family;            // for the emulator's own banner
    uint32_t flashKiB = 0;         // default flash size
    std::vector<uint32_t> sectors; // sizes of the first erase units, in bytes...
    uint32_t uniformUnit = 0;      // ...then this size up to the end of the flash
    bool extendedErase = true;     // 0x44 (two-byte page numbers) instead of 0x43
    uint8_t bootloaderVersion = 0x31;
};

// The option bytes as the memory map shows them (the chip table's address for the family),
// where the RDP byte lies in them and the byte that means level 0 there. address 0: reached
// through registers only, not by Read Memory.
struct OptionArea {
    uint32_t address = 0;
    uint32_t rdpOffset = 0;
    uint8_t level0 = 0xAA;
};
OptionArea OptionAreaOf(const Chip& chip);

// nullptr for an ID the emulator does not know.
const Chip* FindChip(uint16_t id);
std::string KnownIds();

// Start offset and length of every erase unit of a flash of `flashBytes` bytes.
struct Unit {
    uint32_t offset;
    uint32_t length;
};
std::vector<Unit> EraseUnits(const Chip& chip, uint32_t flashBytes);

} // namespace emu

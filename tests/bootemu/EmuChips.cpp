/*
 * Holds the table of chips the emulator can be and derives facts from it: a lookup by device ID, a
 * space-separated ID list, where a family keeps its option bytes, and how its flash splits into
 * erase units. Chips() builds the table once, so FindChip's pointers stay valid for the whole run.
 * EraseUnits lays out the listed sectors first, then uniform units up to the end.
 */
#include "EmuChips.h"

#include <cstdio>

namespace emu {

namespace {

constexpr uint32_t K = 1024;

// F2/F4: four 16 KiB sectors, one of 64 KiB, then 128 KiB sectors. F7 (F74x/F75x): the same
// pattern doubled.
const std::vector<uint32_t> kF4Sectors{16 * K, 16 * K, 16 * K, 16 * K, 64 * K};
const std::vector<uint32_t> kF7Sectors{32 * K, 32 * K, 32 * K, 32 * K, 128 * K};

const std::vector<Chip>& Chips() {
    // A function-local static, built on the first call; every pointer FindChip returns points into
    // it.
    static const std::vector<Chip> chips{
        {0x440, "STM32F0 (F05x/F030x8)", 64, {}, 1 * K, false, 0x21},
        {0x410, "STM32F1 medium-density", 128, {}, 1 * K, false, 0x22},
        {0x411, "STM32F2", 1024, kF4Sectors, 128 * K, true, 0x31},
        {0x422, "STM32F3 (F302xB-xC/F303xB-xC)", 256, {}, 2 * K, false, 0x31},
        {0x413, "STM32F4 (F405/F407/F415/F417)", 1024, kF4Sectors, 128 * K, true, 0x31},
        {0x419, "STM32F4 (F42x/F43x, 1 MB single-bank)", 1024, kF4Sectors, 128 * K, true, 0x31},
        {0x423, "STM32F4 (F401xB/C)", 256, kF4Sectors, 128 * K, true, 0x31},
        {0x449, "STM32F7 (F74x/F75x)", 1024, kF7Sectors, 256 * K, true, 0x31},
        {0x460, "STM32G0 (G07x/G08x)", 128, {}, 2 * K, true, 0x31},
        {0x468, "STM32G4 (G431/G441)", 128, {}, 2 * K, true, 0x31},
        {0x450, "STM32H7 (H74x/H75x)", 2048, {}, 128 * K, true, 0x31},
        {0x417, "STM32L0 (L05x/L06x)", 64, {}, 128, true, 0x31},
        {0x416, "STM32L1 medium-density", 128, {}, 256, true, 0x31},
        {0x415, "STM32L4 (L47x/L48x)", 1024, {}, 2 * K, true, 0x31},
        {0x495, "STM32WB (WB55)", 1024, {}, 4 * K, true, 0x31},
    };
    return chips;
}

} // namespace

const Chip* FindChip(uint16_t id) {
    for (const Chip& c : Chips())
        if (c.id == id)
            return &c;
    return nullptr;
}

std::string KnownIds() {
    std::string list;
    for (const Chip& c : Chips()) {
        char id[16];
        // Hex, padded to at least three digits: 0x413 gives "0x413", 0x0A would give "0x00a".
        std::snprintf(id, sizeof id, "0x%03x", c.id);
        if (!list.empty())
            list += ' ';
        list += id;
    }
    return list;
}

OptionArea OptionAreaOf(const Chip& chip) {
    // The first seven characters pick the family. Any family matched by no branch below gets the
    // default OptionArea, whose address 0 means "not readable by Read Memory".
    const std::string f = chip.family.substr(0, 7); // "STM32F4"
    if (f == "STM32F1")
        return {0x1FFFF800, 0, 0xA5};
    if (f == "STM32F0" || f == "STM32F3")
        return {0x1FFFF800, 0, 0xAA};
    if (f == "STM32F2" || f == "STM32F4")
        return {0x1FFFC000, 1, 0xAA};
    if (f == "STM32F7")
        return {0x1FFF0000, 1, 0xAA};
    if (f == "STM32L0" || f == "STM32L1")
        return {0x1FF80000, 0, 0xAA};
    if (f == "STM32WB")
        return {0x1FFF8000, 0, 0xAA};
    if (f == "STM32G0" || f == "STM32G4" || f == "STM32L4")
        return {0x1FFF7800, 0, 0xAA};
    return {};
}

std::vector<Unit> EraseUnits(const Chip& chip, uint32_t flashBytes) {
    std::vector<Unit> units;
    uint32_t offset = 0;
    for (const uint32_t length : chip.sectors) {
        // For F401 at 256 KiB the listed sectors end at 128 KiB (4×16 + 64), and the loop below
        // adds one 128 KiB unit at offset 131072: six units in all.
        if (offset >= flashBytes)
            return units;
        units.push_back({offset, length});
        offset += length;
    }
    // The last unit may run past flashBytes; EraseUnit clamps its fill to the flash size.
    while (offset < flashBytes) {
        units.push_back({offset, chip.uniformUnit});
        offset += chip.uniformUnit;
    }
    return units;
}

} // namespace emu

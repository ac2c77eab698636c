#include "ChipTable.h"

namespace tw {

namespace {

constexpr quint32 K = 1024;
constexpr quint32 M = 1024 * K;

using F = ChipFamily;
using L = EraseLayout;

// Grouped by family; each family's figures from its reference manuals (flash organisation,
// unique device ID and option-byte chapters). Where the option bytes choose between a
// single-bank and a dual-bank organisation with different page sizes, the larger page is
// given: segments that share a page of either organisation are then written together.
constexpr ChipInfo kChips[] = {
    // F0: RM0091 (F0x1/F0x2/F0x8), RM0360 (F030/F070). 1 KB pages up to 64 KB parts, 2 KB
    // above; unique ID 0x1FFFF7AC, option bytes 0x1FFFF800.
    {0x440, F::F0, "STM32F05x/F030x8", 0x08000000, L::Pages, 1 * K, 0, 0x1FFFF7AC, 0x1FFFF800},
    {0x442, F::F0, "STM32F09x/F030xC", 0x08000000, L::Pages, 2 * K, 0, 0x1FFFF7AC, 0x1FFFF800},
    {0x444, F::F0, "STM32F03x", 0x08000000, L::Pages, 1 * K, 0, 0x1FFFF7AC, 0x1FFFF800},
    {0x445, F::F0, "STM32F04x/F070x6", 0x08000000, L::Pages, 1 * K, 0, 0x1FFFF7AC, 0x1FFFF800},
    {0x448, F::F0, "STM32F07x", 0x08000000, L::Pages, 2 * K, 0, 0x1FFFF7AC, 0x1FFFF800},
    // F1: RM0008 (F101/F102/F103/F105/F107), RM0041 (F100 value line). Low- and
    // medium-density parts 1 KB pages, high-density, XL-density and connectivity line 2 KB;
    // unique ID 0x1FFFF7E8, option bytes 0x1FFFF800.
    {0x412, F::F1, "STM32F101/F102/F103 Low-density", 0x08000000, L::Pages, 1 * K, 0, 0x1FFFF7E8,
     0x1FFFF800},
    {0x410, F::F1, "STM32F101/F102/F103 Medium-density", 0x08000000, L::Pages, 1 * K, 0, 0x1FFFF7E8,
     0x1FFFF800},
    {0x414, F::F1, "STM32F101/F103 High-density", 0x08000000, L::Pages, 2 * K, 0, 0x1FFFF7E8,
     0x1FFFF800},
    {0x430, F::F1, "STM32F101/F103 XL-density", 0x08000000, L::Pages, 2 * K, 0, 0x1FFFF7E8,
     0x1FFFF800},
    {0x418, F::F1, "STM32F105/F107", 0x08000000, L::Pages, 2 * K, 0, 0x1FFFF7E8, 0x1FFFF800},
    {0x420, F::F1, "STM32F100 Value Line Low/Medium-density", 0x08000000, L::Pages, 1 * K, 0,
     0x1FFFF7E8, 0x1FFFF800},
    {0x428, F::F1, "STM32F100 Value Line High-density", 0x08000000, L::Pages, 2 * K, 0, 0x1FFFF7E8,
     0x1FFFF800},
    // F2: RM0033. Sectors 0-3 16 KB, 4 64 KB, 5-11 128 KB; unique ID 0x1FFF7A10, option
    // bytes 0x1FFFC000.
    {0x411, F::F2, "STM32F205xx/F207xx/F215xx/F217xx", 0x08000000, L::F4Sectors, 0, 0, 0x1FFF7A10,
     0x1FFFC000},
    // F3: RM0316 (F302xB-xE/F303xB-xE/F358/F398), RM0365 (F302x6-x8), RM0366 (F301/F318),
    // RM0364 (F334/F328), RM0313 (F37x). 2 KB pages; unique ID 0x1FFFF7AC, option bytes
    // 0x1FFFF800.
    {0x422, F::F3, "STM32F302xB-xC/STM32F303xB-xC/F358xx", 0x08000000, L::Pages, 2 * K, 0,
     0x1FFFF7AC, 0x1FFFF800},
    {0x432, F::F3, "STM32F373xx/F378xx", 0x08000000, L::Pages, 2 * K, 0, 0x1FFFF7AC, 0x1FFFF800},
    {0x438, F::F3, "STM32F303x4-x6-x8/F334xx/F328xx", 0x08000000, L::Pages, 2 * K, 0, 0x1FFFF7AC,
     0x1FFFF800},
    {0x439, F::F3, "STM32F301x6-x8/F302x6-x8/F318xx", 0x08000000, L::Pages, 2 * K, 0, 0x1FFFF7AC,
     0x1FFFF800},
    {0x446, F::F3, "STM32F302xD-xE/F303xD-xE/F398xx", 0x08000000, L::Pages, 2 * K, 0, 0x1FFFF7AC,
     0x1FFFF800},
    // F4: RM0090 (F405/F407/F415/F417, F42x/F43x), RM0368 (F401), RM0383 (F411), RM0390
    // (F446), RM0386 (F469/F479), RM0402 (F412), RM0401 (F410), RM0430 (F413/F423). Sectors
    // 0-3 16 KB, 4 64 KB, then 128 KB; on the 2 MB F42x/F43x and F469/F479 bank 2 (sectors
    // 12-23) starts at 1 MB with the same layout. Unique ID 0x1FFF7A10, option bytes
    // 0x1FFFC000.
    {0x413, F::F4, "STM32F405xx/F407xx/F415xx/F417xx", 0x08000000, L::F4Sectors, 0, 0, 0x1FFF7A10,
     0x1FFFC000},
    {0x419, F::F4, "STM32F42xxx/F43xxx", 0x08000000, L::F4Sectors, 0, 1 * M, 0x1FFF7A10,
     0x1FFFC000},
    {0x421, F::F4, "STM32F446xx", 0x08000000, L::F4Sectors, 0, 0, 0x1FFF7A10, 0x1FFFC000},
    {0x423, F::F4, "STM32F401xB/C", 0x08000000, L::F4Sectors, 0, 0, 0x1FFF7A10, 0x1FFFC000},
    {0x431, F::F4, "STM32F411xC/E", 0x08000000, L::F4Sectors, 0, 0, 0x1FFF7A10, 0x1FFFC000},
    {0x433, F::F4, "STM32F401xD/E", 0x08000000, L::F4Sectors, 0, 0, 0x1FFF7A10, 0x1FFFC000},
    {0x434, F::F4, "STM32F469xx/F479xx", 0x08000000, L::F4Sectors, 0, 1 * M, 0x1FFF7A10,
     0x1FFFC000},
    {0x441, F::F4, "STM32F412xx", 0x08000000, L::F4Sectors, 0, 0, 0x1FFF7A10, 0x1FFFC000},
    {0x458, F::F4, "STM32F410xx", 0x08000000, L::F4Sectors, 0, 0, 0x1FFF7A10, 0x1FFFC000},
    {0x463, F::F4, "STM32F413xx/F423xx", 0x08000000, L::F4Sectors, 0, 0, 0x1FFF7A10, 0x1FFFC000},
    // F7: RM0385 (F74x/F75x) and RM0410 (F76x/F77x, single-bank as shipped): sectors 0-3
    // 32 KB, 4 128 KB, then 256 KB, unique ID 0x1FF0F420; RM0431 (F72x/F73x): sectors 0-3
    // 16 KB, 4 64 KB, then 128 KB, unique ID 0x1FF07A10. Option bytes 0x1FFF0000.
    {0x449, F::F7, "STM32F74xxx/F75xxx", 0x08000000, L::F7Sectors, 0, 0, 0x1FF0F420, 0x1FFF0000},
    {0x451, F::F7, "STM32F76xxx/F77xxx", 0x08000000, L::F7Sectors, 0, 0, 0x1FF0F420, 0x1FFF0000},
    {0x452, F::F7, "STM32F72xxx/F73xxx", 0x08000000, L::F4Sectors, 0, 0, 0x1FF07A10, 0x1FFF0000},
    // G0: RM0444 (G0x1), RM0454 (G0x0). 2 KB pages; unique ID 0x1FFF7590, option bytes
    // 0x1FFF7800.
    {0x456, F::G0, "STM32G05x/G061", 0x08000000, L::Pages, 2 * K, 0, 0x1FFF7590, 0x1FFF7800},
    {0x460, F::G0, "STM32G07x/G08x", 0x08000000, L::Pages, 2 * K, 0, 0x1FFF7590, 0x1FFF7800},
    {0x466, F::G0, "STM32G03x/G04x", 0x08000000, L::Pages, 2 * K, 0, 0x1FFF7590, 0x1FFF7800},
    {0x467, F::G0, "STM32G0B1/G0C1", 0x08000000, L::Pages, 2 * K, 0, 0x1FFF7590, 0x1FFF7800},
    // G4: RM0440. 2 KB pages; the G47x/G48x have 2 KB pages dual-bank and 4 KB single-bank.
    // Unique ID 0x1FFF7590, option bytes 0x1FFF7800.
    {0x468, F::G4, "STM32G431/G441", 0x08000000, L::Pages, 2 * K, 0, 0x1FFF7590, 0x1FFF7800},
    {0x469, F::G4, "STM32G47x/G48x", 0x08000000, L::Pages, 4 * K, 0, 0x1FFF7590, 0x1FFF7800},
    {0x479, F::G4, "STM32G491/G4A1", 0x08000000, L::Pages, 2 * K, 0, 0x1FFF7590, 0x1FFF7800},
    // H7: RM0433 (H742/H743/H750/H753) and RM0468 (H72x/H73x): 128 KB sectors, unique ID
    // 0x1FF1E800; RM0455 (H7A3/H7B3/H7B0): 8 KB sectors, unique ID 0x08FFF800. The option
    // bytes are reached through the flash registers only.
    {0x450, F::H7, "STM32H7xx", 0x08000000, L::Pages, 128 * K, 0, 0x1FF1E800, 0},
    {0x480, F::H7, "STM32H7A3/H7B3/H7B0", 0x08000000, L::Pages, 8 * K, 0, 0x08FFF800, 0},
    {0x483, F::H7, "STM32H72x/H73x", 0x08000000, L::Pages, 128 * K, 0, 0x1FF1E800, 0},
    // L0: RM0377 (L0x1), RM0376 (L0x2), RM0367 (L0x3). 128-byte pages; unique ID 0x1FF80050,
    // option bytes 0x1FF80000.
    {0x417, F::L0, "STM32L05x/L06x", 0x08000000, L::Pages, 128, 0, 0x1FF80050, 0x1FF80000},
    {0x425, F::L0, "STM32L031/L041", 0x08000000, L::Pages, 128, 0, 0x1FF80050, 0x1FF80000},
    {0x447, F::L0, "STM32L07x/L08x", 0x08000000, L::Pages, 128, 0, 0x1FF80050, 0x1FF80000},
    {0x457, F::L0, "STM32L01x/L02x", 0x08000000, L::Pages, 128, 0, 0x1FF80050, 0x1FF80000},
    // L1: RM0038. 256-byte pages; unique ID 0x1FF80050 on Cat.1 and Cat.2, 0x1FF800D0 on
    // Cat.3 to Cat.6; option bytes 0x1FF80000.
    {0x416, F::L1, "STM32L1xx Cat.1", 0x08000000, L::Pages, 256, 0, 0x1FF80050, 0x1FF80000},
    {0x429, F::L1, "STM32L1xx Cat.2", 0x08000000, L::Pages, 256, 0, 0x1FF80050, 0x1FF80000},
    {0x427, F::L1, "STM32L1xx Cat.3", 0x08000000, L::Pages, 256, 0, 0x1FF800D0, 0x1FF80000},
    {0x436, F::L1, "STM32L1xx Cat.4/Cat.3-Medium Density", 0x08000000, L::Pages, 256, 0, 0x1FF800D0,
     0x1FF80000},
    {0x437, F::L1, "STM32L1xx Cat.5/Cat.6", 0x08000000, L::Pages, 256, 0, 0x1FF800D0, 0x1FF80000},
    // L4: RM0351 (L47x/L48x, L49x/L4Ax) and RM0394 (L41x-L46x): 2 KB pages; RM0432
    // (L4R/L4S, L4P5/L4Q5): 4 KB pages dual-bank, 8 KB single-bank. Unique ID 0x1FFF7590,
    // option bytes 0x1FFF7800.
    {0x415, F::L4, "STM32L47x/L48x", 0x08000000, L::Pages, 2 * K, 0, 0x1FFF7590, 0x1FFF7800},
    {0x435, F::L4, "STM32L43x/L44x", 0x08000000, L::Pages, 2 * K, 0, 0x1FFF7590, 0x1FFF7800},
    {0x461, F::L4, "STM32L496xx/L4A6xx", 0x08000000, L::Pages, 2 * K, 0, 0x1FFF7590, 0x1FFF7800},
    {0x462, F::L4, "STM32L45x/L46x", 0x08000000, L::Pages, 2 * K, 0, 0x1FFF7590, 0x1FFF7800},
    {0x464, F::L4, "STM32L41x/L42x", 0x08000000, L::Pages, 2 * K, 0, 0x1FFF7590, 0x1FFF7800},
    {0x470, F::L4, "STM32L4Rxxx/STM32L4Sxxx", 0x08000000, L::Pages, 8 * K, 0, 0x1FFF7590,
     0x1FFF7800},
    {0x471, F::L4, "STM32L4P5xx/L4Q5xx", 0x08000000, L::Pages, 8 * K, 0, 0x1FFF7590, 0x1FFF7800},
    // WB: RM0434 (WB55/WB35, WB5M modules): 4 KB pages; RM0473 (WB15/WB10): 2 KB pages.
    // Unique ID 0x1FFF7590, option bytes 0x1FFF8000.
    {0x494, F::WB, "STM32WB1x", 0x08000000, L::Pages, 2 * K, 0, 0x1FFF7590, 0x1FFF8000},
    {0x495, F::WB, "STM32WB5x/35xx", 0x08000000, L::Pages, 4 * K, 0, 0x1FFF7590, 0x1FFF8000},
    {0x496, F::WB, "STM32WB5Mxx", 0x08000000, L::Pages, 4 * K, 0, 0x1FFF7590, 0x1FFF8000},
    // WL: RM0453 (WL5x), RM0461 (WLEx). 2 KB pages; unique ID 0x1FFF7590, option bytes
    // 0x1FFF7800.
    {0x497, F::WL, "STM32WLxx", 0x08000000, L::Pages, 2 * K, 0, 0x1FFF7590, 0x1FFF7800},
    // L5: RM0438. 2 KB pages dual-bank, 4 KB single-bank; unique ID 0x0BFA0590; option
    // bytes through the flash registers only.
    {0x472, F::L5, "STM32L552xx/L562xx", 0x08000000, L::Pages, 4 * K, 0, 0x0BFA0590, 0},
    // U5: RM0456. 8 KB pages; unique ID 0x0BFA0700; option bytes through the flash registers
    // only.
    {0x482, F::U5, "STM32U575/U585", 0x08000000, L::Pages, 8 * K, 0, 0x0BFA0700, 0},
};

// The sector holding `offset` from the start of a sector layout.
EraseUnit SectorAt(quint32 offset, quint32 small, quint32 large) {
    // four small sectors, one of four small ones' size, then large ones
    const quint32 firstLarge = 8 * small;
    if (offset < 4 * small)
        return {offset / small * small, offset / small * small + small};
    if (offset < firstLarge)
        return {4 * small, firstLarge};
    const quint32 start = firstLarge + (offset - firstLarge) / large * large;
    return {start, quint64(start) + large};
}

} // namespace

const ChipInfo* FindChip(unsigned id) {
    for (const ChipInfo& c : kChips)
        if (c.id == id)
            return &c;
    return nullptr;
}

QString FamilyName(ChipFamily family) {
    static const char* const kNames[] = {
        "STM32F0", "STM32F1", "STM32F2", "STM32F3", "STM32F4", "STM32F7", "STM32G0", "STM32G4",
        "STM32H7", "STM32L0", "STM32L1", "STM32L4", "STM32L5", "STM32U5", "STM32WB", "STM32WL"};
    return QString::fromLatin1(kNames[int(family)]);
}

std::optional<EraseUnit> UnitAt(const ChipInfo& chip, quint32 address) {
    if (address < chip.flashBase)
        return std::nullopt;
    quint32 offset = address - chip.flashBase;
    quint32 bank = 0;
    if (chip.bankBytes != 0) {
        bank = offset / chip.bankBytes * chip.bankBytes;
        offset -= bank;
    }
    EraseUnit unit;
    switch (chip.layout) {
    case EraseLayout::Pages:
        unit = {offset / chip.pageBytes * chip.pageBytes,
                quint64(offset / chip.pageBytes * chip.pageBytes) + chip.pageBytes};
        break;
    case EraseLayout::F4Sectors:
        unit = SectorAt(offset, 16 * K, 128 * K);
        break;
    case EraseLayout::F7Sectors:
        unit = SectorAt(offset, 32 * K, 256 * K);
        break;
    }
    const quint64 base = quint64(chip.flashBase) + bank;
    return EraseUnit{quint32(base + unit.start), base + unit.end};
}

} // namespace tw

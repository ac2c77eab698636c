#include "DeviceIds.h"

#include <iterator>

namespace openprog {

namespace {

struct Entry {
    unsigned id;
    const char* names;
};

// Grouped by family: F0, F1, F2, F3, F4, F7, G0, G4, H7, L0, L1, L4, WB, and a few others.
constexpr Entry kDevices[] = {
    {0x440, "STM32F05x/F030x8"},
    {0x442, "STM32F09x/F030xC"},
    {0x444, "STM32F03x"},
    {0x445, "STM32F04x/F070x6"},
    {0x448, "STM32F07x"},
    {0x412, "STM32F101/F102/F103 Low-density"},
    {0x410, "STM32F101/F102/F103 Medium-density"},
    {0x414, "STM32F101/F103 High-density"},
    {0x430, "STM32F101/F103 XL-density"},
    {0x418, "STM32F105/F107"},
    {0x420, "STM32F100 Value Line Low/Medium-density"},
    {0x428, "STM32F100 Value Line High-density"},
    {0x411, "STM32F205xx/F207xx/F215xx/F217xx"},
    {0x422, "STM32F302xB-xC/STM32F303xB-xC/F358xx"},
    {0x432, "STM32F373xx/F378xx"},
    {0x438, "STM32F303x4-x6-x8/F334xx/F328xx"},
    {0x439, "STM32F301x6-x8/F302x6-x8/F318xx"},
    {0x446, "STM32F302xD-xE/F303xD-xE/F398xx"},
    {0x413, "STM32F405xx/F407xx/F415xx/F417xx"},
    {0x419, "STM32F42xxx/F43xxx"},
    {0x421, "STM32F446xx"},
    {0x423, "STM32F401xB/C"},
    {0x431, "STM32F411xC/E"},
    {0x433, "STM32F401xD/E"},
    {0x434, "STM32F469xx/F479xx"},
    {0x441, "STM32F412xx"},
    {0x458, "STM32F410xx"},
    {0x463, "STM32F413xx/F423xx"},
    {0x449, "STM32F74xxx/F75xxx"},
    {0x451, "STM32F76xxx/F77xxx"},
    {0x452, "STM32F72xxx/F73xxx"},
    {0x456, "STM32G05x/G061"},
    {0x460, "STM32G07x/G08x"},
    {0x466, "STM32G03x/G04x"},
    {0x467, "STM32G0B1/G0C1"},
    {0x468, "STM32G431/G441"},
    {0x469, "STM32G47x/G48x"},
    {0x479, "STM32G491/G4A1"},
    {0x450, "STM32H7xx"},
    {0x480, "STM32H7A3/H7B3/H7B0"},
    {0x483, "STM32H72x/H73x"},
    {0x417, "STM32L05x/L06x"},
    {0x425, "STM32L031/L041"},
    {0x447, "STM32L07x/L08x"},
    {0x457, "STM32L01x/L02x"},
    {0x416, "STM32L1xx Cat.1"},
    {0x429, "STM32L1xx Cat.2"},
    {0x427, "STM32L1xx Cat.3"},
    {0x436, "STM32L1xx Cat.4/Cat.3-Medium Density"},
    {0x437, "STM32L1xx Cat.5/Cat.6"},
    {0x415, "STM32L47x/L48x"},
    {0x435, "STM32L43x/L44x"},
    {0x461, "STM32L496xx/L4A6xx"},
    {0x462, "STM32L45x/L46x"},
    {0x464, "STM32L41x/L42x"},
    {0x470, "STM32L4Rxxx/STM32L4Sxxx"},
    {0x471, "STM32L4P5xx/L4Q5xx"},
    {0x494, "STM32WB1x"},
    {0x495, "STM32WB5x/35xx"},
    {0x496, "STM32WB5Mxx"},
    {0x497, "STM32WLxx"},
    {0x472, "STM32L552xx/L562xx"},
    {0x482, "STM32U575/U585"},
};

} // namespace

QString DeviceName(unsigned id) {
    for (const Entry& e : kDevices)
        if (e.id == id)
            return QString::fromLatin1(e.names);
    return {};
}

QString FlashSizeText(unsigned kib) {
    if (kib >= 1024 && kib % 1024 == 0)
        return QStringLiteral("%1 MBytes").arg(kib / 1024);
    return QStringLiteral("%1 KBytes").arg(kib);
}

} // namespace openprog

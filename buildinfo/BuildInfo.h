#pragma once
// What an STM32CubeIDE build tells about its target: the FLASH and RAM region lengths from
// the GNU linker map and the target microcontroller from the project file (.cproject).

#include <QString>
#include <QStringList>

namespace tw {

struct BuildInfo {
    // Region lengths in bytes: 0 when not read, -1 when read but not found.
    qint32 RamLength = 0;
    qint32 FlashLength = 0;
    // "STM32F407VGTx" gives TargetMcu "STM32F407", TargetMcuSuffix "VGTx",
    // TargetFamily "STM32F4"; all empty when not read or not found.
    QString TargetMcu;
    QString TargetMcuSuffix;
    QString TargetFamily;
};

// Reads a whole text file: UTF-8, or the encoding its byte-order mark names (the mark is
// dropped). Throws std::runtime_error naming the file when it cannot be opened or read.
QString ReadTextFile(const QString& path);

// Length of a memory region in the map's "Memory Configuration" table (the text between
// the heading and "*default*"): the region named exactly `name` when the table has one,
// else the first region whose name contains `name` (CCMRAM, RAM_D1). -1 when not found or
// not a hexadecimal number that fits in 31 bits.
qint32 MapRegionLength(const QString& table, const QString& name);

// Whether the map gave both region lengths.
inline bool HasMemoryConfiguration(const BuildInfo& info) {
    return info.RamLength > 0 && info.FlashLength > 0;
}

// Fills RamLength and FlashLength from the text of a linker map.
void ParseLinkerMap(const QString& mapText, BuildInfo& info);
// The same for a map file. Throws std::runtime_error when the file cannot be read.
void ReadLinkerMap(const QString& mapPath, BuildInfo& info);

// Fills TargetMcu, TargetMcuSuffix and TargetFamily from the text of a .cproject file: the
// value of the first option whose superClass ends in ".target_mcu".
void ParseProjectFile(const QString& projectText, BuildInfo& info);
// The same for a project file. Returns false, leaving `info` as it was, when the file does
// not exist; throws std::runtime_error when it exists but cannot be read.
bool ReadProjectFile(const QString& cprojectPath, BuildInfo& info);

} // namespace tw

#pragma once
// Flash and RAM taken by a firmware image, measured with the GNU size tool, and the texts
// and bar values of the memory panel.

#include <QLocale>
#include <QString>

namespace tw {

class IProcessRunner;

struct MemoryUsage {
    // Bytes; -1 when unknown: a column that is not a size (not a number, or negative) makes
    // the sums it enters unknown.
    qint64 FlashUsed = 0;
    qint64 RamUsed = 0;
};

// One chunk of "arm-none-eabi-size --format=berkeley" output: after the first line naming
// text, data and bss, the next line's first three fields give FlashUsed = text + data and
// RamUsed = data + bss. Nothing changes when the chunk has no such header or no line after it.
void ReadBerkeleySizes(const QString& chunk, MemoryUsage& usage);

// The whole "--format=sysv" output: RamUsed = the sizes of the sections named ".data",
// ".bss" and "._user_heap..." added, wherever they stand in the listing (an H7 or WB image
// lists other sections between them: .RxDecripSection, BLE_DRIVER_CONTEXT, ...). A missing
// .bss or heap section adds nothing. Nothing changes when there is no ".data" section.
void ReadSysvSizes(const QString& output, MemoryUsage& usage);

// Runs the size tool `sizeTool` (where the tool search found it) on `firmwareFile` twice
// (berkeley, then sysv, so the sysv RAM figure wins; the sysv output is read once the run has
// ended), in the size tool's own folder. Values the output does not give keep what `usage`
// held. False, with both values unknown, when the size tool could not be started (missing,
// not executable).
bool AccountMemoryUsage(IProcessRunner& runner, const QString& sizeTool,
                        const QString& firmwareFile, MemoryUsage& usage);

// Texts of lbFlashUsed, lbRamUsed, lbFlash, lbRam and the values of barFlash, barRAM.
struct MemoryDisplay {
    QString FlashUsedText; // "1.04 % / 10.65 KB"
    QString RamUsedText;   // "1.24 % / 1.59 KB"
    QString FlashText;     // "1 MB"
    QString RamText;       // "128 KB"
    int FlashBar = 0;      // 0..100
    int RamBar = 0;        // 0..100
};

// A region length of 0 or less (not read, or not found in the map) gives "-- %" in place of
// the share, "--" for the region's size and an empty bar; an unknown used size gives
// "-- % / --".
MemoryDisplay FormatMemoryUsage(const MemoryUsage& usage, qint32 flashLength, qint32 ramLength,
                                const QLocale& locale);

// Region sizes as the log and the panel show them: "1 MB" from 1048576 bytes up, else
// "64 KB"; RAM always in KB. A length of 0 or less (not read, or not found in the map) is
// unknown and shows as "--".
inline const QString kUnknownSize = QStringLiteral("--");
QString FlashSizeText(qint32 flashLength);
QString RamSizeText(qint32 ramLength);

} // namespace tw

#pragma once
// Everything the program passes to the vendor programmer (STM32_Programmer_CLI): where it
// lives and the argument lists of all its uses; no other file builds one. The tool is started
// directly, never through a shell: the fixed option texts are split at their spaces, while the
// firmware path, the port and the start address are each kept as one argument whatever they hold
// (spaces, quotes, shell characters), so they can neither break apart nor smuggle in a command.

#include "ToolDiscovery.h"

#include <QString>
#include <QStringList>

namespace tw {

enum class Transport { SWD, UART };

// installDir ends with "/".
QString CliPath(const QString& installDir);
QString ToolFolder(const QString& installDir);
// The project's open programmer, which takes the same command lines and does the work with
// Debian's stm32flash and stlink-tools.
QString OpenProgrammerPath(const QString& installDir);

// The programmer the chip work runs: the vendor's tool when it is in the tool folder (a user
// can drop it in, or a build packs it); otherwise the vendor's tool found elsewhere on this
// machine by the tool search (ToolDiscovery.h), when one was made; otherwise the open
// programmer when that is there. With none of them, the vendor's path in the tool
// folder (whose run then fails as a missing tool does). A copy in the tool folder that did
// not answer the search's "--version" is passed over.
struct Programmer {
    QString path;
    bool open = false; // the open programmer stands in for the vendor's tool
    QString folder;    // the tool's own folder, where it runs
};
// Called by the programmer front (ProgrammerFront.h), once for each.
Programmer ChooseProgrammer(const ToolsInUse& tools);

// The commands of the ST-Link (SWD) carry the chosen probe's serial number when one is given:
// "sn=<serial>" in the connection part, right after "port=swd", so that the programmer
// takes that probe when several are connected. Over UART the port names the chip already.

// Connected-chip query: -c port=swd -hardRst
QStringList QueryArguments();
// The query over the chosen transport: over UART the chip's bootloader on the port answers
// (-c port=<port>), which needs no ST-Link on the chip.
QStringList QueryArguments(Transport transport, const QString& port,
                           const QString& probeSerial = {});
// The query of a production run, asked every second while a written board stays connected:
// over SWD it connects without resetting the chip (mode=HOTPLUG), so a board's firmware keeps
// running; over UART it is the query above.
QStringList WatchQueryArguments(Transport transport, const QString& port,
                                const QString& probeSerial = {});
// Hardware reset and start of the firmware at startAddr.
QStringList ResetArguments(const QString& startAddr, const QString& probeSerial = {});
// Full-chip erase.
QStringList EraseArguments(const QString& probeSerial = {});
// Reads `size` bytes of memory from `address` into `file` ("-u"; a .hex name gives Intel HEX,
// anything else raw bytes), over the chosen transport.
QStringList ReadMemoryArguments(Transport transport, const QString& port,
                                const QString& probeSerial, quint32 address, quint32 size,
                                const QString& file);
// Reads `bytes` bytes of 32-bit words from `address` and prints them ("-r32"), over the
// chosen transport: the unique ID of a production run's board.
QStringList ReadWordsArguments(Transport transport, const QString& port, const QString& probeSerial,
                               quint32 address, quint32 bytes);

// True when the file's extension, lower-cased, is ".bin" (a raw image without addresses).
bool IsRawBinary(const QString& firmwareFile);

// The upload. A raw binary over SWD is always loaded at 0x08000000 and startAddr only names
// where it starts; over UART startAddr is both load and start address. Images with their own
// addresses (.hex, .elf) get no load address. verify adds "-v" in front of "--start";
// without `start` the chip is left as it is after writing (no "--start").
QStringList UploadArguments(Transport transport, const QString& port, const QString& firmwareFile,
                            bool verify, const QString& startAddr, const QString& probeSerial = {},
                            bool start = true);

} // namespace tw

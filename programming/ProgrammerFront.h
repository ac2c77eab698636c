#pragma once
// One programmer run's front: the process runner, the programmer chosen for it (the vendor's
// tool or the open programmer), the transport, the port and the probe. The window, the
// command line and production runs each make one for a piece of chip work and ask it for the
// chip operations; none of them builds an argument list (CliContract.h) or chooses a
// programmer itself.

#include "CliContract.h"
#include "CliOutputInterpreter.h"
#include "LogSink.h"
#include "ProcessRunner.h"
#include "ToolDiscovery.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tw {

// What the connected-chip query found; owned by the main window's program state.
struct ConnectedChip {
    QStringList ToolOutput;        // item 0 the family, then one name per alternative
    QString ConnectedFamily;       // first seven characters of the last device name seen
    quint64 FlashBytes = 0;        // from the "Flash size" line; 0 when the chip did not say
    bool ReadOutProtected = false; // the query said the chip is read-out protected (level 1)
};

// "Flash size  : 1 MBytes", "Flash size : 384 KBytes" in the query's output, in bytes; 0
// when there is none.
quint64 ReadFlashSize(const QString& output);

// The chip answers a query in under two seconds; a programmer still silent after this long
// is ended.
inline constexpr int kQueryTimeoutMs = 30000;
// A full erase of a large flash takes tens of seconds; a programmer silent for longer than
// this is ended.
inline constexpr int kEraseTimeoutMs = 180000;

// How the programmer reaches the chip.
struct ProgrammerLink {
    Transport transport = Transport::SWD;
    QString port; // the serial port of the UART bootloader
    // The ST-Link to use when several are connected (its serial number); empty: the one the
    // programmer finds. Over UART the port names the chip and no probe is named.
    QString probeSerial;
};

// Where a chip keeps its 96-bit unique ID: the address of the first word and the offsets of
// the three words from it (the L0 and L1 keep the third word apart).
struct UniqueIdPlace {
    quint32 address = 0;
    quint32 offsets[3] = {0, 4, 8};
    // The bytes a read from `address` must cover.
    quint32 ReadSize() const { return offsets[2] + 4; }
};
// The place for a device ID as "0x413"; nothing for a device ID the chip table does not
// know or whose unique ID it does not list.
std::optional<UniqueIdPlace> UniqueIdPlaceOf(const QString& deviceId);

// The unique ID from the output of a "-r32" read that started at place.address: the three
// words as the programmer prints them, joined by "-" ("0035003A-34385106-32343631"). Empty
// when the output does not hold all three.
QString ReadUniqueId(const QString& output, const UniqueIdPlace& place);

// The first line of a programmer's output that holds "error" (any case), trimmed; empty when
// there is none.
QString FirstErrorLine(const QString& output);

// One light-red line for a programmer that could not be started: "no programmer found at
// <path>" when there is no file at `program`, otherwise its path and the system's reason.
void WriteStartFailure(ILogSink& log, const QString& program, const QString& reason);

class ProgrammerFront {
public:
    // Chooses the programmer from `tools` (ChooseProgrammer), once.
    ProgrammerFront(IProcessRunner& runner, const ToolsInUse& tools, ProgrammerLink link = {});

    const Programmer& Chosen() const { return mProgrammer; }
    const ToolsInUse& Tools() const { return mTools; }
    const ProgrammerLink& Link() const { return mLink; }
    // The probe of the next commands (a production run's boards bring their own).
    void SetProbe(const QString& serial) { mLink.probeSerial = serial; }
    IProcessRunner& Runner() const { return mRunner; }
    // The size tool that goes with the programmer (ToolDiscovery.h).
    QString SizeTool() const { return SizeToolPath(mTools); }

    // The chosen programmer is no executable file: one light-red line says so.
    bool ReportMissing(ILogSink& log) const;
    // The one light-red line that says the open programmer is in use and where the vendor's
    // tool would go; nothing when the vendor's tool is used.
    void NoteInUse(ILogSink& log) const;

    // The connected-chip query. Clears the chip's names and runs the query over the link;
    // every chunk of output goes to the device-name reader. `withoutReset`: over SWD the chip
    // is not reset (its firmware keeps running). A programmer that cannot be started, or does
    // not end within `timeoutMs`, is reported in one light-red line. `onChunk`, when given,
    // also gets the output.
    RunResult Query(ConnectedChip& chip, ILogSink& log, int timeoutMs = kQueryTimeoutMs,
                    bool withoutReset = false, const ChunkCallback& onChunk = {}) const;

    // Writes `firmwareFile` (UploadArguments), verified when asked and started at `startAddr`
    // unless `start` is false; the output goes to `onChunk`. A programmer that cannot be
    // started is reported.
    RunResult Upload(const QString& firmwareFile, bool verify, const QString& startAddr, bool start,
                     const ChunkCallback& onChunk, ILogSink& log) const;

    // Reset & restart at `startAddress`, and full erase, over SWD: the programmer is run to
    // its end and the closing text ("Reset & Restart done! ", "Erase done! ") is written only
    // when it succeeded: exit code 0 and no error line. Otherwise one light-red line says that
    // nothing was reset or erased, and why (the programmer's first error line, a programmer
    // that could not be started, its exit code, or the time limit). True when done.
    bool Reset(quint32 startAddress, ILogSink& log, int timeoutMs = kQueryTimeoutMs) const;
    bool Erase(ILogSink& log, int timeoutMs = kEraseTimeoutMs) const;

    // Reads `size` bytes from `address` into `file` (raw bytes, or Intel HEX for a ".hex"
    // name), run to its end and judged as Reset and Erase are. `shown`, when given, renders
    // the programmer's output (its progress bar) as an upload's is. True when read.
    bool ReadMemory(quint32 address, quint32 size, const QString& file, ILogSink& log,
                    int timeoutMs = kEraseTimeoutMs, CliOutputInterpreter* shown = nullptr) const;

    // The chip's 96-bit unique ID; empty when it cannot be read (the open programmer reads no
    // memory).
    QString ReadUniqueId(const UniqueIdPlace& place, int timeoutMs = kQueryTimeoutMs) const;

private:
    RunResult Run(const QStringList& args, const ChunkCallback& onChunk, int timeoutMs) const;
    bool RunToEnd(const QStringList& args, const QString& done, const QString& notDone,
                  int timeoutMs, ILogSink& log, CliOutputInterpreter* shown = nullptr) const;

    IProcessRunner& mRunner;
    ToolsInUse mTools;
    ProgrammerLink mLink;
    Programmer mProgrammer;
};

} // namespace tw

#pragma once
// The probe buttons' work on the chip through the ST-Link: the connected-chip query and its
// listing ("check µC"), reset and erase.

#include "CliContract.h"
#include "LogSink.h"
#include "ProcessRunner.h"

#include <QString>
#include <QStringList>

namespace tw {

// What the connected-chip query found; owned by the main window's program state.
struct ConnectedChip {
    QStringList ToolOutput;  // item 0 the family, then one name per alternative
    QString ConnectedFamily; // first seven characters of the last device name seen
    quint64 FlashBytes = 0;  // from the "Flash size" line; 0 when the chip did not say
};

// "Flash size  : 1 MBytes", "Flash size : 384 KBytes" in the query's output, in bytes; 0
// when there is none.
quint64 ReadFlashSize(const QString& output);

// The chip answers a query in under two seconds; a programmer still silent after this long
// is ended.
inline constexpr int kQueryTimeoutMs = 30000;

// The one light-red line that says the open programmer is in use and where the vendor's tool
// would go; nothing when the vendor's tool is used.
void NoteProgrammerInUse(const Programmer& programmer, const QString& installDir, ILogSink& log);

// Once per start, after the search for the tools (DiscoverToolsOnce): one grey line naming
// the programmer in use, its version and where it is, and one for the size tool. A chosen
// programmer that did not answer, and a tool found nowhere, get a light-red line instead.
// Copies passed over because they gave no answer are named in one more grey line.
void WriteToolsInUse(const QString& installDir, ILogSink& log);

// Clears the chip's names and runs the query in the programmer's folder, over SWD (through
// the probe with the serial number `probeSerial`, when one is given) or, for the UART
// bootloader, over `port`; every chunk of output goes to the device-name reader. A programmer
// that cannot be started, or does not end within `timeoutMs`, is reported in one light-red
// line.
RunResult QueryConnectedMcu(IProcessRunner& runner, const QString& installDir, ConnectedChip& chip,
                            ILogSink& log, int timeoutMs = kQueryTimeoutMs,
                            Transport transport = Transport::SWD, const QString& port = {},
                            const QString& probeSerial = {}, bool withoutReset = false);

// "check µC" after the log was cleared: the announcement, the query, and the names listed
// after "Connected MCU : ".
void CheckConnectedMcu(IProcessRunner& runner, const QString& installDir, ConnectedChip& chip,
                       ILogSink& log, const QString& probeSerial = {});

// A full erase of a large flash takes tens of seconds; a programmer silent for longer than
// this is ended.
inline constexpr int kEraseTimeoutMs = 180000;

// Reset & restart and full erase: the programmer is run in its own folder to its end (the
// window stays alive meanwhile) and the closing text ("Reset & Restart done! ", "Erase done! ")
// is written only when it succeeded: exit code 0 and no error line. Otherwise one light-red
// line says that nothing was reset or erased, and why (the programmer's first error line, a
// programmer that could not be started, its exit code, or the time limit). True when done.
// `probeSerial`, when given, names the probe to use.
bool ResetChip(IProcessRunner& runner, const QString& installDir, const QString& startAddr,
               ILogSink& log, int timeoutMs = kQueryTimeoutMs, const QString& probeSerial = {});
bool EraseChip(IProcessRunner& runner, const QString& installDir, ILogSink& log,
               int timeoutMs = kEraseTimeoutMs, const QString& probeSerial = {});

// The first line of a programmer's output that holds "error" (any case), trimmed; empty when
// there is none.
QString FirstErrorLine(const QString& output);

// One light-red line for a programmer that could not be started: "no programmer found at
// <path>" when there is no file at `program`, otherwise its path and the system's reason.
void WriteStartFailure(ILogSink& log, const QString& program, const QString& reason);

} // namespace tw

#pragma once
// The probe buttons' work on the chip through the ST-Link: the connected-chip query and its
// listing ("check µC"), and the reset and erase launches, which are not awaited.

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
};

// The chip answers a query in under two seconds; a programmer still silent after this long
// is ended.
inline constexpr int kQueryTimeoutMs = 30000;

// The one light-red line that says the open programmer is in use and where the vendor's tool
// would go; nothing when the vendor's tool is used.
void NoteProgrammerInUse(const Programmer& programmer, const QString& installDir, ILogSink& log);

// Clears the chip's names and runs the query in the tool folder, over SWD or, for the UART
// bootloader, over `port`; every chunk of output goes to the device-name reader. A programmer
// that cannot be started, or does not end within `timeoutMs`, is reported in one light-red
// line.
RunResult QueryConnectedMcu(IProcessRunner& runner, const QString& installDir, ConnectedChip& chip,
                            ILogSink& log, int timeoutMs = kQueryTimeoutMs,
                            Transport transport = Transport::SWD, const QString& port = {});

// "check µC" after the log was cleared: the announcement, the query, and the names listed
// after "Connected MCU : ".
void CheckConnectedMcu(IProcessRunner& runner, const QString& installDir, ConnectedChip& chip,
                       ILogSink& log);

// Reset & restart and full erase: started in the tool folder and not awaited; their closing
// text is written right after the launch. A programmer that cannot be started is reported in
// one light-red line instead of the closing text.
void LaunchReset(IProcessRunner& runner, const QString& installDir, const QString& startAddr,
                 ILogSink& log);
void LaunchErase(IProcessRunner& runner, const QString& installDir, ILogSink& log);

// One light-red line for a programmer that could not be started: "no programmer found at
// <path>" when there is no file at `program`, otherwise its path and the system's reason.
void WriteStartFailure(ILogSink& log, const QString& program, const QString& reason);

} // namespace tw

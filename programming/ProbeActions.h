#pragma once
// The probe buttons' work on the chip through the ST-Link: the connected-chip query and its
// listing ("check µC"), and the reset and erase launches, which are not awaited.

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

// Clears the chip's names and runs the query in the tool folder; every chunk of output goes
// to the device-name reader. Returns the tool's exit code (-1 when it could not start).
int QueryConnectedMcu(IProcessRunner& runner, const QString& installDir, ConnectedChip& chip,
                      ILogSink& log);

// "check µC" after the log was cleared: the announcement, the query, and the names listed
// after "Connected MCU : ".
void CheckConnectedMcu(IProcessRunner& runner, const QString& installDir, ConnectedChip& chip,
                       ILogSink& log);

// Reset & restart and full erase: started in the tool folder and not awaited; their closing
// text is written right after the launch.
void LaunchReset(IProcessRunner& runner, const QString& installDir, const QString& startAddr,
                 ILogSink& log);
void LaunchErase(IProcessRunner& runner, const QString& installDir, ILogSink& log);

} // namespace tw

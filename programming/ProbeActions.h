#pragma once
// The probe buttons' and commands' work on the chip through a programmer front: the tools in
// use, the connected-chip check and its listing ("check µC", over SWD or the UART
// bootloader), and how a failed run is sorted for the command line's exit code.

#include "LogSink.h"
#include "ProgrammerFront.h"

#include <QString>
#include <QStringList>

namespace tw {

// Once per start, after the search for the tools: one grey line naming the programmer the
// front chose, its version and where it is, and one for the size tool. A chosen programmer
// that did not answer, and a tool found nowhere, get a light-red line instead. Copies passed
// over because they gave no answer are named in one more grey line.
void WriteToolsInUse(const ProgrammerFront& front, ILogSink& log);

// "check µC" after the log was cleared: the announcement, the query over the front's link
// (over UART only when no other program holds the port), and the names listed after
// "Connected MCU : ". True when a chip answered.
bool CheckConnectedMcu(const ProgrammerFront& front, ConnectedChip& chip, ILogSink& log);

// Why the serial port cannot be used now: another program has it open and would take the
// bootloader's answers ("serial port /dev/ttyUSB0 is in use by another program: minicom
// (process 4711)"). Empty when none has.
QString SerialPortInUse(const QString& port);

// How a run that did not get its work done failed, from the light-red lines it wrote.
enum class RunFailure {
    ToolMissing,     // the programmer, or a tool the open programmer drives, is missing
    NothingAnswered, // no probe, no chip, no port answered
    ToolFailed,      // the programmer itself failed
};
// `chipAnswered`: the chip had named itself, so a later failure is the programmer's.
RunFailure SortFailure(const QStringList& redLines, bool chipAnswered);

} // namespace tw

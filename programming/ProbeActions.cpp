#include "ProbeActions.h"

#include "CliContract.h"
#include "ConnectedMcu.h"
#include "LogPalette.h"

#include <QFileInfo>

namespace tw {

namespace {

using LogFace::kConsolas;

void Note(ILogSink& log, const QString& text) {
    log.WriteLog(QLatin1Char('\n') + text + QLatin1Char('\n'), kConsolas, 9, false,
                 Palette::clSilver);
}

void WriteError(ILogSink& log, const QString& text) {
    log.WriteLog(QLatin1Char('\n') + text + QLatin1Char('\n'), kConsolas, 10, false,
                 Palette::LightRed);
}

// Starts the programmer without waiting; the closing text only when it did start.
void Launch(IProcessRunner& runner, const QString& installDir, const QStringList& args,
            const QString& done, ILogSink& log) {
    const Programmer programmer = ChooseProgrammer(installDir);
    NoteProgrammerInUse(programmer, installDir, log);
    QString error;
    if (runner.StartDetached(programmer.path, args, ToolFolder(installDir), &error))
        Note(log, done);
    else
        WriteStartFailure(log, programmer.path, error);
}

} // namespace

void WriteStartFailure(ILogSink& log, const QString& program, const QString& reason) {
    if (!QFileInfo::exists(program))
        WriteError(log, QStringLiteral("no programmer found at ") + program);
    else
        WriteError(
            log, QStringLiteral("the programmer %1 could not be started: %2").arg(program, reason));
}

void NoteProgrammerInUse(const Programmer& programmer, const QString& installDir, ILogSink& log) {
    if (!programmer.open)
        return;
    log.WriteLog(
        QStringLiteral("\nopen programmer in use; the vendor's STM32_Programmer_CLI would go in ") +
            ToolFolder(installDir) + QStringLiteral("/\n"),
        kConsolas, 10, false, Palette::LightRed);
}

RunResult QueryConnectedMcu(IProcessRunner& runner, const QString& installDir, ConnectedChip& chip,
                            ILogSink& log, int timeoutMs, Transport transport,
                            const QString& port) {
    chip.ToolOutput.clear();
    const QString program = ChooseProgrammer(installDir).path;
    const RunResult result = runner.Run(
        program, QueryArguments(transport, port), ToolFolder(installDir),
        [&](const QString& chunk) {
            ReadConnectedMcu(chunk, chip.ToolOutput, chip.ConnectedFamily, log);
        },
        RunLimits{timeoutMs});
    if (result.end == RunResult::End::NotStarted)
        WriteStartFailure(log, program, result.startError);
    else if (result.end == RunResult::End::TimedOut)
        WriteError(log, QStringLiteral("the programmer did not answer within %1 s and was stopped")
                            .arg(timeoutMs / 1000));
    return result;
}

void CheckConnectedMcu(IProcessRunner& runner, const QString& installDir, ConnectedChip& chip,
                       ILogSink& log) {
    Note(log, QStringLiteral("checking connected µC, wait... "));
    NoteProgrammerInUse(ChooseProgrammer(installDir), installDir, log);
    QueryConnectedMcu(runner, installDir, chip, log);
    if (chip.ToolOutput.isEmpty())
        return;
    log.WriteLog(QStringLiteral("Connected MCU : "), kConsolas, 12, false, Palette::clAqua);
    for (const QString& line : McuListingLines(chip.ToolOutput))
        log.WriteLog(line, kConsolas, 12, false, Palette::clWhite);
}

void LaunchReset(IProcessRunner& runner, const QString& installDir, const QString& startAddr,
                 ILogSink& log) {
    Note(log, QStringLiteral("attempting to reset, wait... "));
    Launch(runner, installDir, ResetArguments(startAddr), QStringLiteral("Reset & Restart done! "),
           log);
}

void LaunchErase(IProcessRunner& runner, const QString& installDir, ILogSink& log) {
    Note(log, QStringLiteral("attempting to erase all, wait... "));
    Launch(runner, installDir, EraseArguments(), QStringLiteral("Erase done! "), log);
}

} // namespace tw

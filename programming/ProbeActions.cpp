#include "ProbeActions.h"

#include "CliContract.h"
#include "ConnectedMcu.h"
#include "LogPalette.h"

namespace tw {

namespace {
const QString kConsolas = QStringLiteral("Consolas");

void Note(ILogSink& log, const QString& text) {
    log.WriteLog(QLatin1Char('\n') + text + QLatin1Char('\n'), kConsolas, 9, false,
                 Palette::clSilver);
}
} // namespace

int QueryConnectedMcu(IProcessRunner& runner, const QString& installDir, ConnectedChip& chip,
                      ILogSink& log) {
    chip.ToolOutput.clear();
    return runner.RunCaptured(
        CliPath(installDir), QueryArguments(), ToolFolder(installDir), [&](const QString& chunk) {
            ReadConnectedMcu(chunk, chip.ToolOutput, chip.ConnectedFamily, log);
        });
}

void CheckConnectedMcu(IProcessRunner& runner, const QString& installDir, ConnectedChip& chip,
                       ILogSink& log) {
    Note(log, QStringLiteral("checking connected µC, wait... "));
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
    runner.StartDetached(CliPath(installDir), ResetArguments(startAddr), ToolFolder(installDir));
    Note(log, QStringLiteral("Reset & Restart done! "));
}

void LaunchErase(IProcessRunner& runner, const QString& installDir, ILogSink& log) {
    Note(log, QStringLiteral("attempting to erase all, wait... "));
    runner.StartDetached(CliPath(installDir), EraseArguments(), ToolFolder(installDir));
    Note(log, QStringLiteral("Erase done! "));
}

} // namespace tw

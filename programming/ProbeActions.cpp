#include "ProbeActions.h"

#include "CliContract.h"
#include "ConnectedMcu.h"
#include "LogPalette.h"
#include "MemoryUsage.h"
#include "ToolDiscovery.h"

#include <QFileInfo>
#include <QRegularExpression>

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

// Runs the programmer to its end and judges it: done only when it ended with exit code 0
// and said no error. Otherwise one light-red line says that nothing was done, and why.
bool RunProbeAction(IProcessRunner& runner, const QString& installDir, const QStringList& args,
                    const QString& done, const QString& notDone, int timeoutMs, ILogSink& log) {
    const Programmer programmer = ChooseProgrammer(installDir);
    NoteProgrammerInUse(programmer, installDir, log);
    QString output;
    const RunResult r = runner.Run(
        programmer.path, args, programmer.folder,
        [&output](const QString& chunk) { output += chunk; }, RunLimits{timeoutMs});
    if (r.end == RunResult::End::NotStarted) {
        WriteStartFailure(log, programmer.path, r.startError);
        return false;
    }
    QString why = FirstErrorLine(output);
    if (why.isEmpty()) {
        switch (r.end) {
        case RunResult::End::Exited:
            if (r.exitCode != 0)
                why = QStringLiteral("the programmer ended with exit code %1").arg(r.exitCode);
            break;
        case RunResult::End::TimedOut:
            why = QStringLiteral("the programmer did not finish within %1 s and was stopped")
                      .arg(timeoutMs / 1000);
            break;
        case RunResult::End::Abandoned:
            return false; // the window is closing
        default:
            why = QStringLiteral("the programmer was stopped before it finished");
            break;
        }
    }
    if (!why.isEmpty()) {
        WriteError(log, notDone + why);
        return false;
    }
    Note(log, done);
    return true;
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

namespace {

QString DescribeTool(const QString& name, const FoundTool& tool) {
    QString text = name;
    if (!tool.version.isEmpty())
        text += QLatin1Char(' ') + tool.version;
    if (!tool.source.isEmpty())
        text += QStringLiteral(" (") + tool.source + QLatin1Char(')');
    return text + QStringLiteral(", ") + tool.path;
}

// What the search knows of the tool at `path`; the tool folder's copy when it came later.
FoundTool Known(const std::optional<DiscoveredTools>& found, const FoundTool DiscoveredTools::*tool,
                const QString& path) {
    if (found && ((*found).*tool).path == path)
        return (*found).*tool;
    return FoundTool{path, {}, ToolOrigin::ToolFolder, QStringLiteral("tool folder")};
}

} // namespace

void WriteToolsInUse(const QString& installDir, ILogSink& log) {
    const auto grey = [&log](const QString& text) {
        log.WriteLog(text + QLatin1Char('\n'), kConsolas, 9, false, Palette::clGray);
    };
    const auto red = [&log](const QString& text) {
        log.WriteLog(text + QLatin1Char('\n'), kConsolas, 9, false, Palette::LightRed);
    };
    const std::optional<DiscoveredTools> found = DiscoveredToolsFor(installDir);
    const QString chosen = found ? found->chosenPath.trimmed() : QString();
    const FoundTool& used = found ? found->programmer : FoundTool{};
    if (!chosen.isEmpty() && (!used.Found() || (used.origin != ToolOrigin::ToolFolder &&
                                                used.origin != ToolOrigin::Setting)))
        red(QStringLiteral("the programmer chosen in the options is not there or does not "
                           "answer: ") +
            chosen);

    const Programmer programmer = ChooseProgrammer(installDir);
    if (programmer.open)
        grey(QStringLiteral("programmer: Tarnwick open programmer (no STM32_Programmer_CLI "
                            "found), ") +
             programmer.path);
    else if (!QFileInfo(programmer.path).isFile())
        red(QStringLiteral("no programmer found: STM32_Programmer_CLI goes in ") +
            ToolFolder(installDir) +
            QStringLiteral("/, or install STM32CubeProgrammer or STM32CubeIDE"));
    else
        grey(QStringLiteral("programmer: ") +
             DescribeTool(QStringLiteral("STM32_Programmer_CLI"),
                          Known(found, &DiscoveredTools::programmer, programmer.path)));

    const QString size = SizeToolPath(installDir);
    if (!QFileInfo(size).isFile())
        red(QStringLiteral("no size tool found: arm-none-eabi-size goes in ") +
            ToolFolder(installDir) +
            QStringLiteral("/, or install the Debian package binutils-arm-none-eabi"));
    else
        grey(QStringLiteral("size tool: ") +
             DescribeTool(QStringLiteral("arm-none-eabi-size"),
                          Known(found, &DiscoveredTools::sizeTool, size)));
    if (const QString passedOver = found ? PassedOverLine(*found) : QString();
        !passedOver.isEmpty())
        grey(passedOver);
}

RunResult QueryConnectedMcu(IProcessRunner& runner, const QString& installDir, ConnectedChip& chip,
                            ILogSink& log, int timeoutMs, Transport transport, const QString& port,
                            const QString& probeSerial, bool withoutReset) {
    chip.ToolOutput.clear();
    chip.FlashBytes = 0;
    const Programmer programmer = ChooseProgrammer(installDir);
    const QString& program = programmer.path;
    QString output;
    // Whole lines only: a "device name" line cut between two reads is read as one line.
    qsizetype handed = 0;
    const RunResult result = runner.Run(
        program,
        withoutReset ? WatchQueryArguments(transport, port, probeSerial)
                     : QueryArguments(transport, port, probeSerial),
        programmer.folder,
        [&](const QString& chunk) {
            output += chunk;
            qsizetype end = output.size();
            while (end > handed && output.at(end - 1) != QLatin1Char('\n') &&
                   output.at(end - 1) != QLatin1Char('\r'))
                --end;
            if (end > handed) {
                ReadConnectedMcu(output.mid(handed, end - handed), chip.ToolOutput,
                                 chip.ConnectedFamily, log);
                handed = end;
            }
        },
        RunLimits{timeoutMs});
    if (handed < output.size()) // the last line, without a line break
        ReadConnectedMcu(output.mid(handed), chip.ToolOutput, chip.ConnectedFamily, log);
    chip.FlashBytes = ReadFlashSize(output);
    if (result.end == RunResult::End::NotStarted)
        WriteStartFailure(log, program, result.startError);
    else if (result.end == RunResult::End::TimedOut)
        WriteError(log, QStringLiteral("the programmer did not answer within %1 s and was stopped")
                            .arg(timeoutMs / 1000));
    return result;
}

void CheckConnectedMcu(IProcessRunner& runner, const QString& installDir, ConnectedChip& chip,
                       ILogSink& log, const QString& probeSerial) {
    Note(log, QStringLiteral("checking connected µC, wait... "));
    NoteProgrammerInUse(ChooseProgrammer(installDir), installDir, log);
    QueryConnectedMcu(runner, installDir, chip, log, kQueryTimeoutMs, Transport::SWD, {},
                      probeSerial);
    if (chip.ToolOutput.isEmpty())
        return;
    log.WriteLog(QStringLiteral("Connected MCU : "), kConsolas, 12, false, Palette::clAqua);
    for (const QString& line : McuListingLines(chip.ToolOutput))
        log.WriteLog(line, kConsolas, 12, false, Palette::clWhite);
}

quint64 ReadFlashSize(const QString& output) {
    static const QRegularExpression size(
        QStringLiteral("^\\s*Flash size\\s*:\\s*(\\d+)\\s*([KM])Bytes"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    const auto m = size.match(output);
    if (!m.hasMatch())
        return 0;
    const quint64 n = m.captured(1).toULongLong();
    return n *
           (m.captured(2).compare(QLatin1String("M"), Qt::CaseInsensitive) == 0 ? 1048576 : 1024);
}

QString FirstErrorLine(const QString& output) {
    static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
    for (const QString& line : output.split(breaks, Qt::SkipEmptyParts))
        if (line.contains(QLatin1String("error"), Qt::CaseInsensitive))
            return line.trimmed();
    return {};
}

bool ResetChip(IProcessRunner& runner, const QString& installDir, const QString& startAddr,
               ILogSink& log, int timeoutMs, const QString& probeSerial) {
    Note(log, QStringLiteral("attempting to reset, wait... "));
    return RunProbeAction(runner, installDir, ResetArguments(startAddr, probeSerial),
                          QStringLiteral("Reset & Restart done! "),
                          QStringLiteral("the chip was not reset: "), timeoutMs, log);
}

bool EraseChip(IProcessRunner& runner, const QString& installDir, ILogSink& log, int timeoutMs,
               const QString& probeSerial) {
    Note(log, QStringLiteral("attempting to erase all, wait... "));
    return RunProbeAction(runner, installDir, EraseArguments(probeSerial),
                          QStringLiteral("Erase done! "), QStringLiteral("nothing was erased: "),
                          timeoutMs, log);
}

} // namespace tw

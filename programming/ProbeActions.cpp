/*
 * Turns the state of a programmer front into log lines and decisions about the chip.
 * WriteToolsInUse reports the programmer and size tool in use, and it writes light-red lines for
 * the ones that are missing. CheckConnectedMcu first calls SerialPortInUse to refuse a UART port
 * that another process holds. It then queries the chip through the front and lists what answered.
 * SortFailure sorts a failed run by the words in its light-red lines. Known supplies the search's
 * record of a tool only when that record names the very path in use.
 */
#include "ProbeActions.h"

#include "ConnectedMcu.h"
#include "LogPalette.h"
#include "ToolDiscovery.h"
#include "platform/SerialPortHolders.h"

#include <QFileInfo>

namespace tw {

using LogFace::kConsolas;

namespace {

// Builds "name version (source), path", dropping the version or the parenthesis when empty; name
// "arm-none-eabi-size", no version, source "tool folder" gives "arm-none-eabi-size (tool folder),
// " followed by the path.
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
    // If the search ran but found a different path, the tool is described as the tool folder's
    // copy, with no version.
    if (found && ((*found).*tool).path == path)
        return (*found).*tool;
    return FoundTool{path, {}, ToolOrigin::ToolFolder, QStringLiteral("tool folder")};
}

} // namespace

void WriteToolsInUse(const ProgrammerFront& front, ILogSink& log) {
    const QString& installDir = front.Tools().installDir;
    const auto grey = [&log](const QString& text) {
        log.WriteLog(text + QLatin1Char('\n'), kConsolas, 9, false, Palette::clGray);
    };
    const auto red = [&log](const QString& text) {
        log.WriteLog(text + QLatin1Char('\n'), kConsolas, 9, false, Palette::LightRed);
    };
    const std::optional<DiscoveredTools>& found = front.Tools().found;
    const QString chosen = found ? found->chosenPath.trimmed() : QString();
    const FoundTool& used = found ? found->programmer : FoundTool{};
    // Red when a path was chosen in the options but the programmer in use was not found, or was
    // found neither in the tool folder nor through the setting, so the chosen path was not the one
    // taken.
    if (!chosen.isEmpty() && (!used.Found() || (used.origin != ToolOrigin::ToolFolder &&
                                                used.origin != ToolOrigin::Setting)))
        red(QStringLiteral("the programmer chosen in the options is not there or does not "
                           "answer: ") +
            chosen);

    const Programmer& programmer = front.Chosen();
    // The open programmer is reported first; the file check below applies only to the vendor
    // programmer's path.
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

    const QString size = front.SizeTool();
    if (!QFileInfo(size).isFile())
        red(QStringLiteral("no size tool found: arm-none-eabi-size goes in ") +
            ToolFolder(installDir) +
            QStringLiteral("/, or install the Debian package binutils-arm-none-eabi"));
    else
        grey(QStringLiteral("size tool: ") +
             DescribeTool(QStringLiteral("arm-none-eabi-size"),
                          Known(found, &DiscoveredTools::sizeTool, size)));
    // The extra grey line appears only when a search result exists and PassedOverLine has
    // something to say.
    if (const QString passedOver = found ? PassedOverLine(*found) : QString();
        !passedOver.isEmpty())
        grey(passedOver);
}

bool CheckConnectedMcu(const ProgrammerFront& front, ConnectedChip& chip, ILogSink& log) {
    log.WriteLog(QStringLiteral("\nchecking connected µC, wait... \n"), kConsolas, 9, false,
                 Palette::clSilver);
    // ToolOutput is cleared before the query, so output that is still empty afterwards means no
    // chip answered and the check returns false.
    front.NoteInUse(log);
    chip.ToolOutput.clear();
    if (front.Link().transport == Transport::UART) {
        // A port held elsewhere would swallow the bootloader's answers, so the query is skipped
        // and the holders are named in red.
        const QString busy = SerialPortInUse(front.Link().port);
        if (!busy.isEmpty()) {
            log.WriteLog(QLatin1Char('\n') + busy + QLatin1Char('\n'), kConsolas, 10, false,
                         Palette::LightRed);
            return false;
        }
    }
    front.Query(chip, log);
    if (chip.ToolOutput.isEmpty())
        return false;
    log.WriteLog(QStringLiteral("Connected MCU : "), kConsolas, 12, false, Palette::clAqua);
    for (const QString& line : McuListingLines(chip.ToolOutput))
        log.WriteLog(line, kConsolas, 12, false, Palette::clWhite);
    // A read-out protected chip still counts as answered: it is listed, and a red warning follows.
    if (chip.ReadOutProtected)
        log.WriteLog(QLatin1Char('\n') + ReadOutProtectedText() + QLatin1Char('\n'), kConsolas, 10,
                     false, Palette::LightRed);
    return true;
}

QString SerialPortInUse(const QString& port) {
    const QList<platform::PortHolder> holders = platform::OtherHoldersOf(port);
    if (holders.isEmpty())
        return {};
    QStringList names;
    // Each holder becomes "name (process pid)"; the entries are joined with commas.
    for (const platform::PortHolder& h : holders)
        names << QStringLiteral("%1 (process %2)").arg(h.name).arg(h.pid);
    return QStringLiteral("serial port %1 is in use by another program: %2")
        .arg(port, names.join(QStringLiteral(", ")));
}

namespace {

bool AnyLineSays(const QStringList& redLines, const QStringList& words) {
    // The match is case-insensitive and substring-based: any listed word anywhere in any line is
    // enough.
    for (const QString& line : redLines)
        for (const QString& w : words)
            if (line.contains(w, Qt::CaseInsensitive))
                return true;
    return false;
}

} // namespace

RunFailure SortFailure(const QStringList& redLines, bool chipAnswered) {
    // A tool is missing: the programmer itself, or a tool the open programmer drives
    // ("stm32flash is not installed: ...").
    static const QStringList missing{QStringLiteral("no programmer found at"),
                                     QStringLiteral("is not installed")};
    // Nothing answered: no probe, no chip, no port. The tools' and the program's own words.
    static const QStringList silent{
        QStringLiteral("No debug probe detected"), QStringLiteral("No STM32 target found"),
        QStringLiteral("does not exist"),          QStringLiteral("Activating device: KO"),
        QStringLiteral("no permission to open"),   QStringLiteral("not a serial port"),
        QStringLiteral("Failed to read ACK byte"), QStringLiteral("Timeout error"),
        QStringLiteral("Unable to get target ID"), QStringLiteral("in use by another program")};
    // A missing tool is checked first and wins regardless of chipAnswered. The silent words count
    // only before the chip has named itself, so a later "Timeout error" sorts as ToolFailed.
    if (AnyLineSays(redLines, missing))
        return RunFailure::ToolMissing;
    return !chipAnswered && AnyLineSays(redLines, silent) ? RunFailure::NothingAnswered
                                                          : RunFailure::ToolFailed;
}

} // namespace tw

/*
 * Parses the programmer's connected-chip answer into a list of names and compares that list with
 * the project's target chip. ReadConnectedMcu passes each "device name" line to ReadDeviceName,
 * which appends a family item followed by one chip name per alternative. TargetMatchesConnected,
 * ListedMatchingItems and McuListingLines then read the list from item 1 on, so item 0 is never
 * compared or listed. Matching ignores every lower-case "x", so a placeholder name covers any chip
 * that starts with it.
 */
#include "ConnectedMcu.h"

#include "LogPalette.h"
#include "OrvTools.h"
#include "ToolLines.h"

namespace tw {

namespace {

using LogFace::kConsolas;

// Thirteen spaces and "or " make 16 characters, as wide as "Connected MCU : ", so each further
// name lines up under the first.
const QString kOr = QStringLiteral("             or ");

// The part of one alternative that names a chip: the text before a space, and a run of
// lower-case "x" placeholders collapsed into one.
QString ChipPart(QString p) {
    if (p.contains(QLatin1Char(' ')))
        p = CutAtFirst(p, QStringLiteral(" "));
    // Everything from the first "x" on is dropped and one "x" is put back, so "F407xx" becomes
    // "F407x" and "F4xxB" becomes "F4x".
    if (p.contains(QLatin1Char('x')))
        p = CutAtFirst(p, QStringLiteral("x")) + QLatin1Char('x');
    return p;
}

QString WithoutLowerX(QString item) {
    return item.remove(QLatin1Char('x'));
}

void ReadDeviceName(QString line, QStringList& toolOutput, QString& connectedFamily,
                    ILogSink& log) {
    CutAtFirst(line, QStringLiteral(":"));
    QString names = line;
    // Written in the background colour: present in the log, not visible.
    log.WriteLog(names + QLatin1Char('\n'), kConsolas, 12, false, Palette::clBlack);

    // With the header's "STM32F405xx/F407xx" the family is "STM32F4", and the first alternative
    // keeps only its remaining digits ("05xx"), which ChipPart and the family turn into
    // "STM32F405x".
    const QString family = names.left(7);
    connectedFamily = family;
    names.remove(0, 7);
    toolOutput.append(family);

    toolOutput.append(family + ChipPart(CutAtFirst(names, QStringLiteral("/"))));
    while (!names.isEmpty()) {
        QString p = CutAtFirst(names, QStringLiteral("/"));
        // Later alternatives may repeat "STM32" or not. Either way they end up as "F407xx", which
        // ChipPart shortens to "F407x" and the two removed characters leave as "07x", completed by
        // the family to "STM32F407x".
        if (p.left(5).toLower() == QLatin1String("stm32"))
            p.remove(0, 5);
        p = ChipPart(p);
        p.remove(0, 2); // family letter and digit, as "F4" of "F407xx"
        toolOutput.append(family + p);
    }
}

} // namespace

void ReadConnectedMcu(const QString& chunk, QStringList& toolOutput, QString& connectedFamily,
                      ILogSink& log) {
    for (const QString& line : SplitToolLines(chunk)) {
        const QString lower = line.toLower();
        if (lower.contains(QLatin1String("error")))
            log.WriteLog(line + QLatin1Char('\n'), kConsolas, 12, false, Palette::ErrorRed);
        if (lower.contains(QLatin1String("device name")))
            ReadDeviceName(line, toolOutput, connectedFamily, log);
    }
}

bool TargetMatchesConnected(const QString& targetMcu, const QStringList& toolOutput) {
    // This is a prefix test: target "STM32F407VG" matches item "STM32F407x", because removing the
    // "x" leaves "STM32F407", its first nine characters.
    for (qsizetype i = 1; i < toolOutput.size(); ++i) {
        const QString e = WithoutLowerX(toolOutput[i]);
        if (targetMcu.left(e.size()) == e)
            return true;
    }
    return false;
}

QStringList ListedMatchingItems(const QString& targetMcu, const QStringList& toolOutput) {
    QStringList listed;
    for (qsizetype i = 1; i < toolOutput.size(); ++i) {
        const QString& item = toolOutput[i];
        const bool match = item.contains(QLatin1Char('x'))
                               ? targetMcu.left(WithoutLowerX(item).size()) == WithoutLowerX(item)
                               : item == targetMcu;
        if (match)
            listed.append(item);
    }
    return listed;
}

QStringList McuListingLines(const QStringList& toolOutput) {
    QStringList lines;
    const qsizetype last = toolOutput.size() - 1;
    for (qsizetype i = 1; i <= last; ++i) {
        // The first branch is tested first, so a single name keeps its trailing comma.
        if (i == 1)
            lines.append(toolOutput[i] + QStringLiteral(",\n"));
        else if (i < last)
            lines.append(kOr + toolOutput[i] + QStringLiteral(",\n"));
        else
            lines.append(kOr + toolOutput[i] + QLatin1Char('\n'));
    }
    return lines;
}

} // namespace tw

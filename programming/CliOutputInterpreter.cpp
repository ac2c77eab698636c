#include "CliOutputInterpreter.h"

#include "LogPalette.h"
#include "MemoryUsage.h"
#include "OrvTools.h"
#include "ToolLines.h"

#include <QRegularExpression>

namespace tw {

namespace {

const QChar kToDo(0x00B1);      // "±": a bar cell still to do, as the tool's byte 0xB1 reads
const QChar kDone(0x0170);      // "Ű": a bar cell done (byte 0xDB)
const QChar kDrawnToDo(0x00B7); // "·"
const QChar kDrawnDone(u'|');

// The same cells as other builds of the tool draw them: in UTF-8 ("▒", "░", "█"), and the
// console's light shade, byte 0xB0, which reads "°". Within a run of cells at the start of a
// line they count as the cells above; anywhere else they are text.
QChar CellOf(QChar c) {
    switch (c.unicode()) {
    case 0x2592: // "▒"
    case 0x2591: // "░"
    case 0x00B0: // "°": byte 0xB0, "░"
        return kToDo;
    case 0x2588: // "█"
        return kDone;
    default:
        return c;
    }
}

// "[=========         ]  45%": the bar of the tool's Linux builds, redrawn whole each time.
const QRegularExpression& AsciiBar() {
    static const QRegularExpression bar(QStringLiteral("^\\s*\\[([= ]*)\\]\\s*(\\d{1,3})%\\s*$"));
    return bar;
}

using LogFace::kConsolas;
const QString kVerdana = QStringLiteral("Verdana");

// pos * 100 / length rounded to the nearest whole number, halves to the even neighbour.
qint64 ShareOf(qint64 pos, qint64 length) {
    const qint64 num = pos * 100;
    qint64 q = num / length;
    const qint64 twiceRest = 2 * (num % length);
    if (twiceRest > length || (twiceRest == length && q % 2 != 0))
        ++q;
    return q;
}

// The tool's error lines: "error" in any letter case, or Qt's "QIODevice::" messages.
bool IsErrorLine(QStringView line) {
    return line.contains(QLatin1String("QIODevice::")) ||
           line.contains(QLatin1String("error"), Qt::CaseInsensitive);
}

quint32 BarColour(const QString& percent, qint64 share) {
    if (percent == QLatin1String("100%"))
        return Palette::clLime;
    if (share < 25)
        return Palette::ErrorRed;
    if (share < 50)
        return Palette::Orange;
    if (share < 75)
        return Palette::clYellow;
    // Aqua below 100; a share of 100 or more without "100%" (only an inconsistent
    // bar gets there) keeps aqua, as the last step before done.
    return Palette::clAqua;
}

bool IsAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Whether an error word ("error" in any case, "QIODevice::") in `text` reaches to `from` or
// beyond: the words that the text from `from` on completes.
bool ErrorWordEndsFrom(const QString& text, qsizetype from) {
    static const QLatin1String kError("error");
    static const QLatin1String kQio("QIODevice::");
    const qsizetype errorFrom = qMax<qsizetype>(0, from - (kError.size() - 1));
    const qsizetype qioFrom = qMax<qsizetype>(0, from - (kQio.size() - 1));
    return text.indexOf(kError, errorFrom, Qt::CaseInsensitive) >= 0 ||
           text.indexOf(kQio, qioFrom) >= 0;
}

// The longest error word ("QIODevice::") less one: what a straddling word can have left
// before the newest text.
constexpr qsizetype kCutWindow = 10;

} // namespace

void CliOutputInterpreter::InterpretCliOutput(const QString& chunk) {
    const qsizetype n = chunk.size();
    qsizetype start = 0;
    while (start < n) {
        if (mAfterCr) {
            mAfterCr = false;
            if (chunk[start] == QLatin1Char('\n')) { // the LF of a CR LF, also in the next read
                ++start;
                continue;
            }
        }
        qsizetype end = start;
        while (end < n && chunk[end] != QLatin1Char('\r') && chunk[end] != QLatin1Char('\n'))
            ++end;
        const QStringView text = QStringView(chunk).mid(start, end - start);
        const qsizetype room = mCutChars > 0 ? 0 : qMax<qsizetype>(0, kMaxLineShown - mLine.size());
        AddShown(text.left(room));
        if (text.size() > room)
            AddCut(text.mid(room));
        if (end == n)
            break; // the line goes on in the next read
        EndLine();
        mAfterCr = chunk[end] == QLatin1Char('\r');
        start = end + 1;
    }
    DrawPendingGroups();
}

// Adds text of the open line that the log can show. A group of the bar is split off the line
// as soon as its "%" arrives, and waits to be drawn at the end of the chunk.
void CliOutputInterpreter::AddShown(QStringView text) {
    for (QChar c : text) {
        if (mScan == GroupScan::Leading || mScan == GroupScan::Cells)
            c = CellOf(c);
        mLine += c;
        const bool control = c.unicode() < 0x20;
        const bool cell = c == kDone || c == kToDo;
        switch (mScan) {
        case GroupScan::Leading:
            if (cell)
                mScan = GroupScan::Cells;
            else if (c.unicode() > 0x20)
                mScan = GroupScan::NotAGroup;
            break;
        case GroupScan::Cells:
            if (c == QLatin1Char(' '))
                mScan = GroupScan::Spaces;
            else if (!cell && !control)
                mScan = GroupScan::NotAGroup;
            break;
        case GroupScan::Spaces:
            if (IsAsciiDigit(c))
                mScan = GroupScan::Digits;
            else if (c != QLatin1Char(' ') && !control)
                mScan = GroupScan::NotAGroup;
            break;
        case GroupScan::Digits:
            if (c == QLatin1Char('%')) {
                BarGroup group;
                group.percent = mLine.mid(mLine.lastIndexOf(QLatin1Char(' ')) + 1);
                group.percent.removeIf([](QChar d) { return !IsAsciiDigit(d) && d != u'%'; });
                const qsizetype done = mLine.count(kDone);
                if (done == 0 && group.percent == QLatin1String("0%")) {
                    // Cells to do at 0%: the bar's first line, which the line's end starts.
                    mScan = GroupScan::NotAGroup;
                    break;
                }
                // Cells to do only, at more than 0%: a build that draws its progress in the
                // "to do" shade (the Linux build of 2.1 draws "▒" cells up to "100%").
                group.cells.fill(kDrawnDone, done > 0 ? done : mLine.count(kToDo));
                if (group.percent != QLatin1String("0%"))
                    mPendingGroups.append(group);
                mLine.clear(); // the rest of the line is a line of its own
                mScan = GroupScan::Leading;
            } else if (!IsAsciiDigit(c)) {
                mScan = GroupScan::NotAGroup;
            }
            break;
        case GroupScan::NotAGroup:
            break;
        }
    }
}

// Text of the open line beyond what the log shows: counted, and looked at for error words,
// also those that straddle the reads or the place where the line was cut.
void CliOutputInterpreter::AddCut(QStringView text) {
    if (mCutChars == 0)
        mCutWindow = mLine.right(kCutWindow);
    mCutChars += text.size();
    const QString probe = mCutWindow + text.toString();
    if (!mCutHeldError && ErrorWordEndsFrom(probe, mCutWindow.size()))
        mCutHeldError = true;
    mCutWindow = probe.right(kCutWindow);
}

void CliOutputInterpreter::EndLine() {
    DrawPendingGroups();
    const QString line = mLine;
    mLine.clear();
    mScan = GroupScan::Leading;
    if (!IsBlankLine(line))
        InterpretLine(line);
    if (mCutChars == 0)
        return;
    const QString note =
        QStringLiteral("[ line cut: %1 more characters not shown ]\n").arg(mCutChars);
    if (mCutHeldError) {
        mSawErrorLine = true;
        Write(note, kConsolas, 10, Palette::ErrorRed);
    } else {
        Write(note, kConsolas, 10, Palette::clGray);
    }
    mCutChars = 0;
    mCutHeldError = false;
    mCutWindow.clear();
}

void CliOutputInterpreter::DrawPendingGroups() {
    if (mPendingGroups.isEmpty())
        return;
    const QList<BarGroup> groups = mPendingGroups;
    mPendingGroups.clear();
    DrawBarGroups(groups);
}

void CliOutputInterpreter::WriteNote(const QString& text, const LogFont& font) {
    if (mBarLine.isEmpty() || mLog.LineCount() == 0 || mLog.LastLine() != mBarLine) {
        mLog.WriteLog(text, font);
        return;
    }
    mLog.SuspendRedraw();
    mLog.RemoveLastLine();
    mLog.WriteLog(text, font);
    if (mBarOpen)
        mLog.WriteLog(mBarLine, kConsolas, 10, false, mBarColour);
    else // the dotted bar, written as an ordinary line
        mLog.WriteLog(mBarLine + QLatin1Char('\n'), kConsolas, 10, false, Palette::LightYellow);
    mLog.ResumeRedraw();
}

void CliOutputInterpreter::FlushPending() {
    EndLine(); // the tool has ended, and with it its last line
    mAfterCr = false;
}

// The bar line is written without a line break; whatever the interpreter writes next starts on
// a line of its own, so the bar's text stays as drawn.
void CliOutputInterpreter::Write(const QString& text, const QString& font, int size,
                                 quint32 colour) {
    if (mBarOpen && mLog.LineCount() > 0 && mLog.LastLine() == mBarLine)
        mLog.WriteLog(QStringLiteral("\n"), kConsolas, 10, false, Palette::LightYellow);
    mBarOpen = false;
    mLog.WriteLog(text, font, size, false, colour);
}

void CliOutputInterpreter::Append(const QString& text) {
    mBarOpen = false; // the log puts the line break in front itself
    mLog.AppendLine(text);
}

void CliOutputInterpreter::WriteLabelAndValue(const QString& line, const QString& valueFont,
                                              int valueSize, quint32 valueColour) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    Write(line.left(colon + 1), kConsolas, 10, Palette::LightYellow);
    Write(line.mid(colon + 1) + QLatin1Char('\n'), valueFont, valueSize, valueColour);
}

bool SaysReadOutProtected(QStringView output) {
    return output.contains(QLatin1String("Device is under Read Out Protection"),
                           Qt::CaseInsensitive);
}

QString ReadOutProtectedText() {
    // The remedy names the commands that remove level 1 today, through either programmer.
    return QStringLiteral("the chip is read-out protected (level 1): nothing can be read or "
                          "written until the protection is removed, which erases the whole flash "
                          "(STM32_Programmer_CLI -c port=... -rdu, or stm32flash -k PORT over the "
                          "UART bootloader)");
}

void CliOutputInterpreter::InterpretLine(QString line) {
    // The tool's own line is shown as any other, followed by the remedy, once a run.
    const bool saysProtected = SaysReadOutProtected(line) && !mSaidReadOutProtected;
    // The tool's own kinds of lines: the first rule that applies is the only one applied.
    if (IsErrorLine(line)) {
        Append(QStringLiteral(" "));
        Append(QStringLiteral(" "));
        Write(line + QLatin1Char('\n'), kConsolas, 10, Palette::ErrorRed);
        mSawErrorLine = true;
        line.clear();
    } else if (line.contains(QLatin1String("Memory Programming"))) {
        line.clear();
        Append(QString());
    } else if (line.contains(QLatin1String("Erasing memory"))) {
        line.prepend(QLatin1Char('\n'));
    } else if (line.contains(QLatin1String("Download in Progress:"))) {
        line = QStringLiteral("flash programming...");
    } else if (line.contains(QLatin1String("File download complete"))) {
        line.clear();
        Append(QString());
    } else if (line.contains(QLatin1String("Time elapsed"))) {
        CutAtFirst(line, QStringLiteral(":"));
        line.prepend(QStringLiteral("Time: "));
    } else if (line.contains(QLatin1String("------"))) {
        line.clear();
    } else if (line.contains(QLatin1String("STM32CubeProgrammer"))) {
        line.clear();
        Append(QString());
    } else if (line.contains(QLatin1String("Device name"))) {
        Write(line + QLatin1Char('\n'), kConsolas, 10, Palette::clYellow);
        line.clear();
    } else if (line.contains(QLatin1String("Voltage")) && line.contains(QLatin1Char(':'))) {
        WriteLabelAndValue(line, kVerdana, 10, Palette::Pink);
        line.clear();
    }

    // Addresses and verification.
    if (line.contains(QLatin1String("Address")) && line.contains(QLatin1Char(':'))) {
        WriteLabelAndValue(line, kVerdana, 11, Palette::clWhite);
        line.clear();
    } else if (line.toLower().contains(QLatin1String("verified"))) {
        line.prepend(QLatin1Char('\n'));
    }

    // Lines that only say what was done, and the tool's lone half-way mark.
    if (line.contains(QLatin1String("performed")))
        line.clear();
    if (TrimBlank(line) == QLatin1String("50%"))
        line.clear();

    // The progress bar: a dotted line starts it, a line of done cells extends it; a bar in
    // brackets is drawn whole.
    if (const QRegularExpressionMatch ascii = AsciiBar().match(line); ascii.hasMatch()) {
        DrawAsciiBar(ascii.captured(1), ascii.captured(2) + QLatin1Char('%'), line);
    } else if (line.contains(kToDo)) {
        StartBar(line);
    } else if (line.contains(kDone)) {
        UpdateBar(line);
        line.clear();
    }

    // The project's sizes in place of the tool's Flash size.
    if (!mContext.manualUpload && line.contains(QLatin1String("Flash size")) &&
        line.contains(QLatin1Char(':'))) {
        WriteProjectSizes(line);
        line.clear();
    }

    // Whatever is left is shown as it is.
    if (!line.isEmpty())
        Write(line + QLatin1Char('\n'), kConsolas, 10, Palette::LightYellow);
    if (saysProtected) {
        Write(ReadOutProtectedText() + QLatin1Char('\n'), kConsolas, 10, Palette::LightRed);
        mSaidReadOutProtected = true;
        mSawErrorLine = true;
    }
}

void CliOutputInterpreter::StartBar(QString& line) {
    line.replace(kToDo, kDrawnToDo);
    if (line.contains(QLatin1Char('%')))
        line = CutAtFirst(line, QStringLiteral(" "));
    mProgressBarText = line + QLatin1Char(' ');
    line += QStringLiteral(" 0%");
    mProgressLength = int(line.size());
    mProgressPos = 1;
    // Written as an ordinary line, with whatever is left.
    mBarLine = line;
}

void CliOutputInterpreter::DrawAsciiBar(const QString& inside, const QString& percent,
                                        QString& line) {
    const int width = int(inside.size());
    const int done = int(inside.count(QLatin1Char('=')));
    if (done == 0 && percent == QLatin1String("0%")) {
        line = QString(width, kToDo) + QStringLiteral(" 0%");
        StartBar(line); // shown as the dotted bar's first line
        return;
    }
    line.clear();
    // Each drawing shows the whole bar: a bar of another width, or one that went back, is a
    // new bar.
    if (mProgressLength != width + 3 || mProgressPos - 1 > done) {
        // The bar drawn before stays as it is, on a line of its own.
        if (mBarOpen && mLog.LineCount() > 0 && mLog.LastLine() == mBarLine)
            mLog.WriteLog(QStringLiteral("\n"), kConsolas, 10, false, Palette::LightYellow);
        mBarOpen = false;
        mBarLine.clear();
        mProgressBarText = QString(width, kDrawnToDo) + QLatin1Char(' ');
        mProgressLength = width + 3;
        mProgressPos = 1;
    }
    DrawBarGroups({{QString(done - (mProgressPos - 1), kDrawnDone), percent}});
}

void CliOutputInterpreter::UpdateBar(QString line) {
    line.replace(kDone, kDrawnDone);

    // The line's groups of done cells, each ended by its percentage. A group whose percentage
    // never came (the output ended inside it) is not drawn; a line with no whole group leaves
    // the log and the bar drawn before as they are.
    QList<BarGroup> groups;
    QString rest = line;
    while (!rest.isEmpty()) {
        if (!rest.contains(kDrawnDone) || !rest.contains(QLatin1Char('%')))
            break;
        QString cells = CutAtFirst(rest, QStringLiteral(" "));
        // A run of done cells holds only "|"; whatever else stands in front of it is not a
        // cell.
        cells.removeIf([](QChar c) { return c != kDrawnDone; });
        if (cells.isEmpty())
            continue;
        if (!rest.contains(QLatin1Char('%')))
            break; // the group's percentage never came: not drawn
        const QString percent = CutAtFirst(rest, QStringLiteral("%")) + QLatin1Char('%');
        if (percent == QLatin1String("0%"))
            continue;
        groups.append({cells, percent});
    }
    DrawBarGroups(groups);
}

void CliOutputInterpreter::DrawBarGroups(const QList<BarGroup>& groups) {
    if (groups.isEmpty())
        return;
    // Done cells before any initial bar line (the tool prints a short write or a read back as
    // one full line of done cells) start a bar of the tool's width.
    if (mProgressLength <= 0) {
        const int cells = qMax(kToolBarCells, int(groups.first().cells.size()));
        mProgressBarText = QString(cells, kDrawnToDo) + QLatin1Char(' ');
        mProgressLength = cells + 3; // as long as the initial line with its " 0%"
        mProgressPos = 1;
        mBarLine.clear(); // no bar line in the log yet
    }

    mLog.SuspendRedraw();

    // Lines left after the bar go first: blank ones and "0%".
    while (mLog.LineCount() > 0) {
        const QString last = TrimBlank(mLog.LastLine());
        if (!last.isEmpty() && last != QLatin1String("0%"))
            break;
        mLog.RemoveLastLine();
    }
    // Then the bar drawn before, if it is still the last line.
    if (!mBarLine.isEmpty() && mLog.LineCount() > 0 && mLog.LastLine() == mBarLine)
        mLog.RemoveLastLine();

    // Cells a full bar has no room for (a tool that goes on past the end) are not drawn:
    // the bar keeps its width.
    const int cellCount = int(mProgressBarText.size()) - 1;
    bool drawn = false;
    for (const BarGroup& group : groups) {
        const QString cells = group.cells.left(qMax(0, cellCount - (mProgressPos - 1)));
        mProgressBarText.remove(mProgressPos - 1, cells.size());
        mProgressBarText.prepend(cells);
        mProgressPos += int(cells.size());

        const quint32 colour = BarColour(group.percent, ShareOf(mProgressPos, mProgressLength));
        const QString bar = mProgressBarText + QLatin1Char(' ') + group.percent;
        if (!drawn)
            mLog.WriteLog(bar, kConsolas, 10, false, colour);
        else
            mLog.ReplaceLastLine(bar, LogFont{kConsolas, 10, false, colour});
        drawn = true;
        mBarLine = bar;
        mBarOpen = true;
        mBarColour = colour;
    }
    mLog.ResumeRedraw();
}

void CliOutputInterpreter::WriteProjectSizes(const QString& line) {
    QString label = line.left(line.indexOf(QLatin1Char(':')) + 1);
    Write(label, kConsolas, 10, Palette::clWhite);
    Write(QLatin1Char(' ') + FlashSizeText(mContext.flashLength) + QLatin1Char('\n'), kConsolas, 12,
          Palette::clAqua);
    label.remove(0, 10); // "Flash size", wherever the label started
    Write(QStringLiteral("RAM size  ") + label, kConsolas, 10, Palette::clWhite);
    Write(QLatin1Char(' ') + RamSizeText(mContext.ramLength) + QLatin1Char('\n'), kConsolas, 12,
          Palette::clAqua);
}

} // namespace tw

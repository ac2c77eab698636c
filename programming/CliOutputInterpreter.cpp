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

using LogFace::kConsolas;
const QString kVerdana = QStringLiteral("Verdana");

// A cut bar line held back for the rest of it is never longer than this.
constexpr qsizetype kMaxHeldBack = 4096;

// pos * 100 / length rounded to the nearest whole number, halves to the even neighbour.
qint64 ShareOf(qint64 pos, qint64 length) {
    const qint64 num = pos * 100;
    qint64 q = num / length;
    const qint64 twiceRest = 2 * (num % length);
    if (twiceRest > length || (twiceRest == length && q % 2 != 0))
        ++q;
    return q;
}

// What a chunk boundary can leave of a bar group's percentage: digits and/or "%" alone.
bool IsPercentPiece(const QString& line) {
    static const QRegularExpression piece(QStringLiteral("^[0-9]*%?$"));
    const QString t = TrimBlank(line);
    return !t.isEmpty() && piece.match(t).hasMatch();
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

} // namespace

namespace {

// Whether the last line of a chunk, not ended by a line break, is a bar line the chunk
// boundary cut: a dotted bar without its percentage yet, or done cells (or percentage
// digits) after the line's last "%".
bool IsCutBarLine(const QString& tail) {
    if (tail.contains(kToDo))
        return !tail.contains(QLatin1Char('%'));
    if (!tail.contains(kDone))
        return false;
    return !TrimBlank(tail.mid(tail.lastIndexOf(QLatin1Char('%')) + 1)).isEmpty();
}

} // namespace

void CliOutputInterpreter::InterpretCliOutput(const QString& chunk) {
    // Each chunk is handled on its own, with one exception: a bar group whose percentage the
    // boundary cut off would take the bar away and leave its percentage as a stray line (at
    // the end of a download: no bar at all, and "100%" as text). Such a line is joined again,
    // unless it has grown far beyond any bar (a tool printing cells without end).
    QString text = mPendingBar + chunk;
    mPendingBar.clear();
    if (!text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r'))) {
        const qsizetype start =
            qMax(text.lastIndexOf(QLatin1Char('\n')), text.lastIndexOf(QLatin1Char('\r'))) + 1;
        if (text.size() - start <= kMaxHeldBack && IsCutBarLine(text.mid(start))) {
            mPendingBar = text.mid(start);
            text.truncate(start);
        }
    }
    InterpretPieces(text);
}

// A tool line longer than kMaxLineShown (one line without a break over many reads) is shown
// up to that length; the rest is only looked at for error words, and one note says how much
// was left out when the line ends.
void CliOutputInterpreter::InterpretPieces(const QString& text) {
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        const bool lineEnds = end < n;
        const QStringView piece = QStringView(text).mid(start, end - start);
        const qsizetype room = qMax<qsizetype>(0, kMaxLineShown - mToolLineLength);
        const QStringView shown = piece.left(room);
        const QStringView cut = piece.mid(shown.size());
        mToolLineLength += piece.size();
        if (!cut.isEmpty()) {
            mCutChars += cut.size();
            if (IsErrorLine(cut))
                mCutHeldError = true;
        }
        if (!IsBlankLine(shown.toString()))
            InterpretLine(shown.toString());
        if (!lineEnds)
            break; // the line goes on in the next read
        EndToolLine();
        start = end + 1;
        if (text[end] == QLatin1Char('\r') && start < n && text[start] == QLatin1Char('\n'))
            ++start;
    }
}

void CliOutputInterpreter::EndToolLine() {
    mToolLineLength = 0;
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
    const QString rest = mPendingBar;
    mPendingBar.clear();
    InterpretPieces(rest);
    EndToolLine(); // the tool has ended, and with it its last line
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

void CliOutputInterpreter::InterpretLine(QString line) {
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

    // The progress bar: a dotted line starts it, a line of done cells extends it.
    if (line.contains(kToDo)) {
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

void CliOutputInterpreter::UpdateBar(QString line) {
    // Without an initial bar line there is no bar to extend (and no length to measure a
    // share against): the update is dropped, and the log is left as it is.
    if (mProgressLength <= 0)
        return;

    line.replace(kDone, kDrawnDone);

    // The line's groups of done cells, each ended by its percentage. A group whose percentage
    // never came (the output ended inside it) is not drawn; a line with no whole group leaves
    // the log and the bar drawn before as they are.
    struct Group {
        QString cells;
        QString percent;
    };
    QList<Group> groups;
    QString rest = line;
    while (!rest.isEmpty()) {
        if (!rest.contains(kDrawnDone) || !rest.contains(QLatin1Char('%')))
            break;
        QString cells = CutAtFirst(rest, QStringLiteral(" "));
        // A run of done cells holds only "|"; anything else in front of it is the tail of
        // a percentage that the previous chunk cut off, and is not a cell.
        cells.removeIf([](QChar c) { return c != kDrawnDone; });
        if (cells.isEmpty())
            continue;
        if (!rest.contains(QLatin1Char('%')))
            break; // the group's percentage was cut off: not drawn
        const QString percent = CutAtFirst(rest, QStringLiteral("%")) + QLatin1Char('%');
        if (percent == QLatin1String("0%"))
            continue;
        groups.append({cells, percent});
    }
    if (groups.isEmpty())
        return;

    mLog.SuspendRedraw();

    // Lines left after the bar go first: blank ones and "0%", and what a chunk boundary can
    // leave of a percentage cut off from its cells (a line of its own).
    while (mLog.LineCount() > 0) {
        const QString last = TrimBlank(mLog.LastLine());
        if (!last.isEmpty() && last != QLatin1String("0%") && !IsPercentPiece(last))
            break;
        mLog.RemoveLastLine();
    }
    // Then the bar drawn before. If a chunk boundary already took it away without a redraw,
    // the last line is a real line of the log and stays.
    if (!mBarLine.isEmpty() && mLog.LineCount() > 0 && mLog.LastLine() == mBarLine)
        mLog.RemoveLastLine();

    // Cells a full bar has no room for (a tool that goes on past the end) are not drawn:
    // the bar keeps its width.
    const int cellCount = int(mProgressBarText.size()) - 1;
    bool drawn = false;
    for (Group& group : groups) {
        group.cells.truncate(qMax(0, cellCount - (mProgressPos - 1)));
        mProgressBarText.remove(mProgressPos - 1, group.cells.size());
        mProgressBarText.prepend(group.cells);
        mProgressPos += int(group.cells.size());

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

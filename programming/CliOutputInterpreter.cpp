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
    // the end of a download: no bar at all, and "100%" as text). Such a line is joined again.
    QString text = mPendingBar + chunk;
    mPendingBar.clear();
    if (!text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r'))) {
        const qsizetype start =
            qMax(text.lastIndexOf(QLatin1Char('\n')), text.lastIndexOf(QLatin1Char('\r'))) + 1;
        if (IsCutBarLine(text.mid(start))) {
            mPendingBar = text.mid(start);
            text.truncate(start);
        }
    }
    for (const QString& line : SplitToolLines(text))
        InterpretLine(line);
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
    for (const QString& line : SplitToolLines(rest))
        InterpretLine(line);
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

void CliOutputInterpreter::InterpretLine(QString L) {
    // Step 1: the first rule that applies is the only one applied.
    if (L.contains(QLatin1String("QIODevice::")) || L.toLower().contains(QLatin1String("error"))) {
        Append(QStringLiteral(" "));
        Append(QStringLiteral(" "));
        Write(L + QLatin1Char('\n'), kConsolas, 10, Palette::ErrorRed);
        mSawErrorLine = true;
        L.clear();
    } else if (L.contains(QLatin1String("Memory Programming"))) {
        L.clear();
        Append(QString());
    } else if (L.contains(QLatin1String("Erasing memory"))) {
        L.prepend(QLatin1Char('\n'));
    } else if (L.contains(QLatin1String("Download in Progress:"))) {
        L = QStringLiteral("flash programming...");
    } else if (L.contains(QLatin1String("File download complete"))) {
        L.clear();
        Append(QString());
    } else if (L.contains(QLatin1String("Time elapsed"))) {
        CutAtFirst(L, QStringLiteral(":"));
        L.prepend(QStringLiteral("Time: "));
    } else if (L.contains(QLatin1String("------"))) {
        L.clear();
    } else if (L.contains(QLatin1String("STM32CubeProgrammer"))) {
        L.clear();
        Append(QString());
    } else if (L.contains(QLatin1String("Device name"))) {
        Write(L + QLatin1Char('\n'), kConsolas, 10, Palette::clYellow);
        L.clear();
    } else if (L.contains(QLatin1String("Voltage")) && L.contains(QLatin1Char(':'))) {
        WriteLabelAndValue(L, kVerdana, 10, Palette::Pink);
        L.clear();
    }

    // Step 2: addresses and verification.
    if (L.contains(QLatin1String("Address")) && L.contains(QLatin1Char(':'))) {
        WriteLabelAndValue(L, kVerdana, 11, Palette::clWhite);
        L.clear();
    } else if (L.toLower().contains(QLatin1String("verified"))) {
        L.prepend(QLatin1Char('\n'));
    }

    // Step 3.
    if (L.contains(QLatin1String("performed")))
        L.clear();

    // Step 4.
    if (TrimBlank(L) == QLatin1String("50%"))
        L.clear();

    // Step 5: the progress bar.
    if (L.contains(kToDo)) {
        StartBar(L);
    } else if (L.contains(kDone)) {
        UpdateBar(L);
        L.clear();
    }

    // Step 6: the project's sizes in place of the tool's Flash size.
    if (!mContext.manualUpload && L.contains(QLatin1String("Flash size")) &&
        L.contains(QLatin1Char(':'))) {
        WriteProjectSizes(L);
        L.clear();
    }

    // Step 7.
    if (!L.isEmpty())
        Write(L + QLatin1Char('\n'), kConsolas, 10, Palette::LightYellow);
}

void CliOutputInterpreter::StartBar(QString& L) {
    L.replace(kToDo, kDrawnToDo);
    if (L.contains(QLatin1Char('%')))
        L = CutAtFirst(L, QStringLiteral(" "));
    mProgressBarText = L + QLatin1Char(' ');
    L += QStringLiteral(" 0%");
    mProgressLength = int(L.size());
    mProgressPos = 1;
    // Written by step 7 as an ordinary line.
    mBarLine = L;
}

void CliOutputInterpreter::UpdateBar(QString L) {
    // Without an initial bar line there is no bar to extend (and no length to measure a
    // share against): the update is dropped, and the log is left as it is.
    if (mProgressLength <= 0)
        return;

    L.replace(kDone, kDrawnDone);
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
    mBarLine.clear();
    mBarOpen = false;

    bool drawn = false;
    QString T = L;
    while (!T.isEmpty()) {
        if (!T.contains(kDrawnDone) || !T.contains(QLatin1Char('%')))
            break;
        QString S = CutAtFirst(T, QStringLiteral(" "));
        // A run of done cells holds only "|"; anything else in front of it is the tail of
        // a percentage that the previous chunk cut off, and is not a cell.
        S.removeIf([](QChar c) { return c != kDrawnDone; });
        if (S.isEmpty())
            continue;
        if (!T.contains(QLatin1Char('%')))
            break; // the group's percentage was cut off: not drawn
        const QString P = CutAtFirst(T, QStringLiteral("%")) + QLatin1Char('%');
        if (P == QLatin1String("0%"))
            continue;

        mProgressBarText.remove(mProgressPos - 1, S.size());
        mProgressBarText.prepend(S);
        mProgressPos += int(S.size());

        const quint32 colour = BarColour(P, ShareOf(mProgressPos, mProgressLength));
        const QString bar = mProgressBarText + QLatin1Char(' ') + P;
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

void CliOutputInterpreter::WriteProjectSizes(const QString& L) {
    QString label = L.left(L.indexOf(QLatin1Char(':')) + 1);
    Write(label, kConsolas, 10, Palette::clWhite);
    Write(QLatin1Char(' ') + FlashSizeText(mContext.flashLength) + QLatin1Char('\n'), kConsolas, 12,
          Palette::clAqua);
    label.remove(0, 10); // "Flash size", wherever the label started
    Write(QStringLiteral("RAM size  ") + label, kConsolas, 10, Palette::clWhite);
    Write(QLatin1Char(' ') + RamSizeText(mContext.ramLength) + QLatin1Char('\n'), kConsolas, 12,
          Palette::clAqua);
}

} // namespace tw

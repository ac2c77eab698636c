#include "CliOutputInterpreter.h"

#include "LogPalette.h"
#include "OrvTools.h"
#include "ToolLines.h"

#include <QRegularExpression>

#include <cmath>

namespace tw {

namespace {

const QChar kToDo(0x00B1);      // "±": a bar cell still to do, as the tool's byte 0xB1 reads
const QChar kDone(0x0170);      // "Ű": a bar cell done (byte 0xDB)
const QChar kDrawnToDo(0x00B7); // "·"
const QChar kDrawnDone(u'|');

const QString kConsolas = QStringLiteral("Consolas");
const QString kVerdana = QStringLiteral("Verdana");

// "###0 KB" / "###0 MB": the value rounded to a whole number, halves away from zero.
QString WholeNumber(double value) {
    return QString::number(std::llround(value));
}

QString FlashSizeText(qint64 bytes) {
    if (bytes >= 1048576)
        return WholeNumber(double(bytes) / 1048576.0) + QStringLiteral(" MB");
    return WholeNumber(double(bytes) / 1024.0) + QStringLiteral(" KB");
}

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
    // Below 100 as designed; a share of 100 or more without "100%" (only an inconsistent
    // bar gets there) keeps aqua, as the last step before done.
    return Palette::clAqua;
}

} // namespace

void CliOutputInterpreter::InterpretCliOutput(const QString& chunk) {
    for (const QString& line : SplitToolLines(chunk))
        InterpretLine(line);
}

void CliOutputInterpreter::WriteLabelAndValue(const QString& line, const QString& valueFont,
                                              int valueSize, quint32 valueColour) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    mLog.WriteLog(line.left(colon + 1), kConsolas, 10, false, Palette::LightYellow);
    mLog.WriteLog(line.mid(colon + 1) + QLatin1Char('\n'), valueFont, valueSize, false,
                  valueColour);
}

void CliOutputInterpreter::InterpretLine(QString L) {
    // Step 1: the first rule that applies is the only one applied.
    if (L.contains(QLatin1String("QIODevice::")) || L.toLower().contains(QLatin1String("error"))) {
        mLog.AppendLine(QStringLiteral(" "));
        mLog.AppendLine(QStringLiteral(" "));
        mLog.WriteLog(L + QLatin1Char('\n'), kConsolas, 10, false, Palette::ErrorRed);
        mSawErrorLine = true;
        L.clear();
    } else if (L.contains(QLatin1String("Memory Programming"))) {
        L.clear();
        mLog.AppendLine(QString());
    } else if (L.contains(QLatin1String("Erasing memory"))) {
        L.prepend(QLatin1Char('\n'));
    } else if (L.contains(QLatin1String("Download in Progress:"))) {
        L = QStringLiteral("flash programming...");
    } else if (L.contains(QLatin1String("File download complete"))) {
        L.clear();
        mLog.AppendLine(QString());
    } else if (L.contains(QLatin1String("Time elapsed"))) {
        CutAtFirst(L, QStringLiteral(":"));
        L.prepend(QStringLiteral("Time: "));
    } else if (L.contains(QLatin1String("------"))) {
        L.clear();
    } else if (L.contains(QLatin1String("STM32CubeProgrammer"))) {
        L.clear();
        mLog.AppendLine(QString());
    } else if (L.contains(QLatin1String("Device name"))) {
        mLog.WriteLog(L + QLatin1Char('\n'), kConsolas, 10, false, Palette::clYellow);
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
        mLog.WriteLog(L + QLatin1Char('\n'), kConsolas, 10, false, Palette::LightYellow);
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

    for (;;) {
        if (mLog.LineCount() == 0)
            break;
        const QString last = TrimBlank(mLog.LastLine());
        if (!last.isEmpty() && last != QLatin1String("0%"))
            break;
        mLog.RemoveLastLine();
    }
    // The bar drawn before is the last line now. When a chunk boundary cut a bar line, the
    // bar may already be gone, or a cut-off percentage may stand in its place as a line of its
    // own (or be written onto the bar's line); those go too. Any other line stays: a real
    // line of the log is never taken for the bar.
    if (mLog.LineCount() > 0) {
        const QString last = mLog.LastLine();
        if ((!mBarLine.isEmpty() && last.startsWith(mBarLine)) || IsPercentPiece(last))
            mLog.RemoveLastLine();
    }
    mBarLine.clear();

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
    }
    mLog.ResumeRedraw();
}

void CliOutputInterpreter::WriteProjectSizes(const QString& L) {
    QString label = L.left(L.indexOf(QLatin1Char(':')) + 1);
    mLog.WriteLog(label, kConsolas, 10, false, Palette::clWhite);
    mLog.WriteLog(QLatin1Char(' ') + FlashSizeText(mContext.flashLength) + QLatin1Char('\n'),
                  kConsolas, 12, false, Palette::clAqua);
    label.remove(0, 10); // "Flash size", wherever the label started
    mLog.WriteLog(QStringLiteral("RAM size  ") + label, kConsolas, 10, false, Palette::clWhite);
    mLog.WriteLog(QLatin1Char(' ') + WholeNumber(double(mContext.ramLength) / 1024.0) +
                      QStringLiteral(" KB\n"),
                  kConsolas, 12, false, Palette::clAqua);
}

} // namespace tw

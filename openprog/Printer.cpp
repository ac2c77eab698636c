/*
 * Formats the open programmer's output and passes each line to the sink. Error records that an
 * error line went out, so callers can check SawError. The bar is drawn in steps: BarStart writes
 * all the to-do cells and resets the done count. Each BarProgress then adds only the cells newly
 * reached, with the percentage. BarFinish is simply BarProgress at 100.
 */
#include "Printer.h"

#include "DeviceIds.h"

#include <algorithm>
#include <cmath>

namespace openprog {

namespace {
constexpr char kCellTodo = '\xB1';
constexpr char kCellDone = '\xDB';
} // namespace

void Printer::Line(const QString& text) {
    mSink(text.toUtf8());
}

void Printer::Error(const QString& text) {
    mSawError = true;
    Line(text.startsWith(QLatin1String("Error"), Qt::CaseInsensitive)
             ? text
             : QStringLiteral("Error: ") + text);
}

void Printer::DeviceLines(unsigned id, const QString& fallbackName, unsigned kib) {
    QString name = DeviceName(id);
    if (name.isEmpty())
        name = fallbackName.isEmpty() ? QStringLiteral("unknown device 0x%1").arg(id, 3, 16)
                                      : fallbackName;
    // The ID is zero-padded to three hex digits, so 0x45 prints as "0x045".
    Line(QStringLiteral("Device ID   : 0x%1").arg(id, 3, 16, QLatin1Char('0')));
    Line(QStringLiteral("Device name : ") + name);
    if (kib)
        Line(QStringLiteral("Flash size  : ") + FlashSizeText(kib));
    Line(QStringLiteral("Device type : MCU"));
    Line();
}

void Printer::BarStart(const QString& heading) {
    Line(heading);
    mSink(QByteArray(kBarCells, kCellTodo) + " 0%");
    mBarStarted = true;
    mCellsDone = 0;
}

void Printer::BarProgress(double percent) {
    if (!mBarStarted)
        BarStart();
    // A tool's numbers too large for a double give inf/inf: not a percentage at all.
    if (std::isnan(percent))
        return;
    percent = std::clamp(percent, 0.0, 100.0);
    // At 37.5% this gives floor(37.5*50/100) = 18 cells. If 18 are already drawn, nothing is
    // written.
    const int cells = static_cast<int>(std::floor(percent * kBarCells / 100.0));
    if (cells <= mCellsDone)
        return;
    // Only the full bar shows "100". At 99.9%, 49 cells show 99.
    const int shown = cells == kBarCells ? 100 : static_cast<int>(std::floor(percent));
    mSink(QByteArray(cells - mCellsDone, kCellDone) + ' ' + QByteArray::number(shown) + '%');
    mCellsDone = cells;
}

void Printer::BarFinish() {
    BarProgress(100.0);
}

} // namespace openprog

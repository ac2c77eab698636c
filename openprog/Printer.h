#pragma once
// The open programmer's own output, in the kinds of lines the vendor's programmer prints and
// the program's log reads: plain lines, "Error: ..." lines, the chip's lines, and the text
// progress bar in the Windows console bytes (0xB1 for the cells still to do, 0xDB for the
// cells done, each run of done cells followed by a space and the percentage reached).

#include <QByteArray>
#include <QString>

#include <functional>

namespace openprog {

class Printer {
public:
    // Receives every line without its line break.
    using Sink = std::function<void(const QByteArray& line)>;
    explicit Printer(Sink sink) : mSink(std::move(sink)) {}

    void Line(const QString& text = {});
    // "Error: " and the text; a text that already begins with "Error" is written as it is.
    void Error(const QString& text);
    bool SawError() const { return mSawError; }

    // The chip's lines: "Device ID", "Device name" (from the ID table, else `fallbackName`,
    // else the ID itself) and "Flash size" when kib is not 0, then "Device type".
    void DeviceLines(unsigned id, const QString& fallbackName, unsigned kib);

    // The heading ("Download in Progress:", "Read progress:") and the bar of 50 cells still to
    // do with " 0%".
    void BarStart(const QString& heading = QStringLiteral("Download in Progress:"));
    bool BarStarted() const { return mBarStarted; }
    // Draws the cells reached at `percent` (a new run only when a cell was reached).
    void BarProgress(double percent);
    // The rest of the cells, with "100%".
    void BarFinish();

    static constexpr int kBarCells = 50;

private:
    Sink mSink;
    bool mSawError = false;
    bool mBarStarted = false;
    int mCellsDone = 0;
};

} // namespace openprog

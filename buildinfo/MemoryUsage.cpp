#include "MemoryUsage.h"

#include "BuildInfo.h"
#include "OrvTools.h"
#include "ProcessRunner.h"
#include "ToolLines.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tw {

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1048576;

// Above this no image can be (a terabyte). Keeping sizes below it keeps the sums and the
// fixed-point percentage (a hundredfold, then a hundredfold again for two decimals) far
// inside 64 bits.
constexpr qint64 kLargestSize = 1'000'000'000'000;

bool IsSize(qint64 bytes) {
    return bytes >= 0 && bytes <= kLargestSize;
}

// Cuts the next space-separated field off `text` and reads it as a size in bytes; -1 when it
// is not a whole number or cannot be a size (negative, or beyond any image).
qint64 NextNumber(QString& text) {
    bool ok = false;
    const qint64 value = TrimBlank(CutAtFirst(text, QStringLiteral(" "))).toLongLong(&ok, 10);
    return ok && IsSize(value) ? value : -1;
}

// The sum of two sizes; unknown (-1) when either is, or when the sum cannot be a size.
qint64 SumOf(qint64 a, qint64 b) {
    return IsSize(a) && IsSize(b) && IsSize(a + b) ? a + b : -1;
}

qint64 SectionSize(const QString& line) {
    QString text = TrimBlank(line);
    CutAtFirst(text, QStringLiteral(" ")); // section name
    return NextNumber(text);
}

// The name of a section line: its first field, lower-cased.
QString SectionName(const QString& line) {
    QString text = TrimBlank(line);
    return TrimBlank(CutAtFirst(text, QStringLiteral(" "))).toLower();
}

// value / divisor with `decimals` decimals, halves rounded away from zero, no grouping,
// `point` as decimal separator ("###0.00" and "###0" formats).
QString FormatFixed(qint64 value, qint64 divisor, int decimals, const QString& point) {
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const qint64 scaled = value * scale;
    qint64 quotient = scaled / divisor;
    const qint64 remainder = scaled % divisor;
    if (2 * (remainder < 0 ? -remainder : remainder) >= divisor)
        quotient += scaled < 0 ? -1 : 1;
    const bool negative = quotient < 0;
    const qint64 magnitude = negative ? -quotient : quotient;
    QString text = QString::number(magnitude / scale);
    if (decimals > 0)
        text += point + QString::number(magnitude % scale).rightJustified(decimals, u'0');
    return negative ? u'-' + text : text;
}

QString AmountText(qint64 bytes, bool megabytesAllowed, const QString& point) {
    if (!IsSize(bytes))
        return kUnknownSize;
    if (megabytesAllowed && bytes >= MiB)
        return FormatFixed(bytes, MiB, 2, point) + QStringLiteral(" MB");
    return FormatFixed(bytes, KiB, 2, point) + QStringLiteral(" KB");
}

struct Share {
    QString text;
    int bar = 0;
};

// "##0.00 %" of used in length, and the bar value; "-- %" and 0 without a length or without
// a size.
Share ShareOf(qint64 used, qint32 length, const QString& point) {
    if (length <= 0 || !IsSize(used))
        return {QStringLiteral("-- %"), 0};
    const qint64 hundredfold = used * 100;
    const double percent = double(hundredfold) / double(length);
    const double bar = std::clamp(std::nearbyint(percent), 0.0, 100.0);
    return {FormatFixed(hundredfold, length, 2, point) + QStringLiteral(" %"), int(bar)};
}

} // namespace

void ReadBerkeleySizes(const QString& chunk, MemoryUsage& usage) {
    const QStringList lines = SplitToolLines(chunk);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString lower = lines[i].toLower();
        if (!lower.contains(u"text") || !lower.contains(u"data") || !lower.contains(u"bss"))
            continue;
        if (i + 1 >= lines.size())
            return;
        QString fields = TrimBlank(lines[i + 1]);
        const qint64 text = NextNumber(fields);
        const qint64 data = NextNumber(fields);
        const qint64 bss = NextNumber(fields);
        usage.FlashUsed = SumOf(text, data);
        usage.RamUsed = SumOf(data, bss);
        return;
    }
}

void ReadSysvSizes(const QString& output, MemoryUsage& usage) {
    std::optional<qint64> data, bss, heap;
    for (const QString& line : SplitToolLines(output)) {
        const QString name = SectionName(line);
        if (!data && name == u".data")
            data = SectionSize(line);
        else if (!bss && name == u".bss")
            bss = SectionSize(line);
        else if (!heap && name.startsWith(u"._user_heap"))
            heap = SectionSize(line);
    }
    if (!data)
        return;
    usage.RamUsed = SumOf(SumOf(*data, bss.value_or(0)), heap.value_or(0));
}

bool AccountMemoryUsage(IProcessRunner& runner, const QString& tool, const QString& firmwareFile,
                        MemoryUsage& usage) {
    // Run in its own folder (links resolved: its libraries are beside it), as the programmer is.
    const QString canonical = QFileInfo(tool).canonicalFilePath();
    const QString toolFolder = QFileInfo(canonical.isEmpty() ? tool : canonical).path();
    const RunResult berkeley = runner.Run(
        tool, {QStringLiteral("--format=berkeley"), firmwareFile}, toolFolder,
        [&usage](const QString& chunk) { ReadBerkeleySizes(chunk, usage); }, RunLimits{});
    if (berkeley.end == RunResult::End::NotStarted) {
        usage = MemoryUsage{-1, -1}; // nothing measured this image
        return false;
    }
    // The sections wanted stand anywhere in the listing, which may come in several chunks.
    QString sysv;
    runner.RunCaptured(tool, {QStringLiteral("--format=sysv"), firmwareFile}, toolFolder,
                       [&sysv](const QString& chunk) { sysv += chunk; });
    ReadSysvSizes(sysv, usage);
    return true;
}

MemoryDisplay FormatMemoryUsage(const MemoryUsage& usage, qint32 flashLength, qint32 ramLength,
                                const QLocale& locale) {
    const QString point = locale.decimalPoint();
    const Share flash = ShareOf(usage.FlashUsed, flashLength, point);
    const Share ram = ShareOf(usage.RamUsed, ramLength, point);
    MemoryDisplay display;
    display.FlashUsedText =
        flash.text + QStringLiteral(" / ") + AmountText(usage.FlashUsed, true, point);
    display.RamUsedText =
        ram.text + QStringLiteral(" / ") + AmountText(usage.RamUsed, false, point);
    display.FlashText = FlashSizeText(flashLength);
    display.RamText = RamSizeText(ramLength);
    display.FlashBar = flash.bar;
    display.RamBar = ram.bar;
    return display;
}

QString FlashSizeText(qint32 flashLength) {
    if (flashLength <= 0)
        return kUnknownSize;
    if (flashLength >= MiB)
        return FormatFixed(flashLength, MiB, 0, QString()) + QStringLiteral(" MB");
    return RamSizeText(flashLength);
}

QString RamSizeText(qint32 ramLength) {
    if (ramLength <= 0)
        return kUnknownSize;
    return FormatFixed(ramLength, KiB, 0, QString()) + QStringLiteral(" KB");
}

} // namespace tw

// The open programmer's readers of stm32flash, st-info and st-flash output, which decide
// whether a write went through and how large the chip's flash is (every image is checked
// against it before anything is erased). Checked besides "no crash":
// - the lines written and what the reader learnt (flash size, chip, started, found) do not
//   depend on where the reads fall: the output in one piece, cut into the input's reads and
//   read one byte at a time give the same;
// - every error line is in the tool's own words (a piece of one of its lines) or one of the
//   reader's own fixed texts; a failed run always ends with an error line; a probe query
//   ends with the chip's lines or an error line;
// - the flash size stm32flash gives is the one its "- Flash" line says (a plain reading of
//   the line, for lines in ASCII);
// - the bar never draws more than its cells, and its percentages only grow;
// - the lines written and the blocks allocated stay within a multiple of the output's size.
//
// Input: one byte of flags (bits 0-1: stm32flash, stm32flash without the chip's lines,
// st-info, st-flash; bit 2: verify; bit 3: st-info looks for a probe by serial number;
// bits 4-5: a single block, or the first, middle or last of three blocks of a download), one
// byte of exit code (signed), one byte N, N read lengths (a byte each, 0 standing for 256;
// used in turn), then the tool's output.
#include "AllocationMeter.h"
#include "FuzzInput.h"
#include "Printer.h"
#include "ToolReaders.h"

#include <QRegularExpression>

#include <memory>

namespace {

using tw::fuzz::Fail;

const QString kWantedSerial = QStringLiteral("066DFF485550755187121723");

struct Setup {
    int reader = 0;
    bool verify = false;
    bool bySerial = false;
    int blockCase = 0;
    int exitCode = 0;
    QString tool;
};

struct Result {
    QList<QByteArray> lines;
    bool sawError = false;
    unsigned flashKiB = 0;
    unsigned chipId = 0;
    bool started = false;
    bool found = false;
    quint64 flashBytes = 0;
    qint64 outputBytes = 0;

    bool operator==(const Result&) const = default;
};

openprog::DownloadInfo Download(int blockCase) {
    openprog::DownloadInfo d{QStringLiteral("F407Blink.hex"), 1234, QStringLiteral("0x08000000")};
    if (blockCase > 0) {
        static constexpr double kBefore[] = {0, 0, 30, 70};
        static constexpr double kShare[] = {100, 30, 40, 30};
        d.block = blockCase - 1;
        d.blocks = 3;
        d.percentBefore = kBefore[blockCase];
        d.percentShare = kShare[blockCase];
    }
    return d;
}

Result Read(const Setup& s, const QByteArray& output, const QList<int>& reads) {
    Result r;
    openprog::Printer out([&r](const QByteArray& line) {
        r.outputBytes += line.size() + 1;
        // The download's time is the only line that depends on the clock.
        r.lines << (line.startsWith("Time elapsed during download operation: ")
                        ? QByteArray("Time elapsed")
                        : line);
    });
    std::unique_ptr<openprog::LineReader> reader;
    openprog::Stm32flashReader* stm32flash = nullptr;
    openprog::StInfoReader* stInfo = nullptr;
    if (s.reader <= 1) {
        auto r1 = std::make_unique<openprog::Stm32flashReader>(out, QStringLiteral("/dev/ttyUSB0"),
                                                               QStringLiteral("115200"), true,
                                                               Download(s.blockCase), s.verify);
        r1->ShowChip(s.reader == 0);
        stm32flash = r1.get();
        reader = std::move(r1);
    } else if (s.reader == 2) {
        auto r2 =
            std::make_unique<openprog::StInfoReader>(out, s.bySerial ? kWantedSerial : QString());
        stInfo = r2.get();
        reader = std::move(r2);
    } else {
        reader = std::make_unique<openprog::StFlashReader>(out, Download(s.blockCase), s.verify);
    }
    qsizetype at = 0;
    for (qsizetype i = 0; at < output.size(); ++i) {
        const int length = reads.isEmpty() ? int(output.size()) : reads[i % reads.size()];
        reader->Feed(
            QByteArrayView(output).sliced(at, qMin<qsizetype>(length, output.size() - at)));
        at += length;
    }
    reader->Finish(s.exitCode, s.tool);
    r.sawError = out.SawError();
    if (stm32flash) {
        r.flashKiB = stm32flash->FlashKiB();
        r.chipId = stm32flash->ChipId();
        r.started = stm32flash->Started();
    }
    if (stInfo) {
        r.found = stInfo->Found();
        r.flashBytes = stInfo->FlashBytes();
        r.chipId = stInfo->ChipId();
    }
    return r;
}

void Compare(const Result& whole, const Result& cut, const char* how) {
    if (cut == whole)
        return;
    for (qsizetype i = 0; i < qMax(cut.lines.size(), whole.lines.size()); ++i)
        if (cut.lines.value(i) != whole.lines.value(i))
            Fail(how, QStringLiteral("differs at line %1: \"%2\" / \"%3\"")
                          .arg(i)
                          .arg(QString::fromUtf8(cut.lines.value(i)),
                               QString::fromUtf8(whole.lines.value(i))));
    Fail(how, QStringLiteral("learnt otherwise than from the output in one piece"));
}

// The output's lines as the readers see them: split at CR and LF, made text, trimmed.
QStringList ToolLines(const QByteArray& output) {
    QByteArray unified = output;
    unified.replace('\r', '\n');
    QStringList lines;
    for (const QByteArray& line : unified.split('\n'))
        lines << QString::fromLocal8Bit(line.trimmed()).trimmed();
    return lines;
}

void CheckErrors(const Setup& s, const QByteArray& output, const Result& r) {
    const QStringList words = ToolLines(output);
    const QStringList fixed = {
        openprog::ProbePermissionText(),
        QStringLiteral("Error: No debug probe detected."),
        QStringLiteral("Error: No debug probe detected with serial number ") + kWantedSerial,
        QStringLiteral("Error: No STM32 target found!"),
        QStringLiteral("Error: %1 ended with exit code %2").arg(s.tool).arg(s.exitCode),
        QStringLiteral("Error: %1 could not be run").arg(s.tool)};
    bool any = false;
    for (const QByteArray& bytes : r.lines) {
        const QString line = QString::fromUtf8(bytes);
        if (!line.startsWith(QLatin1String("Error"), Qt::CaseInsensitive))
            continue;
        any = true;
        if (fixed.contains(line))
            continue;
        const QString text = line.startsWith(QLatin1String("Error: ")) ? line.mid(7) : line;
        const auto inWords = [&words](const QString& t) {
            return std::any_of(words.cbegin(), words.cend(),
                               [&t](const QString& w) { return w.contains(t); });
        };
        if (!inWords(text) && !inWords(line))
            Fail("an error line not in the tool's words:", line);
    }
    if (any != r.sawError)
        Fail("error lines and the error verdict disagree");
    if (s.exitCode != 0 && !any)
        Fail("a failed run without an error line");
    if (s.reader == 2 && !r.found && !any)
        Fail("a probe query found nothing and said nothing");
    if (r.found && !r.lines.contains("Device type : MCU"))
        Fail("a probe query found a chip without the chip's lines");
}

// The bar: done cells since its last start add up to at most 50, each group's percentage
// at least the one before and at most 100.
void CheckBar(const Result& r) {
    int cells = -1, percent = 0;
    for (const QByteArray& line : r.lines) {
        if (line == QByteArray(openprog::Printer::kBarCells, '\xB1') + " 0%") {
            cells = 0;
            percent = 0;
            continue;
        }
        qsizetype n = 0;
        while (n < line.size() && line[n] == '\xDB')
            ++n;
        if (n == 0)
            continue;
        if (cells < 0)
            Fail("bar cells before the bar");
        cells += int(n);
        bool ok = false;
        const int shown = line.mid(n + 1).chopped(1).toInt(&ok);
        if (!ok || line[n] != ' ' || !line.endsWith('%'))
            Fail("a bar group without its percentage:", QString::fromLatin1(line));
        if (cells > openprog::Printer::kBarCells || shown < percent || shown > 100)
            Fail("the bar went past its end or back:",
                 QStringLiteral("%1 cells, %2% after %3%").arg(cells).arg(shown).arg(percent));
        percent = shown;
    }
}

// stm32flash's flash size read plainly: the last "- Flash : ... <digits>KiB" line's first
// number followed by "KiB" (blanks allowed before it), 0 when it does not fit 32 bits.
// Nothing is said about output with other characters than ASCII in such a line.
std::optional<unsigned> ReferenceFlashKiB(const QByteArray& output) {
    // Progress lines redrawn in place share their line with what follows them.
    static const QRegularExpression flash(QStringLiteral(
        "^([ \\t\\v\\f]*Wrote (and verified )?address 0x[0-9a-fA-F]+ \\([0-9.]+%\\))*"
        "[ \\t\\v\\f]*- Flash[ \\t\\v\\f]*:.*?([0-9]+)[ \\t\\v\\f]*KiB"));
    unsigned kib = 0;
    QByteArray unified = output;
    unified.replace('\r', '\n');
    for (const QByteArray& line : unified.split('\n')) {
        if (!line.contains("- Flash"))
            continue;
        for (char c : line)
            if (quint8(c) >= 0x80 || c == 0)
                return std::nullopt;
        const auto m = flash.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const unsigned v = m.captured(3).toUInt(&ok);
        kib = ok ? v : 0;
    }
    return kib;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    Setup s;
    s.reader = data[0] & 3;
    s.verify = data[0] & 4;
    s.bySerial = data[0] & 8;
    s.blockCase = (data[0] >> 4) & 3;
    s.exitCode = int8_t(data[1]);
    s.tool = s.reader <= 1   ? QStringLiteral("stm32flash")
             : s.reader == 2 ? QStringLiteral("st-info")
                             : QStringLiteral("st-flash");
    const size_t count = data[2];
    if (size < 3 + count)
        return 0;
    QList<int> reads;
    for (size_t i = 0; i < count; ++i)
        reads << (data[3 + i] == 0 ? 256 : data[3 + i]);
    const QByteArray output(reinterpret_cast<const char*>(data + 3 + count),
                            qsizetype(size - 3 - count));

    Result whole;
    {
        const tw::fuzz::AllocationMeter meter;
        whole = Read(s, output, {});
        tw::fuzz::CheckAllocations(meter.Read(), size_t(output.size()), 1024, 1024 * 1024,
                                   "reading the output");
    }
    if (whole.outputBytes > 64 * output.size() + 4096)
        Fail("more lines written than the output can account for");
    Compare(whole, Read(s, output, reads), "cut into the input's reads:");
    Compare(whole, Read(s, output, {1}), "read one byte at a time:");
    CheckErrors(s, output, whole);
    CheckBar(whole);
    if (s.reader <= 1)
        if (const auto kib = ReferenceFlashKiB(output); kib && *kib != whole.flashKiB)
            Fail("stm32flash's flash size misread:",
                 QStringLiteral("%1 KiB, the line says %2").arg(whole.flashKiB).arg(*kib));
    return 0;
}

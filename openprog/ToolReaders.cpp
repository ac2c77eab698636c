#include "ToolReaders.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

namespace openprog {

namespace {

// libusb's words for a device node the user may not open: its error name, its own log
// ("libusb couldn't open USB device /dev/bus/usb/001/005, errno=13", "libusb requires write
// access to USB device nodes") and the system's text for EACCES.
bool IsPermissionProblem(const QString& line) {
    return line.contains(QLatin1String("LIBUSB_ERROR_ACCESS")) ||
           line.contains(QLatin1String("errno=13")) ||
           line.contains(QLatin1String("requires write access")) ||
           line.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive);
}

// "Version      : 0x31" -> "0x31": the text after the first ":", trimmed.
QString ValueOf(const QString& line) {
    return line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
}

void DownloadHeader(Printer& out, const DownloadInfo& d) {
    if (!d.FirstBlock())
        return;
    out.Line();
    out.Line();
    out.Line(QStringLiteral("Memory Programming ..."));
    out.Line(QStringLiteral("Opening and parsing file: ") + d.fileName);
    out.Line(QStringLiteral("  File          : ") + d.fileName);
    out.Line(QStringLiteral("  Size          : %1 Bytes").arg(d.size));
    out.Line(QStringLiteral("  Address       : ") + d.address);
    out.Line();
    out.Line();
}

// The bar at `percent` of the tool's run of this block.
void BlockProgress(Printer& out, const DownloadInfo& d, double percent) {
    out.BarProgress(d.percentBefore + std::clamp(percent, 0.0, 100.0) * d.percentShare / 100.0);
}

// "Erasing memory corresponding to segment N:", N the block.
void ErasingLine(Printer& out, const DownloadInfo& d) {
    out.Line(QStringLiteral("Erasing memory corresponding to segment %1:").arg(d.block));
}

void DownloadEnd(Printer& out, const DownloadInfo& d, const QElapsedTimer& own, bool verify) {
    if (!d.LastBlock()) {
        BlockProgress(out, d, 100.0);
        return;
    }
    const QElapsedTimer& timer = d.started.isValid() ? d.started : own;
    out.BarFinish();
    out.Line();
    out.Line(QStringLiteral("File download complete"));
    out.Line(QStringLiteral("Time elapsed during download operation: ") +
             ElapsedText(timer.isValid() ? timer.elapsed() : 0));
    if (verify) {
        out.Line();
        out.Line();
        out.Line(QStringLiteral("Verifying ..."));
        out.Line();
        out.Line();
        out.Line(QStringLiteral("Download verified successfully"));
    }
    out.Line();
}

} // namespace

QString ReadProtectedText() {
    // The vendor's tool over a UART bootloader that refuses to read (STM32CubeProgrammer
    // 2.19.0, as a user's transcript on the ST community shows it).
    return QStringLiteral("Warning: Device is under Read Out Protection");
}

void UploadHeader(Printer& out, qint64 size, quint32 address) {
    out.Line();
    out.Line(QStringLiteral("UPLOADING ..."));
    out.Line(QStringLiteral("  Size          : %1 Bytes").arg(size));
    out.Line(QStringLiteral("  Address       : 0x%1").arg(address, 0, 16));
    out.Line();
    out.BarStart(QStringLiteral("Read progress:"));
}

void UploadEnd(Printer& out, qint64 elapsedMs) {
    out.BarFinish();
    out.Line();
    out.Line(QStringLiteral("Data read successfully"));
    out.Line(QStringLiteral("Time elapsed during the read operation is: ") +
             ElapsedText(elapsedMs));
    out.Line();
}

void StartLines(Printer& out, const QString& address) {
    out.Line();
    out.Line(QStringLiteral("RUNNING Program ..."));
    out.Line(QStringLiteral("  Address:      : ") + address);
    out.Line(QStringLiteral("Start operation achieved successfully"));
}

QString ProbePermissionText() {
    return QStringLiteral(
        "Error: no permission to open the ST-Link probe in /dev/bus/usb: install the udev rule "
        "49-stlink-tarnwick.rules (resources/linux) into /etc/udev/rules.d/, run \"sudo udevadm "
        "control --reload-rules && sudo udevadm trigger\" and plug the probe in again");
}

QString ElapsedText(qint64 ms) {
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

void LineReader::Feed(QByteArrayView chunk) {
    if (chunk.isEmpty()) // no data pointer to search
        return;
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    // The next CR and LF, each found once (memchr) and used until passed.
    const auto next = [end](const char* from, char c) {
        const void* at = std::memchr(from, c, size_t(end - from));
        return at ? static_cast<const char*>(at) : end;
    };
    const char* cr = next(p, '\r');
    const char* lf = next(p, '\n');
    while (p < end) {
        if (cr < p)
            cr = next(p, '\r');
        if (lf < p)
            lf = next(p, '\n');
        const char* const eol = std::min(cr, lf);
        if (eol == end) {
            mPending.append(p, end - p);
            return;
        }
        if (mPending.isEmpty()) {
            if (eol > p)
                HandleBytes(QByteArrayView(p, eol));
        } else {
            mPending.append(p, eol - p);
            HandleBytes(mPending);
            mPending.clear();
        }
        p = eol + 1;
    }
}

void LineReader::HandleBytes(QByteArrayView line) {
    line = line.trimmed(); // the blank rest after a progress line is common: no text made
    if (line.isEmpty())
        return;
    const QString text = QString::fromLocal8Bit(line).trimmed();
    if (!text.isEmpty())
        HandleLine(text);
}

void LineReader::Finish(int exitCode, const QString& toolName) {
    const QByteArray rest = std::exchange(mPending, QByteArray());
    if (!rest.isEmpty())
        HandleBytes(rest);
    Ended();
    if (exitCode != 0 && !mOut.SawError())
        mOut.Error(exitCode < 0
                       ? toolName + QStringLiteral(" could not be run")
                       : QStringLiteral("%1 ended with exit code %2").arg(toolName).arg(exitCode));
}

Stm32flashReader::Stm32flashReader(Printer& out, const QString& port, const QString& baud,
                                   bool parity, const DownloadInfo& download, bool verify)
    : LineReader(out), mPort(port), mBaud(baud), mParity(parity), mDownload(download),
      mVerify(verify) {
    mTimer.start();
}

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The number in "[0-9.]+": 0 when it is not one (two dots, a dot alone). Digits and a
// fraction of stm32flash's length are read as an integer divided by a power of ten (one
// rounding, as a full conversion gives); anything longer goes through from_chars.
double PercentValue(const char* begin, const char* end) {
    quint64 digits = 0;
    int count = 0, decimals = -1;
    for (const char* p = begin; p < end; ++p) {
        if (*p == '.') {
            if (decimals >= 0)
                return 0.0;
            decimals = 0;
            continue;
        }
        digits = digits * 10 + quint64(*p - '0');
        ++count;
        if (decimals >= 0)
            ++decimals;
    }
    if (count == 0)
        return 0.0;
    if (count <= 15) {
        static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        return double(digits) / kPowers[qMax(decimals, 0)];
    }
    double value = 0;
    const auto [parsedTo, error] = std::from_chars(begin, end, value);
    return error == std::errc() && parsedTo == end ? value : 0.0;
}

// "Wrote [and verified ]address 0x<hex> (<percent>%)" or "Read address ..." at the start of `line`
// (blanks before it skipped): the percentage (0 when it is not a number) and where the rest of the
// line begins. False for any other line.
bool ProgressLine(QByteArrayView line, double* percent, qsizetype* restAt) {
    const char* p = line.data();
    const char* const end = p + line.size();
    while (p < end && IsBlank(*p))
        ++p;
    const auto take = [&p, end](std::string_view word) {
        if (end - p < qsizetype(word.size()) || std::memcmp(p, word.data(), word.size()) != 0)
            return false;
        p += word.size();
        return true;
    };
    if (!take("Wrote ") && !take("Read "))
        return false;
    take("and verified ");
    if (!take("address 0x") || p == end || !IsHexDigit(*p))
        return false;
    while (p < end && IsHexDigit(*p))
        ++p;
    if (!take(" ("))
        return false;
    const char* const number = p;
    while (p < end && ((*p >= '0' && *p <= '9') || *p == '.'))
        ++p;
    const char* const numberEnd = p;
    if (numberEnd == number || !take("%)"))
        return false;
    *percent = PercentValue(number, numberEnd);
    *restAt = p - line.data();
    return true;
}

} // namespace

void Stm32flashReader::HandleBytes(QByteArrayView line) {
    double percent = 0;
    qsizetype restAt = 0;
    if (!ProgressLine(line, &percent, &restAt)) {
        LineReader::HandleBytes(line);
        return;
    }
    if (mRun == Stm32flashRun::Read)
        mOut.BarProgress(percent);
    else if (mRun == Stm32flashRun::Write)
        BlockProgress(mOut, mDownload, percent);
    // The progress is redrawn without a line break, so what comes next (the end, or a
    // failure on standard error) shares its line.
    if (restAt < line.size())
        HandleBytes(line.sliced(restAt));
}

namespace {

// The line's words read by hand: each run of stm32flash reads a few dozen lines, and compiling
// regular expressions for them would cost more than the whole reading.

qsizetype SkipSpace(QStringView s, qsizetype at) {
    while (at < s.size() && s[at].isSpace())
        ++at;
    return at;
}

bool IsHex(QChar c) {
    return c.unicode() < 0x80 && IsHexDigit(char(c.unicode()));
}

qsizetype SkipHex(QStringView s, qsizetype at) {
    while (at < s.size() && IsHex(s[at]))
        ++at;
    return at;
}

// "Device ID    : 0x0413 (STM32F40xxx/41xxx)": the ID's hex digits.
QStringView DeviceIdHex(QStringView line) {
    const QStringView key = u"Device ID";
    if (!line.startsWith(key))
        return {};
    qsizetype at = SkipSpace(line, key.size());
    if (at >= line.size() || line[at] != u':')
        return {};
    at = SkipSpace(line, at + 1);
    if (!line.sliced(at).startsWith(u"0x"))
        return {};
    const qsizetype end = SkipHex(line, at + 2);
    return line.sliced(at + 2, end - at - 2);
}

// "- Flash      : Up to 1024KiB (size first sector: 1x16384)": the first number before
// "KiB".
QStringView FlashKiBDigits(QStringView line) {
    const QStringView key = u"- Flash";
    if (!line.startsWith(key))
        return {};
    const qsizetype colon = SkipSpace(line, key.size());
    if (colon >= line.size() || line[colon] != u':')
        return {};
    for (qsizetype k = line.indexOf(u"KiB", colon); k >= 0; k = line.indexOf(u"KiB", k + 1)) {
        qsizetype end = k;
        while (end > colon + 1 && line[end - 1].isSpace())
            --end;
        qsizetype begin = end;
        while (begin > colon + 1 && line[begin - 1] >= u'0' && line[begin - 1] <= u'9')
            --begin;
        if (begin < end)
            return line.sliced(begin, end - begin);
    }
    return {};
}

// "Starting execution at address 0x08000000... done.": the address.
QStringView StartAddress(QStringView line) {
    const QStringView key = u"Starting execution at address 0x";
    if (!line.startsWith(key))
        return {};
    const qsizetype end = SkipHex(line, key.size());
    if (end == key.size() || line.sliced(end) != u"... done.")
        return {};
    return line.sliced(key.size() - 2, end - key.size() + 2);
}

} // namespace

void Stm32flashReader::HandleLine(const QString& line) {

    if (line.startsWith(QLatin1String("stm32flash ")) || line.startsWith(QLatin1String("http")) ||
        line.startsWith(QLatin1String("Location")) || line.startsWith(QLatin1String("Option ")) ||
        line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("Using Parser")) ||
        line.startsWith(QLatin1String("Size "))) {
        if (const QStringView kib = FlashKiBDigits(line); !kib.isEmpty()) {
            mFlashKiB = kib.toUInt();
            if (mShowChip)
                mOut.DeviceLines(mId, QString(), mFlashKiB);
        }
        return;
    }
    if (line.startsWith(QLatin1String("Interface "))) {
        if (!mShowChip)
            return;
        mOut.Line(QStringLiteral("Serial Port %1 is successfully opened.").arg(mPort));
        mOut.Line(QStringLiteral("Port configuration: parity = %1, baudrate = %2, data-bit = 8, "
                                 "stop-bit = 1.0, flow-control = off")
                      .arg(mParity ? QStringLiteral("even") : QStringLiteral("none"), mBaud));
        return;
    }
    if (line.startsWith(QLatin1String("Version"))) {
        mVersion = ValueOf(line);
        return;
    }
    if (const QStringView id = DeviceIdHex(line); !id.isEmpty()) {
        mId = id.toUInt(nullptr, 16);
        if (!mShowChip)
            return;
        bool ok = false;
        const unsigned v = mVersion.toUInt(&ok, 16);
        mOut.Line(QStringLiteral("Activating device: OK"));
        mOut.Line(QStringLiteral("Chip ID: 0x%1").arg(mId, 3, 16, QLatin1Char('0')));
        if (ok)
            mOut.Line(
                QStringLiteral("BootLoader protocol version: %1.%2").arg(v >> 4).arg(v & 0xF));
        return;
    }
    // (stm32flash may write it after the words of the step it was at, on the same line)
    if (line.contains(QLatin1String("Got NACK from device on command 0x"))) {
        // The bootloader refuses Read Memory, Go, Write Memory, the erases and Write Protect
        // right at the command while the flash is read-protected (AN3155).
        static const QStringList refused{"0x11", "0x21", "0x31", "0x43", "0x44", "0x63"};
        if (refused.contains(line.mid(line.lastIndexOf(QLatin1Char(' ')) + 1)) && !mReadProtected) {
            mReadProtected = true;
            mOut.Line(ReadProtectedText());
        }
        mOut.Error(line);
        return;
    }
    // The caller frames a protection command and the option bytes' read: "Read-Protecting
    // flash", "Read-UnProtecting flash", "Write-unprotecting flash", "Memory read", "Done.".
    if (mRun == Stm32flashRun::Protection &&
        (line == QLatin1String("Done.") || line == QLatin1String("Memory read") ||
         line.endsWith(QLatin1String("rotecting flash"))))
        return;
    if (mRun == Stm32flashRun::Read) {
        if (line == QLatin1String("Memory read")) {
            UploadHeader(mOut, mReadSize, mReadAddress);
            return;
        }
        if (line == QLatin1String("Done.")) {
            UploadEnd(mOut, mTimer.elapsed());
            return;
        }
    }
    if (line == QLatin1String("Write to memory")) {
        DownloadHeader(mOut, mDownload);
        return;
    }
    if (line == QLatin1String("Erasing flash")) // erase only: the caller frames it
        return;
    if (line.startsWith(QLatin1String("Erasing memory"))) {
        ErasingLine(mOut, mDownload);
        return;
    }
    if (line == QLatin1String("Done.")) {
        DownloadEnd(mOut, mDownload, mTimer, mVerify);
        return;
    }
    if (const QStringView address = StartAddress(line); !address.isEmpty()) {
        mStarted = true;
        StartLines(mOut, address.toString());
        return;
    }
    if (line.startsWith(QLatin1String("Warning"))) {
        mOut.Line(line);
        return;
    }
    // Everything else stm32flash says is a failure in its own words: "Failed to read ACK
    // byte", "Got NACK from device on command 0x31", "Failed to set terminal flags", ...
    mOut.Error(line);
}

void StInfoReader::HandleLine(const QString& line) {
    static const QRegularExpression found(QStringLiteral("^Found (\\d+) stlink programmers"));
    if (IsPermissionProblem(line)) {
        if (!mOut.SawError())
            mOut.Error(ProbePermissionText());
        return;
    }
    if (const auto m = found.match(line); m.hasMatch()) {
        mProbes = m.captured(1).toInt();
        return;
    }
    const QString key = line.section(QLatin1Char(':'), 0, 0).trimmed();
    const QString value = ValueOf(line);
    if (key == QLatin1String("version"))
        mList.append(Probe{}); // each probe's lines begin with its version
    if (mList.isEmpty())
        return;
    Probe& probe = mList.last();
    if (key == QLatin1String("version"))
        probe.version = value;
    else if (key == QLatin1String("serial"))
        probe.serial = value;
    else if (key == QLatin1String("flash"))
        probe.flashBytes = value.section(QLatin1Char(' '), 0, 0).toUInt();
    else if (key == QLatin1String("chipid"))
        probe.chipId = value.toUInt(nullptr, 16);
    else if (key == QLatin1String("descr") || key == QLatin1String("dev-type"))
        probe.descr = value;
}

void StInfoReader::Ended() {
    if (mOut.SawError())
        return;
    const Probe* probe = nullptr;
    for (const Probe& p : mList) {
        if (p.serial.isEmpty())
            continue;
        if (mWanted.isEmpty() || p.serial.compare(mWanted, Qt::CaseInsensitive) == 0) {
            probe = &p;
            break;
        }
    }
    if (mProbes <= 0 || probe == nullptr) {
        mOut.Error(mWanted.isEmpty() || mProbes <= 0
                       ? QStringLiteral("No debug probe detected.")
                       : QStringLiteral("No debug probe detected with serial number ") + mWanted);
        return;
    }
    mOut.Line(QStringLiteral("ST-LINK SN  : ") + probe->serial);
    mOut.Line(QStringLiteral("ST-LINK FW  : ") + probe->version);
    if (probe->chipId == 0) {
        mOut.Error(QStringLiteral("No STM32 target found!"));
        return;
    }
    mFound = true;
    mFlashBytes = probe->flashBytes;
    mChipId = probe->chipId;
    mOut.DeviceLines(probe->chipId, probe->descr, probe->flashBytes / 1024);
}

void StFlashReader::HandleLine(const QString& raw) {
    // "2022-09-29T14:32:12 INFO usb.c: text": level and text.
    static const QRegularExpression logged(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\s+(\\w+)\\s+[\\w./-]+:\\s*(.*)$"));
    static const QRegularExpression pages(QStringLiteral("(\\d+)\\s*/\\s*(\\d+)\\s+pages written"));
    QString level;
    QString line = raw;
    if (const auto m = logged.match(raw); m.hasMatch()) {
        level = m.captured(1);
        line = m.captured(2);
    }
    if (IsPermissionProblem(line)) {
        if (!mOut.SawError())
            mOut.Error(ProbePermissionText());
        return;
    }
    if (line.startsWith(QLatin1String("st-flash ")) || level == QLatin1String("DEBUG"))
        return;
    if (const auto m = pages.match(line); m.hasMatch()) {
        const double total = m.captured(2).toDouble();
        if (total > 0)
            BlockProgress(mOut, mDownload, m.captured(1).toDouble() * 100.0 / total);
        return;
    }
    if (line.startsWith(QLatin1String("Attempting to write"))) {
        DownloadHeader(mOut, mDownload);
        return;
    }
    if (line.startsWith(QLatin1String("Finished erasing")) ||
        line.startsWith(QLatin1String("Mass erasing"))) {
        ErasingLine(mOut, mDownload);
        return;
    }
    if (line.contains(QLatin1String("jolly good"))) {
        DownloadEnd(mOut, mDownload, mTimer, mVerify);
        return;
    }
    if (line.startsWith(QLatin1String("Couldn't find any ST-Link"))) {
        mOut.Error(QStringLiteral("No debug probe detected."));
        return;
    }
    if (level == QLatin1String("ERROR") || line.startsWith(QLatin1String("Failed")) ||
        line.contains(QLatin1String("unknown chip id")) ||
        line.contains(QLatin1String("error"), Qt::CaseInsensitive) ||
        line.startsWith(QLatin1String("invalid"))) {
        mOut.Error(line);
        return;
    }
    // The rest (erased pages, loader notes, sizes) is the tool's own chatter.
}

} // namespace openprog

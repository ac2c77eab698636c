#pragma once
// Readers of the driven tools' output. Each takes the tool's output as it arrives (standard
// output and standard error merged, cut anywhere), splits it into lines at CR or LF (the
// tools redraw their progress in place with CR) and writes the open programmer's lines for
// them. Every failure the tool reports becomes an "Error: ..." line in its own words.

#include "Printer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QList>
#include <QString>

namespace openprog {

class LineReader {
public:
    virtual ~LineReader() = default;
    // Takes a block of output as large as the reads gave, looked at a line at a time.
    void Feed(QByteArrayView chunk);
    // The last unterminated line, then the exit code: a tool that failed without saying so
    // still ends in one error line.
    void Finish(int exitCode, const QString& toolName);

protected:
    explicit LineReader(Printer& out) : mOut(out) {}
    // A line as the tool wrote it, without its line break and never empty. By default made
    // text (trimmed; nothing when only blanks are left) for HandleLine; a reader may take its
    // frequent lines here without that.
    virtual void HandleBytes(QByteArrayView line);
    virtual void HandleLine(const QString& line) = 0;
    // After the last line, before the exit code is judged.
    virtual void Ended() {}
    Printer& mOut;

private:
    QByteArray mPending;
};

// What the file lines of a download say.
struct DownloadInfo {
    QString fileName;
    qint64 size = 0;
    QString address; // load address shown, "0x08000000" for images with their own addresses
    // A file written in several blocks (one per group of erase units, each a run of the
    // tool of its own) is still one download in the lines: the file lines come with the
    // first block, the end lines with the last, and the bar runs across all of them, each
    // block taking its share of the bytes.
    int block = 0;
    int blocks = 1;
    double percentBefore = 0; // of the bar, when this block begins
    double percentShare = 100;
    QElapsedTimer started{}; // the first block's start; invalid: the tool's own start
    bool FirstBlock() const { return block == 0; }
    bool LastBlock() const { return block == blocks - 1; }
};

// What one stm32flash run does, for the lines its output becomes.
enum class Stm32flashRun {
    Write,      // the chip query, writes, erases, starts: the download's lines
    Read,       // -r: the upload's lines ("UPLOADING ...", "Read progress:", the bar, ...)
    Protection, // -j, -k, -u: no lines of its own; the caller frames them
};

// The vendor's line for a chip whose bootloader refuses reading, writing and starting because
// its flash is read-protected (level 1).
QString ReadProtectedText();

// stm32flash over the UART bootloader.
class Stm32flashReader : public LineReader {
public:
    Stm32flashReader(Printer& out, const QString& port, const QString& baud, bool parity,
                     const DownloadInfo& download, bool verify);
    bool Started() const { return mStarted; }
    // The port's and the chip's lines are written by the first run of a command only.
    void ShowChip(bool show) { mShowChip = show; }
    // The flash size stm32flash gives for the chip's device ID; 0 when it said none.
    unsigned FlashKiB() const { return mFlashKiB; }
    // The chip's device ID; 0 before stm32flash gave it.
    unsigned ChipId() const { return mId; }
    // A read (with the bytes' size and address as the upload lines show them) or a
    // protection command instead of the default write.
    void SetRun(Stm32flashRun run, qint64 size = 0, quint32 address = 0) {
        mRun = run;
        mReadSize = size;
        mReadAddress = address;
    }
    // The bootloader refused a command as it does for a read-protected flash.
    bool SawReadProtection() const { return mReadProtected; }

protected:
    // The progress lines, one per 256 bytes written, are read here without regular
    // expressions or text conversion.
    void HandleBytes(QByteArrayView line) override;
    void HandleLine(const QString& line) override;

private:
    QString mPort, mBaud;
    bool mParity;
    bool mShowChip = true;
    unsigned mFlashKiB = 0;
    DownloadInfo mDownload;
    bool mVerify;
    QString mVersion;
    unsigned mId = 0;
    bool mStarted = false;
    QElapsedTimer mTimer; // the download's time counts from the tool's start
    Stm32flashRun mRun = Stm32flashRun::Write;
    qint64 mReadSize = 0;
    quint32 mReadAddress = 0;
    bool mReadProtected = false;
};

// st-info --probe: the probe's and the chip's lines. Found() is true when a chip answered.
// st-info lists every probe connected; the one whose serial number is `serial` is used (any
// letter case), the first one when no serial number is given.
class StInfoReader : public LineReader {
public:
    explicit StInfoReader(Printer& out, const QString& serial = {})
        : LineReader(out), mWanted(serial) {}
    bool Found() const { return mFound; }
    // The flash size the chip itself reports; 0 when unknown.
    quint64 FlashBytes() const { return mFlashBytes; }
    // The chip's device ID; 0 when no chip answered.
    unsigned ChipId() const { return mChipId; }

protected:
    void HandleLine(const QString& line) override;
    void Ended() override;

private:
    struct Probe {
        QString version, serial, descr;
        unsigned flashBytes = 0;
        unsigned chipId = 0;
    };
    QString mWanted;
    QList<Probe> mList;
    quint64 mFlashBytes = 0;
    unsigned mChipId = 0;
    int mProbes = -1; // from "Found N stlink programmers"
    bool mFound = false;
};

// st-flash write / erase / reset.
class StFlashReader : public LineReader {
public:
    StFlashReader(Printer& out, const DownloadInfo& download, bool verify)
        : LineReader(out), mDownload(download), mVerify(verify) {
        mTimer.start();
    }

protected:
    void HandleLine(const QString& line) override;

private:
    DownloadInfo mDownload;
    bool mVerify;
    QElapsedTimer mTimer;
};

// The one line for a USB permission failure of the ST-Link: what to install.
QString ProbePermissionText();
// The lines of a started program: "RUNNING Program ...", its address, "Start operation
// achieved successfully".
void StartLines(Printer& out, const QString& address);
// "hh:mm:ss.zzz"
QString ElapsedText(qint64 ms);
// The lines of a memory read as the vendor's tool prints them (its log on the ST community,
// versions 2.15 to 2.22): "UPLOADING ...", the size, the address ("0x8000000"), "Read
// progress:" and the bar's first line; at the end the rest of the bar, "Data read
// successfully" and the time.
void UploadHeader(Printer& out, qint64 size, quint32 address);
void UploadEnd(Printer& out, qint64 elapsedMs);

} // namespace openprog

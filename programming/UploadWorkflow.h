#pragma once
// Writing a firmware image into the chip: the connected-chip check against the project's
// chip, the memory use of an IDE build, the upload itself through the vendor programmer,
// and the result.

#include "BuildInfo.h"
#include "CliContract.h"
#include "CliOutputInterpreter.h"
#include "FirmwareImage.h"
#include "LogSink.h"
#include "MemoryUsage.h"
#include "ProbeActions.h"
#include "ProcessRunner.h"

#include <QString>

#include <optional>

namespace tw {

// The controls' values, read at the start of every run.
struct UploadRequest {
    QString firmwareFile;
    Transport transport = Transport::SWD;
    QString port;
    bool verify = false;
    QString startAddr = HexAddress(kStm32FlashStart);
    bool manualUpload = false;
    // The ST-Link to use when several are connected (its serial number); empty: the one the
    // programmer finds.
    QString probeSerial;
    bool start = true; // start the chip after writing
    // When set, the file's bytes must have this SHA-256 (lower-case hex), or nothing is
    // written: a production run writes only the bytes it was armed with.
    QString expectedSha256;
};

// A firmware file read once and checked: its bytes exactly as read, what they put where, and
// their SHA-256. What comes after the check (the size tool, the programmer) reads a private
// copy of these bytes, never the file again, so a file changed meanwhile cannot reach the chip.
struct CheckedFirmware {
    QByteArray bytes;
    FirmwareImage image;
    QString sha256; // lower-case hex
    // Empty when the file was read and is sound; otherwise what is wrong, with the file's name
    // ("fw.hex: line 7: bad checksum ...").
    QString problem;
};
// The start address as typed: a word-aligned number, not below the flash. Nothing, with the
// reason in `problem` ("wrong start address 0x0800: give a word-aligned address in the
// flash, such as 0x08000000"), otherwise.
std::optional<quint32> StartAddressOf(const QString& text, QString* problem);

// Reads request.firmwareFile and checks it and the start address (a number, word-aligned, not
// below the flash), before any probe or port is asked.
CheckedFirmware ReadCheckedFirmware(const UploadRequest& request);

// What the workflow asks of the window around it.
class IUploadView {
public:
    virtual ~IUploadView() = default;
    // Hourglass on; off again (with the log's caret shown) on every way out of a run.
    virtual void SetBusy(bool busy) = 0;
    // The ST-Link presence check that comes before every run.
    virtual void LookForStLink() = 0;
    // "Auto Close" ticked and no set-up requested at start.
    virtual bool AutoCloseAllowed() const = 0;
    virtual void ArmAutoClose() = 0;
    // The memory panel with its bars and labels, busy indicator on.
    virtual void ShowMemoryUsage(const MemoryDisplay& display) = 0;
    // After the upload run: manual controls back (manual runs), ZIP and folder buttons,
    // busy indicator off, and the success or failure picture.
    virtual void ShowUploadResult(bool succeeded, bool manualUpload) = 0;
    virtual void ScrollLogToEnd() = 0;
};

class UploadWorkflow {
public:
    // BadInput: the file or the start address is wrong, or changed; nothing was written.
    enum class Outcome {
        NotStarted,
        AlreadyRunning,
        NoChip,
        Mismatch,
        Uploaded,
        UploadFailed,
        BadInput
    };

    UploadWorkflow(ILogSink& log, IProcessRunner& runner, IUploadView& view)
        : mLog(log), mRunner(runner), mView(view), mInterpreter(log) {}

    // One run, through a programmer front of its own over `tools`. The window stays alive
    // while the tools run, so a second call can arrive during a run: it only notes that an
    // upload is running.
    Outcome FirmwareUpload(const UploadRequest& request, const ToolsInUse& tools,
                           const QString& projectName, const BuildInfo& build, ConnectedChip& chip,
                           MemoryUsage& usage);

    bool Running() const { return mRunning; }
    // The one grey line that answers a request made while a run is in progress.
    void NoteAlreadyRunning();
    CliOutputInterpreter& Interpreter() { return mInterpreter; }
    // The time the connected-chip query may take (kQueryTimeoutMs unless a test shortens it).
    void SetQueryTimeoutMs(int ms) { mQueryTimeoutMs = ms; }

private:
    Outcome Run(const UploadRequest& request, const CheckedFirmware& firmware,
                const QString& firmwareCopy, const ProgrammerFront& front,
                const QString& projectName, const BuildInfo& build, ConnectedChip& chip,
                MemoryUsage& usage);
    // A run that ends on bad input: the reason, then the end of a failed run.
    Outcome Refuse(const QString& problem, bool manualUpload);
    void WriteMismatch(const QStringList& toolOutput, const QString& projectName);
    // The end of a run that reached the programmer: verdict, pictures, auto close.
    Outcome Finish(bool succeeded, bool manualUpload);

    ILogSink& mLog;
    IProcessRunner& mRunner;
    IUploadView& mView;
    CliOutputInterpreter mInterpreter; // keeps the bar's state for the program's life
    bool mRunning = false;
    int mQueryTimeoutMs = kQueryTimeoutMs;
};

} // namespace tw

#include "UploadWorkflow.h"

#include "ConnectedMcu.h"
#include "FirmwareImage.h"
#include "LogPalette.h"
#include "ToolLines.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

namespace tw {

namespace {

using LogFace::kConsolas;

bool AnyNameGiven(const QStringList& toolOutput) {
    for (const QString& item : toolOutput)
        if (!IsBlankLine(item))
            return true;
    return false;
}

// Keeps the busy indicator on for exactly the life of a run, whatever way it ends.
class BusyScope {
public:
    BusyScope(IUploadView& view, bool& running) : mView(view), mRunning(running) {
        mRunning = true;
        mView.SetBusy(true);
    }
    ~BusyScope() {
        mView.SetBusy(false);
        mRunning = false;
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    IUploadView& mView;
    bool& mRunning;
};

// "fw.hex: <problem>"
QString FileProblem(const QString& file, const QString& problem) {
    return QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(), problem);
}

// The copy the tools are handed: exactly the checked bytes, under the file's own name (the
// programmer shows it and goes by its extension), in a folder of the run's own that only this
// user can enter; removed when the run ends.
class FirmwareCopy {
public:
    // False, with the reason, when the copy cannot be written.
    bool Write(const QString& fileName, const QByteArray& bytes, QString& error) {
        if (!mDir.isValid()) {
            error = mDir.errorString();
            return false;
        }
        mPath = mDir.filePath(fileName);
        QFile file(mPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.flush()) {
            error = file.errorString();
            return false;
        }
        return true;
    }
    QString Path() const { return mPath; }

private:
    QTemporaryDir mDir{QDir::tempPath() + QStringLiteral("/tarnwick-upload-XXXXXX")};
    QString mPath;
};

} // namespace

std::optional<quint32> StartAddressOf(const QString& text, QString* problem) {
    quint32 start = 0;
    if (ParseAddress(text, start) && start % 4 == 0 && start >= kStm32FlashStart)
        return start;
    if (problem)
        *problem = QStringLiteral("wrong start address %1: give a word-aligned address in the "
                                  "flash, such as %2")
                       .arg(text, HexAddress(kStm32FlashStart));
    return std::nullopt;
}

CheckedFirmware ReadCheckedFirmware(const UploadRequest& request) {
    CheckedFirmware firmware;
    const std::optional<quint32> startAddress =
        StartAddressOf(request.startAddr, &firmware.problem);
    if (!startAddress)
        return firmware;
    const quint32 start = *startAddress;
    // A raw binary goes to the start address over UART and to the flash start over SWD.
    const quint32 binAddress = request.transport == Transport::UART ? start : kStm32FlashStart;
    firmware.image = ReadFirmwareFile(request.firmwareFile, binAddress, &firmware.bytes);
    if (!firmware.image.Ok()) {
        firmware.problem = FileProblem(request.firmwareFile, firmware.image.error);
        return firmware;
    }
    firmware.sha256 = QString::fromLatin1(
        QCryptographicHash::hash(firmware.bytes, QCryptographicHash::Sha256).toHex());
    return firmware;
}

void UploadWorkflow::NoteAlreadyRunning() {
    mInterpreter.WriteNote(
        QStringLiteral("\nan upload is already running, this request is ignored\n"),
        LogFont{kConsolas, 10, false, Palette::clGray});
}

UploadWorkflow::Outcome UploadWorkflow::FirmwareUpload(const UploadRequest& request,
                                                       const ToolsInUse& tools,
                                                       const QString& projectName,
                                                       const BuildInfo& build, ConnectedChip& chip,
                                                       MemoryUsage& usage) {
    if (mRunning) {
        NoteAlreadyRunning();
        return Outcome::AlreadyRunning;
    }
    if (request.transport == Transport::UART && request.port.trimmed().isEmpty()) {
        mLog.WriteLog(
            QStringLiteral(
                "\nno serial port selected for the UART Bootloader, upload not started\n"),
            kConsolas, 10, false, Palette::LightRed);
        return Outcome::NotStarted;
    }
    BusyScope busy(mView, mRunning);
    // The file is read and checked once, before any probe or port is asked; the tools get a
    // copy of exactly the bytes checked.
    const CheckedFirmware firmware = ReadCheckedFirmware(request);
    if (!firmware.problem.isEmpty())
        return Refuse(firmware.problem, request.manualUpload);
    if (!request.expectedSha256.isEmpty() && firmware.sha256 != request.expectedSha256)
        return Refuse(FileProblem(request.firmwareFile,
                                  QStringLiteral("the file has changed since it was checked")),
                      request.manualUpload);
    FirmwareCopy copy;
    QString copyError;
    if (!copy.Write(QFileInfo(request.firmwareFile).fileName(), firmware.bytes, copyError))
        return Refuse(QStringLiteral("the file to write cannot be copied for the programmer: ") +
                          copyError,
                      request.manualUpload);
    const ProgrammerFront front(
        mRunner, tools, ProgrammerLink{request.transport, request.port, request.probeSerial});
    return Run(request, firmware, copy.Path(), front, projectName, build, chip, usage);
}

UploadWorkflow::Outcome UploadWorkflow::Run(const UploadRequest& request,
                                            const CheckedFirmware& firmware,
                                            const QString& firmwareCopy,
                                            const ProgrammerFront& front,
                                            const QString& projectName, const BuildInfo& build,
                                            ConnectedChip& chip, MemoryUsage& usage) {
    mView.LookForStLink();

    // The chip is asked over the transport the upload uses: a UART user has no ST-Link on
    // the chip, and the bootloader on the port names the chip just as well. A programmer that
    // is missing or hangs makes the run a failure (its line is already written).
    front.NoteInUse(mLog);
    if (request.transport == Transport::UART) {
        const QString busy = SerialPortInUse(request.port);
        if (!busy.isEmpty()) {
            mLog.WriteLog(QLatin1Char('\n') + busy + QLatin1Char('\n'), kConsolas, 10, false,
                          Palette::LightRed);
            return Outcome::NoChip;
        }
    }
    const RunResult query = front.Query(chip, mLog, mQueryTimeoutMs);
    if (query.end == RunResult::End::NotStarted || query.end == RunResult::End::TimedOut)
        return Finish(false, request.manualUpload);
    if (!AnyNameGiven(chip.ToolOutput))
        return Outcome::NoChip;

    if (!request.manualUpload) {
        // Without a target (project file missing, empty or not a project) nothing can match.
        const bool targetKnown = !build.TargetMcu.trimmed().isEmpty();
        if (!targetKnown)
            mLog.WriteLog(QStringLiteral("the project file (.cproject) is missing or names no "
                                         "target microcontroller !\n"),
                          kConsolas, 10, false, Palette::LightRed);
        mLog.WriteLog(QStringLiteral("Target MCU    : ") + build.TargetMcu, kConsolas, 12, false,
                      Palette::clAqua);
        mLog.WriteLog(build.TargetMcuSuffix + QLatin1Char('\n'), kConsolas, 12, false,
                      Palette::clGray);
        const bool matches = TargetMatchesConnected(build.TargetMcu, chip.ToolOutput) &&
                             build.TargetFamily.toLower() == chip.ConnectedFamily.toLower();
        mLog.WriteLog(QStringLiteral("Connected MCU : "), kConsolas, 12, false, Palette::clWhite);
        if (!matches) {
            // Nothing was written: a failure, which stays on the screen with its reason.
            WriteMismatch(chip.ToolOutput, projectName);
            mView.ShowUploadResult(false, request.manualUpload);
            mView.ScrollLogToEnd();
            return Outcome::Mismatch;
        }
        for (const QString& name : ListedMatchingItems(build.TargetMcu, chip.ToolOutput))
            mLog.WriteLog(name + QLatin1Char('\n'), kConsolas, 12, false, Palette::clYellow);

        if (!AccountMemoryUsage(mRunner, front.SizeTool(), firmwareCopy, usage))
            mLog.WriteLog(QStringLiteral("the size tool could not be started: ") +
                              front.SizeTool() + QLatin1Char('\n'),
                          kConsolas, 10, false, Palette::LightRed);
        mView.ShowMemoryUsage(
            FormatMemoryUsage(usage, build.FlashLength, build.RamLength, QLocale()));
    }

    // Once the chip gave its flash size: the start address and the image inside it. (The open
    // programmer checks the image again itself.)
    if (chip.FlashBytes > 0) {
        quint32 start = kStm32FlashStart;
        ParseAddress(request.startAddr, start); // checked with the file
        const quint64 flashEnd = quint64(kStm32FlashStart) + chip.FlashBytes;
        if (start >= flashEnd)
            return Refuse(
                QStringLiteral("start address %1 lies outside the chip's flash "
                               "%2..%3 (%4 KB)")
                    .arg(request.startAddr, HexAddress(kStm32FlashStart), HexAddress(flashEnd - 1))
                    .arg(chip.FlashBytes / 1024),
                request.manualUpload);
        const QString problem =
            CheckImageInFlash(firmware.image, kStm32FlashStart, chip.FlashBytes);
        if (!problem.isEmpty())
            return Refuse(FileProblem(request.firmwareFile, problem), request.manualUpload);
    }

    mInterpreter.SetContext(
        UploadContext{request.manualUpload, build.FlashLength, build.RamLength});
    mInterpreter.ResetRunState();
    const RunResult upload = front.Upload(
        firmwareCopy, request.verify, request.startAddr, request.start,
        [this](const QString& chunk) { mInterpreter.InterpretCliOutput(chunk); }, mLog);
    // A bar line cut at the very end belongs to this run, not to the next one's first line.
    mInterpreter.FlushPending();

    // The tool's exit code and its error lines decide; a failed upload is never shown as a
    // success and never fades the window out over its errors.
    return Finish(upload.ExitedWith(0) && !mInterpreter.SawErrorLine(), request.manualUpload);
}

UploadWorkflow::Outcome UploadWorkflow::Refuse(const QString& problem, bool manualUpload) {
    mLog.WriteLog(QLatin1Char('\n') + problem + QStringLiteral(", nothing was written\n"),
                  kConsolas, 10, false, Palette::LightRed);
    Finish(false, manualUpload);
    return Outcome::BadInput;
}

UploadWorkflow::Outcome UploadWorkflow::Finish(bool succeeded, bool manualUpload) {
    if (succeeded && mView.AutoCloseAllowed())
        mView.ArmAutoClose();
    if (!succeeded)
        mLog.WriteLog(QStringLiteral("\nUpload FAILED\n"), kConsolas, 12, false, Palette::ErrorRed);
    mView.ShowUploadResult(succeeded, manualUpload);
    mView.ScrollLogToEnd();
    return succeeded ? Outcome::Uploaded : Outcome::UploadFailed;
}

void UploadWorkflow::WriteMismatch(const QStringList& toolOutput, const QString& projectName) {
    for (const QString& line : McuListingLines(toolOutput))
        mLog.WriteLog(line, kConsolas, 12, false, Palette::ErrorRed);
    mLog.WriteLog(QStringLiteral("\nProject: "), kConsolas, 10, false, Palette::clSilver);
    mLog.WriteLog(projectName + QLatin1Char('\n'), kConsolas, 10, false, Palette::clYellow);
    mLog.WriteLog(QStringLiteral("the project is for a different microcontroller !\n"), kConsolas,
                  10, false, Palette::LightRed);
}

} // namespace tw

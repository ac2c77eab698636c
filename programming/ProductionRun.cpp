/*
 * Runs a production run after Arm. A single-shot timer polls the programmer with its output
 * discarded, and when a chip answers and the last written board is not still attached, Board
 * checks it, uploads through UploadWorkflow, appends a CSV row and updates the tally. Every
 * program the run starts goes through KeepingRunner and then InterruptibleRunner to the given
 * runner, so an interrupt reaches it and its output is kept for the record. The flags polling,
 * inBoard, endAfterBoard and pollPending hold back Disarm, Interrupt, Abort and device notices
 * that arrive during a poll or a board until it finishes. WatchProductionRun runs it all in a
 * local event loop until End.
 */
#include "ProductionRun.h"

#include "ConnectedMcu.h"
#include "InterruptibleRunner.h"
#include "LogPalette.h"
#include "ProbeActions.h"
#include "ToolLines.h"
#include "platform/InterruptSignal.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

namespace tw {

namespace {

using LogFace::kConsolas;

// Where the polls' output goes: nowhere. A poll says nothing in the log.
class QuietLog : public ILogSink {
public:
    // Every call is dropped, so a poll's Query may log as much as it likes without reaching the
    // window.
    void WriteLog(const QString&, const QString&, int, bool, quint32) override {}
    using ILogSink::WriteLog;
    void AppendLine(const QString&) override {}
    int LineCount() const override { return 0; }
    QString LastLine() const override { return {}; }
    void RemoveLastLine() override {}
    void ReplaceLastLine(const QString&, const LogFont&) override {}
    void SuspendRedraw() override {}
    void ResumeRedraw() override {}
    void Clear() override {}
};

// Passes the runs on and keeps, of what they printed, the start (the device ID and the probe of
// a poll) and the first error line, for the record, and how the last one ended. An upload
// prints for as long as it writes: what is kept is capped, as the log caps its lines.
class KeepingRunner : public IProcessRunner {
public:
    // The same cap as the log's shown lines, so nothing kept is longer than the log would show.
    static constexpr qsizetype kMaxKept = CliOutputInterpreter::kMaxLineShown;

    explicit KeepingRunner(IProcessRunner& runner) : mRunner(runner) {}

    RunResult Run(const QString& program, const QStringList& args, const QString& workingDir,
                  const ChunkCallback& onChunk, const RunLimits& limits) override {
        // Stored so WhyFailed can tell how the programmer ended; each Run overwrites it, so after
        // several runs it describes only the last.
        mLast = mRunner.Run(
            program, args, workingDir,
            [&](const QString& chunk) {
                // Kept before passing on, so output is kept even when the caller gave no callback.
                Keep(chunk);
                if (onChunk)
                    onChunk(chunk);
            },
            limits);
        return mLast;
    }
    bool StartDetached(const QString& program, const QStringList& args, const QString& workingDir,
                       QString* error) override {
        return mRunner.StartDetached(program, args, workingDir, error);
    }
    void StopRuns() override { mRunner.StopRuns(); }

    // Called before each poll and before each upload, so Output, FirstError and Last describe only
    // that step's runs.
    void Forget() {
        mOutput.clear();
        mLine.clear();
        mFirstError.clear();
        mLast = RunResult{};
    }
    // The start of the output, at most kMaxKept characters.
    const QString& Output() const { return mOutput; }
    // The first line of the whole output that holds "error" (FirstErrorLine), its first
    // kMaxKept characters; empty when there is none.
    QString FirstError() const {
        // Covers output whose last line never ended: with no CR or LF after it, that line stays in
        // mLine unchecked until this call.
        return mFirstError.isEmpty() ? FirstErrorLine(mLine) : mFirstError;
    }
    const RunResult& Last() const { return mLast; }

private:
    void Keep(const QString& chunk) {
        // Only the room left is taken, so mOutput never grows past kMaxKept; once it is full,
        // later chunks add nothing to it.
        if (mOutput.size() < kMaxKept)
            mOutput += chunk.left(kMaxKept - mOutput.size());
        // After the first error line is found, no later output is scanned.
        if (!mFirstError.isEmpty())
            return;
        for (const QChar c : chunk) {
            // CR and LF each end a line, so a CR LF pair checks the line at the CR and then checks
            // an empty line at the LF.
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                mFirstError = FirstErrorLine(mLine);
                mLine.clear();
                // Returns on the first line that holds an error; the rest of the chunk is not
                // scanned.
                if (!mFirstError.isEmpty())
                    return;
            } else if (mLine.size() < kMaxKept) { // the rest of an endless line is dropped
                mLine += c;
            }
        }
    }

    IProcessRunner& mRunner;
    QString mOutput;
    QString mLine; // the line in progress
    QString mFirstError;
    RunResult mLast;
};

// The upload workflow's view during a run: the run itself keeps the window busy and shows
// the result; no ST-Link recovery between boards, no memory panel, no automatic close.
class BoardUploadView : public IUploadView {
public:
    explicit BoardUploadView(IProductionView& view) : mView(view) {}
    // The real view is made busy by Board itself, for the whole board, so the workflow's calls
    // here do nothing.
    void SetBusy(bool) override {}
    void LookForStLink() override {}
    bool AutoCloseAllowed() const override { return false; }
    void ArmAutoClose() override {}
    void ShowMemoryUsage(const MemoryDisplay&) override {}
    void ShowUploadResult(bool, bool) override {}
    // Scrolling is the only call passed on to the window.
    void ScrollLogToEnd() override { mView.ScrollLogToEnd(); }

private:
    IProductionView& mView;
};

// A poll counts as a board being there when the tool printed any line that is not blank.
bool AnyNameGiven(const QStringList& toolOutput) {
    for (const QString& item : toolOutput)
        if (!IsBlankLine(item))
            return true;
    return false;
}

// SHA-256 of the file, lower-case hex; empty when it cannot be read.
QString FileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read that fails part way gives an empty hash, which never equals the armed hash, so the
    // board is refused.
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// One decimal for the log, for example 12.46 gives "12.5 s"; the record keeps three.
QString Seconds(double seconds) {
    return QString::number(seconds, 'f', 1) + QStringLiteral(" s");
}

} // namespace

// ---- reading the programmer's output ----

QString ReadDeviceId(const QString& output) {
    static const QRegularExpression device(
        QStringLiteral("^\\s*Device ID\\s*:\\s*0x([0-9a-fA-F]+)"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression chip(QStringLiteral("^\\s*Chip ID\\s*:\\s*0x([0-9a-fA-F]+)"),
                                         QRegularExpression::MultilineOption |
                                             QRegularExpression::CaseInsensitiveOption);
    // "Device ID" is looked for first, and "Chip ID" only when no such line is found.
    QRegularExpressionMatch m = device.match(output);
    if (!m.hasMatch())
        m = chip.match(output);
    if (!m.hasMatch())
        return {};
    bool ok = false;
    // Overflowing 32 bits makes ok false and the ID empty.
    const quint32 id = m.captured(1).toUInt(&ok, 16);
    if (!ok)
        return {};
    // At least three digits, zero-padded, lower-case: "0X413" gives "0x413", "0x13" gives "0x013",
    // "0x00000413" gives "0x413".
    return QStringLiteral("0x%1").arg(id, 3, 16, QLatin1Char('0'));
}

QString ReadProbeSerial(const QString& output) {
    // Unlike the two expressions above, this one is case-sensitive; it takes the first token after
    // the colon.
    static const QRegularExpression sn(QStringLiteral("^\\s*ST-LINK SN\\s*:\\s*(\\S+)"),
                                       QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = sn.match(output);
    return m.hasMatch() ? m.captured(1) : QString();
}

// ---- the run ----

struct ProductionRun::Impl {
    // Members are built in declaration order: guard wraps runner, keeping wraps guard and workflow
    // uses keeping, so these fields must keep their order.
    Impl(ILogSink& log, IProcessRunner& runner, IProductionView& view)
        : log(log), guard(runner), keeping(guard), view(view), uploadView(view),
          workflow(log, keeping, uploadView) {
        // Single-shot: each poll or board schedules the next one itself, and a start replaces any
        // shot still pending.
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
    }

    ILogSink& log;
    InterruptibleRunner guard; // every run of the board goes through it, so an abort ends them
    KeepingRunner keeping;
    IProductionView& view;
    BoardUploadView uploadView;
    UploadWorkflow workflow;
    // Poll dereferences it without a check; this holds because Poll returns while not armed, and
    // armed is set only after the emplace in Arm.
    std::optional<ProgrammerFront> front; // the run's polls and unique-ID reads, from Arm
    QTimer timer;

    ProductionRequest request;
    ProductionRecord record;
    ProductionTally tally;
    ProductionState state = ProductionState::Off;
    std::function<QString()> probePicker;
    std::function<void()> onEnded;
    int pollIntervalMs = kPollIntervalMs;
    int queryTimeoutMs = kQueryTimeoutMs;

    bool armed = false;
    bool polling = false;
    bool inBoard = false;
    bool endAfterBoard = false;      // disarmed, or the record failed, during a poll or a board
    bool pollPending = false;        // a notice came during a poll or a board
    bool stopAsked = false;          // Interrupt: the next one aborts the board
    bool aborting = false;           // Abort during a board: its runs are stopped
    std::optional<ChipLeft> aborted; // the run was aborted, leaving the chip so
    QString recordError;
    QString fileName;
    QString armedSha256;
    QString runDeviceId; // the first board's, when there is no project
    int boardNumber = 0;

    void Note(const QString& text, quint32 colour = Palette::clGray) {
        log.WriteLog(text, kConsolas, 10, false, colour);
    }
    void SetState(ProductionState s) {
        // The view hears only of real changes.
        if (state == s)
            return;
        state = s;
        view.ShowProductionState(s);
    }
    // The probe of the next poll and board; over UART none.
    QString ProbeOfBoard() const {
        if (request.upload.transport == Transport::UART)
            return {};
        // The picker's answer wins; an empty answer, or no picker, falls back to the probe chosen
        // when the run was armed.
        const QString picked = probePicker ? probePicker() : QString();
        return picked.isEmpty() ? request.upload.probeSerial : picked;
    }

    bool Arm(const ProductionRequest& r);
    void Poll();
    void PollSoon();
    void ScheduleNext();
    void End();
    // Ends the run while no board is in progress: at once, or right after a poll, which is
    // cut short.
    void StopSoon();
    void Board(const ConnectedChip& chip, const QString& pollOutput, const QString& probe);
    QString Refusal(const ConnectedChip& chip, const QString& deviceId, QString& sha256);
    QString UniqueId(const QString& deviceId);
    QString WhyFailed(UploadWorkflow::Outcome outcome) const;
};

bool ProductionRun::Impl::Arm(const ProductionRequest& r) {
    // Logs why and returns false; request, record state and flags are changed only after every
    // check has passed.
    const auto refuse = [this](const QString& why) {
        Note(QLatin1Char('\n') + why + QStringLiteral(", production run not started\n"),
             Palette::LightRed);
        return false;
    };
    // A second Arm while armed is refused without a note.
    if (armed)
        return false;
    const QFileInfo file(r.upload.firmwareFile);
    if (r.upload.transport == Transport::UART && r.upload.port.trimmed().isEmpty())
        return refuse(QStringLiteral("no serial port selected for the UART Bootloader"));
    // The file as every board gets it: read and checked now, so that a file no board can
    // take ends the run before it starts.
    const CheckedFirmware firmware = ReadCheckedFirmware(r.upload);
    if (!firmware.problem.isEmpty())
        return refuse(firmware.problem);
    const QString sha256 = firmware.sha256;
    if (r.withProject && r.build.TargetMcu.trimmed().isEmpty())
        return refuse(QStringLiteral("the project file (.cproject) is missing or names no target "
                                     "microcontroller !"));
    if (r.recordFolder.trimmed().isEmpty())
        return refuse(QStringLiteral("no folder chosen for the production record"));
    QString why;
    // Starting the record is the last check, so a run that refuses for any earlier reason leaves
    // no file behind.
    if (!record.Start(r.recordFolder, QDateTime::currentDateTime(), &why))
        return refuse(QStringLiteral("the production record cannot be written: ") + why);

    request = r;
    // Built with the armed probe, but each poll sets the probe again from ProbeOfBoard.
    front.emplace(keeping, r.tools,
                  ProgrammerLink{r.upload.transport, r.upload.port, r.upload.probeSerial});
    guard.Reset();
    stopAsked = false;
    aborting = false;
    aborted.reset();
    recordError.clear();
    fileName = file.fileName();
    armedSha256 = sha256;
    runDeviceId.clear();
    tally = ProductionTally{};
    boardNumber = 0;
    armed = true;
    endAfterBoard = false;
    pollPending = false;
    Note(QStringLiteral("\nproduction run: "), Palette::clAqua);
    // Only the first 16 hex digits are shown; every row of the record carries the whole hash.
    Note(fileName + QStringLiteral(", SHA-256 ") + sha256.left(16) + QStringLiteral("...\n"),
         Palette::clWhite);
    Note(QStringLiteral("record: ") + record.Path() + QLatin1Char('\n'));
    Note(QStringLiteral("waiting for a board...\n"), Palette::LightYellow);
    view.ShowTally(tally);
    SetState(ProductionState::Waiting);
    view.ScrollLogToEnd();
    // The first poll runs once control is back in the event loop, not inside Arm.
    timer.start(0);
    return true;
}

void ProductionRun::Impl::Poll() {
    if (!armed)
        return;
    // A poll asked for meanwhile is remembered, and ScheduleNext then polls at once.
    if (polling || inBoard) {
        pollPending = true;
        return;
    }
    // A shot still pending is dropped; the next one is scheduled when this poll ends.
    timer.stop();
    polling = true;
    const QString probe = ProbeOfBoard();
    front->SetProbe(probe);
    ConnectedChip chip;
    QuietLog quiet;
    keeping.Forget();
    // A written board that stays connected is asked without a reset: it keeps running.
    const RunResult result = front->Query(chip, quiet, queryTimeoutMs, true);
    polling = false;
    // NotStarted means the programmer could not be launched, so later polls would fail the same
    // way.
    if (result.end == RunResult::End::NotStarted) {
        // Nothing will ever answer: the run cannot go on.
        WriteStartFailure(log, front->Chosen().path, result.startError);
        endAfterBoard = true;
    }
    // Abandoned is how a poll cut short by StopSoon ends; Disarm during the poll sets
    // endAfterBoard instead.
    if (result.end == RunResult::End::Abandoned || endAfterBoard) {
        End();
        return;
    }
    // Going back to Waiting is what lets the next board that answers be written: a board that was
    // written is skipped until a poll finds nothing there.
    if (!AnyNameGiven(chip.ToolOutput)) {
        SetState(ProductionState::Waiting);
        ScheduleNext();
        return;
    }
    // For example: board written, state Written; the next poll still gets an answer, so it is
    // skipped; the board is unplugged, a poll gets no answer, state Waiting; a new board answers
    // and is written.
    if (state == ProductionState::Written) { // the same board, still there
        ScheduleNext();
        return;
    }
    // The poll's output is passed now, because Board calls Forget before the upload.
    Board(chip, keeping.Output(), probe);
}

void ProductionRun::Impl::PollSoon() {
    if (!armed)
        return;
    if (polling || inBoard)
        pollPending = true;
    else
        timer.start(kArrivalSettleMs);
}

void ProductionRun::Impl::ScheduleNext() {
    if (!armed)
        return;
    // A notice that came during the poll or board makes the next poll immediate; the flag is then
    // cleared.
    timer.start(pollPending ? 0 : pollIntervalMs);
    pollPending = false;
}

void ProductionRun::Impl::End() {
    if (!armed)
        return;
    // Aborted and RecordError are not cleared here, so callers can read them after the run has
    // ended.
    timer.stop();
    armed = false;
    endAfterBoard = false;
    pollPending = false;
    aborting = false;
    Note(QStringLiteral("\nproduction run ended: %1 passed, %2 failed\n")
             .arg(tally.passed)
             .arg(tally.failed),
         Palette::clSilver);
    SetState(ProductionState::Off);
    view.ScrollLogToEnd();
    // Called last, after the state is Off, so a watcher that quits its loop here finds the run no
    // longer armed.
    if (onEnded)
        onEnded();
}

QString ProductionRun::Impl::Refusal(const ConnectedChip& chip, const QString& deviceId,
                                     QString& sha256) {
    // With a project, the target must match and the family must match ignoring case.
    if (request.withProject) {
        const bool matches = TargetMatchesConnected(request.build.TargetMcu, chip.ToolOutput) &&
                             request.build.TargetFamily.toLower() == chip.ConnectedFamily.toLower();
        if (!matches) {
            log.WriteLog(QStringLiteral("Connected MCU : "), kConsolas, 12, false,
                         Palette::clWhite);
            for (const QString& line : McuListingLines(chip.ToolOutput))
                log.WriteLog(line, kConsolas, 12, false, Palette::ErrorRed);
            return QStringLiteral("the project is for a different microcontroller !");
        }
    } else if (!runDeviceId.isEmpty() && deviceId != runDeviceId) {
        return QStringLiteral("device ID %1, the first board's is %2")
            .arg(deviceId.isEmpty() ? QStringLiteral("not given") : deviceId, runDeviceId);
    }
    // The file is hashed again for every board, so an edit or a failed read between boards refuses
    // the board rather than writing other bytes.
    sha256 = FileSha256(request.upload.firmwareFile);
    if (sha256 != armedSha256)
        return QStringLiteral("the file has changed since the run started");
    return {};
}

QString ProductionRun::Impl::UniqueId(const QString& deviceId) {
    const std::optional<UniqueIdPlace> place = UniqueIdPlaceOf(deviceId);
    // Empty when reading is off or UniqueIdPlaceOf knows no place for this device ID.
    if (!request.readUniqueId || !place)
        return {};
    return front->ReadUniqueId(*place, queryTimeoutMs);
}

QString ProductionRun::Impl::WhyFailed(UploadWorkflow::Outcome outcome) const {
    // The first error line the upload printed wins, then a chip that did not answer, then how the
    // last program ended.
    const QString line = keeping.FirstError();
    if (!line.isEmpty())
        return line;
    if (outcome == UploadWorkflow::Outcome::NoChip)
        return QStringLiteral("the chip did not answer");
    const RunResult& r = keeping.Last();
    switch (r.end) {
    case RunResult::End::NotStarted:
        return QStringLiteral("the programmer could not be started");
    case RunResult::End::TimedOut:
        return QStringLiteral("the programmer did not finish in time and was stopped");
    case RunResult::End::Exited:
        if (r.exitCode != 0)
            return QStringLiteral("the programmer ended with exit code %1").arg(r.exitCode);
        // An exit code of 0 with no error line and no upload falls through to "nothing was
        // written".
        break;
    case RunResult::End::Stopped:
    case RunResult::End::Signalled:
    case RunResult::End::Abandoned:
        return QStringLiteral("the programmer was stopped before it finished");
    }
    return QStringLiteral("nothing was written");
}

void ProductionRun::Impl::Board(const ConnectedChip& chip, const QString& pollOutput,
                                const QString& probe) {
    inBoard = true;
    guard.ForgetChip();
    view.SetBusy(true);
    SetState(ProductionState::Writing);
    QElapsedTimer clock;
    clock.start();
    // Refused and aborted boards take a number too.
    const int number = ++boardNumber;

    ProductionRow row;
    row.time = QDateTime::currentDateTime();
    row.deviceId = ReadDeviceId(pollOutput);
    // The probe column: the serial port over UART, otherwise the serial number the poll printed,
    // otherwise the probe the poll was sent to.
    row.probe = request.upload.transport == Transport::UART ? request.upload.port
                : !ReadProbeSerial(pollOutput).isEmpty()    ? ReadProbeSerial(pollOutput)
                                                            : probe;
    row.fileName = fileName;
    Note(QStringLiteral("\nboard %1").arg(number), Palette::clAqua);
    Note(QStringLiteral("  %1  device ID %2\n")
             .arg(row.time.toString(QStringLiteral("HH:mm:ss")),
                  row.deviceId.isEmpty() ? QStringLiteral("?") : row.deviceId),
         Palette::clWhite);

    const QString refusal = Refusal(chip, row.deviceId, row.sha256);
    bool passed = false;
    if (!refusal.isEmpty()) {
        row.result = QStringLiteral("refused");
        row.error = refusal;
        // A board refused before the file was hashed is recorded with the armed hash.
        if (row.sha256.isEmpty())
            row.sha256 = armedSha256;
    } else {
        // Set once a board passes the checks, before its upload result is known, so a first board
        // that then fails still fixes the run's device ID; a first board with no ID fixes nothing.
        if (!request.withProject && runDeviceId.isEmpty())
            runDeviceId = row.deviceId;
        row.uniqueId = UniqueId(row.deviceId);
        // Manual upload and verify are forced, and the probe is the one this board was polled
        // through.
        UploadRequest upload = request.upload;
        upload.manualUpload = true;
        upload.verify = true;
        upload.probeSerial = probe;
        upload.expectedSha256 = armedSha256; // the bytes written are those recorded
        ConnectedChip uploadChip;
        MemoryUsage usage;
        // Cleared so WhyFailed sees only what the upload printed, not the poll or the unique-ID
        // read.
        keeping.Forget();
        const UploadWorkflow::Outcome outcome = workflow.FirmwareUpload(
            upload, request.tools, request.projectName, request.build, uploadChip, usage);
        passed = outcome == UploadWorkflow::Outcome::Uploaded;
        row.result = passed ? QStringLiteral("passed") : QStringLiteral("failed");
        if (!passed)
            row.error = WhyFailed(outcome);
    }
    // Aborted: the board is recorded for what the stopped programmer left of it, unless the
    // programmer had finished by itself.
    const bool wasAborted = aborting && guard.Chip() != ChipLeft::Written;
    // Set even when the programmer had finished, so Aborted reports what it left while the row
    // keeps its passed or failed result.
    if (aborting) {
        aborted = guard.Chip();
        endAfterBoard = true;
    }
    if (wasAborted) {
        passed = false;
        row.result = QStringLiteral("aborted");
        row.error = ChipLeftText(guard.Chip());
    }
    // The time counts the checks, the hashing and the unique-ID read as well as the upload.
    row.seconds = clock.elapsed() / 1000.0;

    QString why;
    // The tally changes even when the row cannot be written; refused and aborted boards count as
    // failed.
    const bool recorded = record.Append(row, &why);
    if (passed)
        ++tally.passed;
    else
        ++tally.failed;
    tally.lastOk = passed;
    tally.lastSeconds = row.seconds;
    tally.lastMessage = passed ? QStringLiteral("board %1 passed").arg(number) : row.error;
    if (passed)
        log.WriteLog(QStringLiteral("board %1 passed, %2\n").arg(number).arg(Seconds(row.seconds)),
                     kConsolas, 12, false, Palette::clLime);
    else
        log.WriteLog(QStringLiteral("board %1 %2, %3: %4\n")
                         .arg(number)
                         .arg(wasAborted          ? QStringLiteral("ABORTED")
                              : refusal.isEmpty() ? QStringLiteral("FAILED")
                                                  : QStringLiteral("refused"),
                              Seconds(row.seconds), row.error),
                     kConsolas, 12, false, Palette::ErrorRed);
    if (!recorded) {
        Note(QStringLiteral("the production record cannot be written: ") + why + QLatin1Char('\n'),
             Palette::LightRed);
        recordError = why;
        // A record that cannot be written ends the run after this board, since later boards could
        // not be recorded.
        endAfterBoard = true;
    }
    // With stopAfterPassed 10, the run ends after the tenth passed board; 0 or less never ends it
    // this way.
    if (request.stopAfterPassed > 0 && tally.passed >= request.stopAfterPassed)
        endAfterBoard = true;
    view.ShowTally(tally);
    view.ScrollLogToEnd();

    inBoard = false;
    view.SetBusy(false);
    // Written even for a failed or refused board, so that board is not tried again until it has
    // been removed.
    SetState(ProductionState::Written);
    if (endAfterBoard)
        End();
    else
        ScheduleNext();
}

ProductionRun::ProductionRun(ILogSink& log, IProcessRunner& runner, IProductionView& view)
    : d(std::make_unique<Impl>(log, runner, view)) {}

ProductionRun::~ProductionRun() = default;

bool ProductionRun::Arm(const ProductionRequest& request) {
    return d->Arm(request);
}

void ProductionRun::Disarm() {
    // A disarm during a poll or board waits for it to finish and does not cut it short, unlike
    // StopSoon.
    if (!d->armed)
        return;
    if (d->polling || d->inBoard)
        d->endAfterBoard = true;
    else
        d->End();
}

void ProductionRun::Impl::StopSoon() {
    // During a board this does nothing; callers deal with that case before they call it.
    if (polling && !inBoard) {
        // A poll only asks the chip: it is cut short, and the run ends right after it.
        endAfterBoard = true;
        guard.Interrupt();
    } else if (!inBoard) {
        End();
    }
}

void ProductionRun::Abort() {
    if (!d->armed)
        return;
    if (!d->inBoard) {
        // Outside a board no programmer is writing, so the chip is recorded as untouched.
        d->aborted = ChipLeft::Untouched;
        d->StopSoon();
        return;
    }
    // A second Abort during the same board adds nothing; the guard was already interrupted.
    if (d->aborting)
        return;
    d->aborting = true;
    d->endAfterBoard = true;
    d->Note(QStringLiteral("\naborting the board: the programmer is stopped\n"), Palette::LightRed);
    // Board goes on after the stopped upload returns and records the board as aborted unless the
    // chip was already written.
    d->guard.Interrupt();
}

void ProductionRun::Interrupt() {
    if (!d->armed)
        return;
    if (!d->inBoard) {
        d->StopSoon();
        return;
    }
    // The first Interrupt during a board only lets it finish; a second one aborts it.
    if (d->stopAsked) {
        Abort();
        return;
    }
    d->stopAsked = true;
    d->endAfterBoard = true;
    // The blank line after it lets a log that holds its last line back (a pipe) show it now.
    d->Note(QStringLiteral("\nstopping after this board; Ctrl-C again aborts it\n\n"),
            Palette::LightYellow);
    d->view.ScrollLogToEnd();
}

std::optional<ChipLeft> ProductionRun::Aborted() const {
    return d->aborted;
}

QString ProductionRun::RecordError() const {
    return d->recordError;
}

bool ProductionRun::Armed() const {
    return d->armed;
}

bool ProductionRun::Running() const {
    return d->inBoard;
}

ProductionState ProductionRun::State() const {
    return d->state;
}

const ProductionTally& ProductionRun::Tally() const {
    return d->tally;
}

QString ProductionRun::RecordPath() const {
    return d->record.Path();
}

void ProductionRun::UsbDeviceChanged(const QString& vid, const QString&, bool) {
    // Only SWD runs react: a USB device with vendor ID 0483 coming or going may be a probe with a
    // board.
    if (d->request.upload.transport != Transport::SWD)
        return;
    // "VID_0483" as the detector names it, or the bare number.
    if (vid.compare(QLatin1String("VID_0483"), Qt::CaseInsensitive) == 0 ||
        vid.compare(QLatin1String("0483"), Qt::CaseInsensitive) == 0)
        d->PollSoon();
}

void ProductionRun::PortChanged(const QString&, bool) {
    // Only UART runs react, since there a port coming or going may be a board.
    if (d->request.upload.transport == Transport::UART)
        d->PollSoon();
}

void ProductionRun::PollNow() {
    // During a poll or a board this only marks a poll as pending.
    d->Poll();
}

void ProductionRun::SetProbePicker(std::function<QString()> pick) {
    d->probePicker = std::move(pick);
}

void ProductionRun::SetOnEnded(std::function<void()> onEnded) {
    d->onEnded = std::move(onEnded);
}

void ProductionRun::SetPollIntervalMs(int ms) {
    d->pollIntervalMs = ms;
}

void ProductionRun::SetQueryTimeoutMs(int ms) {
    // One timeout for the polls, the unique-ID reads and the workflow's own queries.
    d->queryTimeoutMs = ms;
    d->workflow.SetQueryTimeoutMs(ms);
}

WatchEnd WatchProductionRun(ProductionRun& run, const ProductionRequest& request) {
    WatchEnd end;
    QEventLoop loop;
    // Set before Arm so that End, reached from any path, quits the loop.
    run.SetOnEnded([&loop] { loop.quit(); });
    // The first signal lets the current board finish and the second aborts it, through Interrupt;
    // end.signal keeps the last signal number.
    const platform::InterruptSignal interrupt([&run, &end](int signal) {
        end.signal = signal;
        run.Interrupt();
    });
    end.armed = run.Arm(request);
    // The loop runs only when the run is armed; a refused Arm returns at once.
    if (end.armed && run.Armed())
        loop.exec();
    // The callback refers to this function's local loop, so it is cleared before returning.
    run.SetOnEnded({});
    return end;
}

} // namespace tw

#pragma once
// Production runs: the same image into every board that is connected, one after the other.
// The programmer stays plugged in and the boards are swapped on its cable (or, for boards with
// their own ST-Link, the probe comes and goes with each board). Once armed, the run asks the
// chip quietly every second (the connected-chip query, its output kept out of the log), and at
// once when the USB detector reports an ST-Link or a serial port coming or going. A board that
// answers is checked (the project's chip, or the first board's device ID), then written,
// verified and started through the upload workflow; it is not written again while it keeps
// answering. Every board gets one block in the log, one line in the run's CSV record and a
// place in the tally.

#include "BuildInfo.h"
#include "InterruptibleRunner.h"
#include "LogSink.h"
#include "ProcessRunner.h"
#include "ProductionRecord.h"
#include "UploadWorkflow.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tw {

struct ProductionRequest {
    // The file, the transport, the port, the start address and the probe, as for an upload;
    // every board is verified whatever `verify` says.
    UploadRequest upload;
    ToolsInUse tools;     // the program's folder and the tools found
    QString recordFolder; // where the run's CSV file goes
    // The project the file was built in, when it came with one: every board must be the
    // project's chip. Without a project every board must have the first board's device ID.
    bool withProject = false;
    BuildInfo build;
    QString projectName;
    // Read the chip's 96-bit unique ID for the record (the vendor's programmer only).
    bool readUniqueId = true;
    // The run ends by itself after this many passed boards; 0: only when disarmed.
    int stopAfterPassed = 0;
};

// What the window's tally shows.
struct ProductionTally {
    int passed = 0;
    int failed = 0; // refused boards included
    bool lastOk = false;
    double lastSeconds = 0;
    QString lastMessage; // "board 3 passed", or why the last board was not passed

    bool operator==(const ProductionTally&) const = default;
};

enum class ProductionState {
    Off,     // not armed
    Waiting, // armed, no board answers
    Writing, // a board is being checked and written
    Written, // the board is done and still answers: the next one waits until it is gone
};

// What the run asks of the window around it (or of the terminal).
class IProductionView {
public:
    virtual ~IProductionView() = default;
    // After every board, and once when the run is armed (all zero).
    virtual void ShowTally(const ProductionTally& tally) = 0;
    virtual void ShowProductionState(ProductionState state) = 0;
    // On while a board is in progress, as during an upload: the controls that start a tool
    // wait, and a close waits for the board.
    virtual void SetBusy(bool busy) = 0;
    virtual void ScrollLogToEnd() = 0;
};

class ProductionRun {
public:
    // After the last answer (or no answer), the chip is asked again this much later.
    static constexpr int kPollIntervalMs = 1000;
    // A probe or port that has just arrived gets this long to settle before it is asked.
    static constexpr int kArrivalSettleMs = 300;

    ProductionRun(ILogSink& log, IProcessRunner& runner, IProductionView& view);
    ~ProductionRun();
    ProductionRun(const ProductionRun&) = delete;
    ProductionRun& operator=(const ProductionRun&) = delete;

    // Arms the run: checks the request, starts the record and waits for the first board.
    // False, with the reason in the log, when it cannot start (or is armed already).
    bool Arm(const ProductionRequest& request);
    // Ends the run: at once while waiting, after the poll or board in progress otherwise.
    void Disarm();
    // Ends the run at once: the programmer of the board in progress is stopped (with its
    // helpers) and the board recorded as "aborted", with what was left of the chip, unless the
    // programmer had finished by itself.
    void Abort();
    // Ctrl-C or a polite kill: the first one during a board says "stopping after this board;
    // Ctrl-C again aborts it" and ends the run after it, the next one aborts it; while no
    // board is in progress the run ends at once (a poll in progress is cut short).
    void Interrupt();

    // From Arm until the run has ended.
    bool Armed() const;
    // A board in progress (checked, written, recorded).
    bool Running() const;
    ProductionState State() const;
    const ProductionTally& Tally() const;
    // The run's CSV file; empty before the first Arm.
    QString RecordPath() const;
    // Why the record could not be written (the run then ended); empty while it can.
    QString RecordError() const;
    // Set when the run was aborted: what the board in progress was left as (Untouched when
    // there was none).
    std::optional<ChipLeft> Aborted() const;

    // The USB detector's notices (OnUsbDetect, OnComDetect), `arrived` false for a removal.
    // Over SWD an ST-Link (vendor ID 0483) coming or going, over UART any serial port, makes
    // the run ask the chip at once instead of at the next poll.
    void UsbDeviceChanged(const QString& vid, const QString& pid, bool arrived);
    void PortChanged(const QString& port, bool arrived);

    // Asks the chip now (after the poll or board in progress, when one is).
    void PollNow();

    // The ST-Link that the SWD commands name, asked before every poll; the request's probe
    // when not set or when it gives none. Boards with their own ST-Link bring another probe
    // each time.
    void SetProbePicker(std::function<QString()> pick);
    // Called once whenever a run has ended (the command line leaves its event loop).
    void SetOnEnded(std::function<void()> onEnded);
    // For tests: the time between polls and the limit of one query.
    void SetPollIntervalMs(int ms);
    void SetQueryTimeoutMs(int ms);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// How the command line's production run ended.
struct WatchEnd {
    bool armed = false; // false: the run could not start (the reason is in the log)
    int signal = 0;     // the last SIGINT, SIGTERM or SIGHUP that came, 0 when none
};

// The command line's production run (upload FILE --watch): arms the run and serves boards
// until it ends, after `stopAfterPassed` passed boards, a record that cannot be written, or a
// SIGINT, SIGTERM or SIGHUP (each goes to Interrupt: the first ends the run after the board in
// progress, the next aborts it). It takes the run's SetOnEnded for itself while it runs.
WatchEnd WatchProductionRun(ProductionRun& run, const ProductionRequest& request);

// The chip's device ID in a programmer's output: the "Device ID" line ("Device ID   : 0x413",
// the ST-Link and the DFU bootloader), else the UART bootloader's "Chip ID: 0x419"; written
// as "0x" and at least three lower-case hexadecimal digits ("0x0495" gives "0x495"). Empty
// when there is none.
QString ReadDeviceId(const QString& output);

// The ST-Link's serial number from the "ST-LINK SN" line; empty when there is none.
QString ReadProbeSerial(const QString& output);

} // namespace tw

#pragma once
// A process runner that can be interrupted (Ctrl-C, a polite kill, an aborted board) and then
// tells what the interruption left of the chip. The programmer's runs that erase or write the
// flash (a download or a mass erase in its command line) are told from the ones that only ask
// the chip; the chip counts as touched from the moment such a run is started, since the
// programmer may erase before it has printed anything.

#include "ProcessRunner.h"

#include <QString>

namespace tw {

// The chip after an interruption.
enum class ChipLeft {
    Untouched,     // no run that erases or writes was started
    PartlyWritten, // such a run was cut short (or is still going)
    Written,       // the runs that erase or write ended by themselves
};

// The words for it: "no byte was written yet", "the chip is partly written", "the programmer
// had already finished writing".
QString ChipLeftText(ChipLeft left);

// True when `args` (the vendor programmer's command line, which the open programmer takes too)
// may download a file or erase the flash.
bool WritesChip(const QStringList& args);

class InterruptibleRunner : public IProcessRunner {
public:
    explicit InterruptibleRunner(IProcessRunner& runner) : mRunner(runner) {}

    // Passes the run on; once interrupted, returns Stopped without starting anything.
    RunResult Run(const QString& program, const QStringList& args, const QString& workingDir,
                  const ChunkCallback& onChunk, const RunLimits& limits) override;
    bool StartDetached(const QString& program, const QStringList& args, const QString& workingDir,
                       QString* error) override {
        return mRunner.StartDetached(program, args, workingDir, error);
    }
    void StopRuns() override { mRunner.StopRuns(); }

    // Ends the runs in progress (the programmer with its helpers) and starts no run after it.
    void Interrupt();
    bool Interrupted() const { return mInterrupted; }
    // What the runs have done to the chip since the start or the last ForgetChip.
    ChipLeft Chip() const { return mChip; }
    // A new chip (the next board): untouched.
    void ForgetChip() { mChip = ChipLeft::Untouched; }
    // Runs may start again, for a new chip.
    void Reset() {
        mInterrupted = false;
        ForgetChip();
    }

private:
    IProcessRunner& mRunner;
    bool mInterrupted = false;
    ChipLeft mChip = ChipLeft::Untouched;
};

} // namespace tw

#pragma once
// Ending the program while the programmer writes would leave the chip half-written, so a
// close waits for the run to end. Asked again meanwhile, the user may stop the programmer.

#include "LogSink.h"

#include <QString>

namespace tw {

// What the close policy needs from the window: whether a programmer run is in progress, the
// notes in the log, the question and the stop.
class ICloseView {
public:
    virtual ~ICloseView() = default;
    virtual bool ProgrammerBusy() const = 0;
    virtual void WriteCloseNote(const QString& text, const LogFont& font) = 0;
    // True when the user answered yes.
    virtual bool AskToStop(const QString& question) = 0;
    // Stops the runs in progress; the window closes when they have ended.
    virtual void StopProgrammer() = 0;
};

class ClosePolicy {
public:
    explicit ClosePolicy(ICloseView& view) : view_(view) {}

    // True when the close must wait (the window ignores it); false when it may go ahead.
    bool DeferClose();
    // A close was asked for while busy: the window closes once the last run has ended.
    bool Pending() const { return pending_; }

private:
    ICloseView& view_;
    bool pending_ = false;
};

} // namespace tw

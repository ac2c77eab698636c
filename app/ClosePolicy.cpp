#include "ClosePolicy.h"

#include "LogPalette.h"

namespace tw {

bool ClosePolicy::DeferClose() {
    if (!view_.ProgrammerBusy())
        return false;
    if (!pending_) {
        pending_ = true;
        view_.WriteCloseNote(
            QStringLiteral("\nthe window closes when the programmer has finished\n"),
            LogFont{LogFace::kConsolas, 10, false, Palette::clGray});
        return true;
    }
    const bool stop =
        view_.AskToStop(QStringLiteral("The programmer is still working. Stop it now?\n"
                                       "A chip stopped while it is written is left half-written."));
    if (stop && view_.ProgrammerBusy()) {
        view_.WriteCloseNote(
            QStringLiteral("\nthe programmer was stopped: the chip may be half-written\n"),
            LogFont{LogFace::kConsolas, 10, false, Palette::LightRed});
        view_.StopProgrammer();
    }
    return true;
}

} // namespace tw

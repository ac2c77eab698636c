#include "AppState.h"

#include <QCoreApplication>
#include <atomic>

namespace tw {

namespace {
std::atomic_bool gTerminating{false};
}

void RequestTermination() { gTerminating = true; }

bool TerminationRequested() { return gTerminating || QCoreApplication::closingDown(); }

} // namespace tw

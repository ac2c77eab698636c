#pragma once
// A manual-mode window that is never shown waits for a fallback delay before it lists the
// ports, searches for the tools and starts the installation chain (a shown one does it right
// after its first frame). Cases that do not show the window finish its start at once.

#include "mainwindow.h"

namespace tw::test {

// The start finished now and the installation chain held back: the chain is not part of the
// case (its one-second timer would run the installation, the tools and the update check in
// any event loop the case waits in).
inline void FinishStartWithoutChain(MainWindow& w) {
    w.FinishStartNow();
    w.Timer2()->stop();
}

} // namespace tw::test

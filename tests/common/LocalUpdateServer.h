#pragma once
// Tests of the main window point its update check at a port on this machine where nobody
// listens, so the check answers "nothing new" at once and never leaves the machine.

#include "RegStore.h"
#include "Settings.h"

namespace tw::test {

inline void KeepUpdateCheckLocal(const QString& baseName = QStringLiteral("Tarnwick")) {
    TRegStore::ForBaseName(baseName).Write({}, settings::kUpdateServer,
                                           RegValue::String(QStringLiteral("http://127.0.0.1:9")));
}

} // namespace tw::test

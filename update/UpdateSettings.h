#pragma once
// The window's update settings: the built-in key the control file must be signed with, the
// running version as the updater compares it, and the highest control-file serial accepted,
// kept in the program's settings.

#include "Updater.h"

#include <QString>
#include <functional>
#include <optional>

namespace tw {

// The running version as the updater compares it: the version text ("ver.1.0.0.18") with
// every "ver." removed ("1.0.0.18").
QString DottedOwnVersion(const QString& versionText);

// `readSerial` gives the kept serial's text as stored (nothing when it cannot be read),
// `writeSerial` keeps a new one.
UpdateConfig ProgramUpdateConfig(const QString& versionText,
                                 std::function<std::optional<QString>()> readSerial,
                                 std::function<void(const QString&)> writeSerial);

} // namespace tw

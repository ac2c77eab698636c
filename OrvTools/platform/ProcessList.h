#pragma once
// The running processes of the system, as the process-name tests need them.

#include <QStringList>

namespace tw::platform {

// One entry per running process: the full path of its executable, or its bare name when
// the path cannot be read (another user's process, a kernel thread).
QStringList RunningProcessExecutables();

} // namespace tw::platform

#pragma once
// The running processes of the system, as the process-name tests need them.

#include <QList>
#include <QString>

namespace tw::platform {

struct RunningProcess {
    qint64 id = 0;
    // The full path of its executable, or its bare name when the path cannot be read
    // (another user's process, a kernel thread).
    QString executable;
};

// One entry per running process that has an executable name.
QList<RunningProcess> RunningProcesses();

// Ends a process at once (it gets no chance to clean up), as the platform's forced
// termination does. False when the process is gone or may not be ended by us.
bool TerminateProcessById(qint64 id);

} // namespace tw::platform

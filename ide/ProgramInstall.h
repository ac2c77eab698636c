#pragma once
// The program's own place under the user's Documents folder: a copy of the running
// executable, the USB device lister library beside it, and the IDE launch configuration
// that starts that copy. Runs once the window is up, every time the program starts.

#include "LogSink.h"
#include "StoredFiles.h"

#include <QString>

namespace tw::ide {

// Keeps the program's folder `installDir` (ends with "/") up to date for `executable`, the
// running program's full path:
// - the library is written from the store when it is missing;
// - a copy of the executable (same file name) is made when missing, and replaced when the
//   program runs from elsewhere and the copy is older than it; the library beside the
//   executable then replaces the folder's one too, and the update helper that came with the
//   executable goes beside the copy;
// - the launch configuration in the "Launch" folder is written afresh from the store,
//   naming the program in `installDir`.
// Files are replaced in one step, so a failed copy leaves the old one in place. Copies and
// failures of the copy are reported in the log; nothing else is.
void InstallProgram(const QString& installDir, const QString& executable, IStoredFiles& store,
                    ILogSink& log);

} // namespace tw::ide

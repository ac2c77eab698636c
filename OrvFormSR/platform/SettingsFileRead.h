#pragma once
// Reading a settings file whole, without ever waiting on it. Whatever stands at its path (a
// named pipe nobody writes to, a link to a device such as /dev/zero, a file that never ends,
// one that grew to gigabytes) may cost a refusal, never a hang or the memory of the machine.

#include <QByteArray>
#include <QString>

namespace tw::platform {

enum class SettingsFileRead {
    Read,    // `content` holds the whole file
    Missing, // nothing is at the path
    Refused, // something is there that is not read; `why` says what
};

// Reads the file at `path` when it is a regular file (links followed) of at most `maxBytes`.
// A path that is something else (a folder, pipe, socket or device) is not even opened for
// reading; a file is opened without blocking, so one swapped for a pipe meanwhile is not
// waited on either. `why` (may be null) receives the reason of a refusal, the path named.
SettingsFileRead ReadSettingsFile(const QString& path, qsizetype maxBytes, QByteArray* content,
                                  QString* why = nullptr);

} // namespace tw::platform

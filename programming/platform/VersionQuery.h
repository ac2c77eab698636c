#pragma once
// Asking several programs for their version at once: each one is started with "--version" in
// its own folder and its own process group, its standard output and error read through one
// pipe, all of them within one deadline. Whatever a program does (hang, print without end,
// start children that stay), the question costs at most the deadline and leaves nothing
// running: what is still running of a program's process group when it has answered, printed
// too much or run out of time is killed.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tw::platform {

struct VersionReply {
    enum class End {
        Answered,   // ended by itself; `output` holds what it printed
        NotStarted, // could not be started; `why` says why
        TimedOut,   // still running at the deadline
        TooLong,    // printed more than the cap
    };
    End end = End::NotStarted;
    QByteArray output;
    QString why; // NotStarted: the system's reason
};

// Asks every program in `programs` at once; the replies in the same order. Each runs in its
// own folder (the folder of its path, links resolved) with standard input from /dev/null.
QList<VersionReply> AskVersions(const QStringList& programs, int deadlineMs, qsizetype maxBytes);

} // namespace tw::platform

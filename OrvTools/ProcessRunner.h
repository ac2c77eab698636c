#pragma once
// Running external tools: started directly with an argument list (never through a shell),
// standard output and error read through one pipe in chunks while the window stays alive.

#include <QString>
#include <QStringList>
#include <functional>

namespace tw {

using ChunkCallback = std::function<void(const QString& chunk)>;

class IProcessRunner {
public:
    virtual ~IProcessRunner() = default;

    // Runs `program` with `args` in `workingDir` (empty: the current folder), polling every
    // 100 ms and handing each chunk of output (at most 2400 bytes, decoded on its own) to
    // `onChunk` (may be empty). Returns the exit code, or -1 when the program could not
    // be started, was killed by a signal or polling stopped because the application is
    // closing (the child is then left running).
    virtual int RunCaptured(const QString& program, const QStringList& args,
                            const QString& workingDir, const ChunkCallback& onChunk) = 0;

    // Starts `program` detached in `workingDir`; does not wait. False when it cannot start.
    virtual bool StartDetached(const QString& program, const QStringList& args,
                               const QString& workingDir) = 0;
};

// The runner of this platform.
IProcessRunner& DefaultProcessRunner();

} // namespace tw

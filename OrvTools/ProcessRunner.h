#pragma once
// Running external tools: started directly with an argument list (never through a shell),
// standard output and error read through one pipe in chunks while the window stays alive.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tw {

using ChunkCallback = std::function<void(const QString& chunk)>;

// How one captured run ended.
struct RunResult {
    enum class End {
        Exited,     // the tool ended by itself; exitCode holds its code
        NotStarted, // the tool could not be started; startError says why
        Signalled,  // the tool was killed by a signal it did not get from us
        TimedOut,   // the time limit passed: the tool was ended
        Stopped,    // StopRuns() ended the tool
        Abandoned,  // the application is closing: polling stopped, the tool goes on by itself
    };
    End end = End::NotStarted;
    int exitCode = -1;
    int startErrno = 0; // NotStarted: the system's error number (ENOENT: no such file)
    QString startError; // NotStarted: the system's text for startErrno

    bool ExitedWith(int code) const { return end == End::Exited && exitCode == code; }
};

struct RunLimits {
    int timeoutMs = 0; // 0: no time limit
};

class IProcessRunner {
public:
    virtual ~IProcessRunner() = default;

    // Runs `program` with `args` in `workingDir` (empty: the current folder), polling every
    // 100 ms and handing each chunk of output (at most 2400 bytes, decoded on its own) to
    // `onChunk` (may be empty). Each tool leads a process group of its own, so a Ctrl-C on
    // the terminal reaches only this program. A tool still running when the time limit
    // passes, or when StopRuns() is called, is ended with every helper it started (its
    // process group asked first, then killed); a tool that ended by itself before that
    // returns as Exited or Signalled.
    virtual RunResult Run(const QString& program, const QStringList& args,
                          const QString& workingDir, const ChunkCallback& onChunk,
                          const RunLimits& limits) = 0;

    // Run() without a time limit. Returns the exit code, or -1 when the program could not
    // be started, was killed or polling stopped because the application is closing.
    int RunCaptured(const QString& program, const QStringList& args, const QString& workingDir,
                    const ChunkCallback& onChunk) {
        const RunResult r = Run(program, args, workingDir, onChunk, RunLimits{});
        return r.end == RunResult::End::Exited ? r.exitCode : -1;
    }

    // Starts `program` detached in `workingDir`; does not wait. False when it cannot start;
    // `error` (when given) then receives the system's reason.
    virtual bool StartDetached(const QString& program, const QStringList& args,
                               const QString& workingDir, QString* error = nullptr) = 0;

    // Ends the tools of every captured run in progress; each of those runs then returns
    // End::Stopped.
    virtual void StopRuns() = 0;
};

// The runner of this platform.
IProcessRunner& DefaultProcessRunner();

// A tool started on its own (no window, output discarded, not awaited) that the caller can
// still end. Until it has been waited for, its process id cannot pass to another process,
// so Terminate can only ever hit the tool this object started.
class StartedProcess {
public:
    // Starts `program` with `args` in `workingDir`; nullptr when it cannot start.
    static std::unique_ptr<StartedProcess> Start(const QString& program, const QStringList& args,
                                                 const QString& workingDir);
    // A tool still running is left running (and waited for in the background when it ends).
    ~StartedProcess();
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    qint64 Id() const { return mId; }
    // Ends the tool at once; false when it has already ended.
    bool Terminate();
    // False once the tool has ended.
    bool Running();

private:
    explicit StartedProcess(qint64 id) : mId(id) {}
    qint64 mId;
    bool mEnded = false;
};

} // namespace tw

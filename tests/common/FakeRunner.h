#pragma once
// A process runner for tests: records every call and plays back what was scripted for it
// (its chunks of output and how it ends), without starting anything.

#include "ProcessRunner.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <functional>

namespace tw::test {

class FakeRunner : public tw::IProcessRunner {
public:
    struct Call {
        QString program;
        QStringList args;
        QString workingDir;
        int timeoutMs = 0;
        bool detached = false;
    };
    // What one run hands back: its chunks in order, then how it ends.
    struct Script {
        QStringList chunks;
        tw::RunResult result = Exit(0);
        // Runs between the chunks (after chunk i when `at` == i + 1; before all when 0), as
        // the window's events run between a real runner's polls.
        std::function<void()> during;
        int at = 0;
    };

    // A run that prints `chunks` and exits 0.
    static Script Output(const QStringList& chunks) {
        Script s;
        s.chunks = chunks;
        return s;
    }
    static tw::RunResult Exit(int code) {
        tw::RunResult r;
        r.end = tw::RunResult::End::Exited;
        r.exitCode = code;
        return r;
    }
    static tw::RunResult Ended(tw::RunResult::End end) {
        tw::RunResult r;
        r.end = end;
        return r;
    }
    static tw::RunResult NotStarted(int error = ENOENT) {
        tw::RunResult r;
        r.startErrno = error;
        r.startError = error == ENOENT ? QStringLiteral("No such file or directory")
                                       : QStringLiteral("Permission denied");
        return r;
    }

    // Scripts are used in the order of the calls; calls beyond them exit 0 with no output.
    QList<Script> scripts;
    QList<Call> calls;
    int stopRequests = 0;
    // StartDetached fails with this text when it is not empty.
    QString detachedError;

    tw::RunResult Run(const QString& program, const QStringList& args, const QString& workingDir,
                      const tw::ChunkCallback& onChunk, const tw::RunLimits& limits) override {
        calls.append({program, args, workingDir, limits.timeoutMs, false});
        const Script script = scripts.value(runIndex_++);
        if (script.result.end == tw::RunResult::End::NotStarted)
            return script.result;
        for (qsizetype i = 0; i <= script.chunks.size(); ++i) {
            if (script.during && script.at == i)
                script.during();
            if (i < script.chunks.size() && onChunk)
                onChunk(script.chunks.at(i));
        }
        if (stopped_) {
            stopped_ = false;
            return Ended(tw::RunResult::End::Stopped);
        }
        return script.result;
    }

    bool StartDetached(const QString& program, const QStringList& args, const QString& workingDir,
                       QString* error) override {
        calls.append({program, args, workingDir, 0, true});
        if (detachedError.isEmpty())
            return true;
        if (error)
            *error = detachedError;
        return false;
    }

    void StopRuns() override {
        ++stopRequests;
        stopped_ = true;
    }

private:
    qsizetype runIndex_ = 0;
    bool stopped_ = false;
};

} // namespace tw::test

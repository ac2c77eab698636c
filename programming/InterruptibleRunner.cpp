#include "InterruptibleRunner.h"

namespace tw {

QString ChipLeftText(ChipLeft left) {
    switch (left) {
    case ChipLeft::Untouched:
        return QStringLiteral("no byte was written yet");
    case ChipLeft::PartlyWritten:
        return QStringLiteral("the chip is partly written");
    case ChipLeft::Written:
        break;
    }
    return QStringLiteral("the programmer had already finished writing");
}

bool WritesChip(const QStringList& args) {
    // Any word that asks for a download or an erase, wherever it stands: a line the programmer
    // refuses counts as well, so a run is never taken for harmless when it is not.
    static const QStringList kWriting{QStringLiteral("-d"), QStringLiteral("--download"),
                                      QStringLiteral("-w"), QStringLiteral("--write"),
                                      QStringLiteral("-e"), QStringLiteral("--erase")};
    for (const QString& a : args)
        if (kWriting.contains(a, Qt::CaseInsensitive))
            return true;
    return false;
}

RunResult InterruptibleRunner::Run(const QString& program, const QStringList& args,
                                   const QString& workingDir, const ChunkCallback& onChunk,
                                   const RunLimits& limits) {
    if (mInterrupted) {
        RunResult stopped;
        stopped.end = RunResult::End::Stopped;
        return stopped;
    }
    const bool writes = WritesChip(args);
    const ChipLeft before = mChip;
    if (writes)
        mChip = ChipLeft::PartlyWritten;
    const RunResult result = mRunner.Run(program, args, workingDir, onChunk, limits);
    if (writes) {
        if (result.end == RunResult::End::NotStarted)
            mChip = before;
        else if (result.end == RunResult::End::Exited)
            mChip = ChipLeft::Written;
    }
    return result;
}

void InterruptibleRunner::Interrupt() {
    mInterrupted = true;
    mRunner.StopRuns();
}

} // namespace tw

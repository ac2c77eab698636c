#include "ProgrammerFront.h"

#include "ChipTable.h"
#include "ConnectedMcu.h"
#include "FirmwareImage.h"
#include "LogPalette.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace tw {

namespace {

using LogFace::kConsolas;

void Note(ILogSink& log, const QString& text) {
    log.WriteLog(QLatin1Char('\n') + text + QLatin1Char('\n'), kConsolas, 9, false,
                 Palette::clSilver);
}

void WriteError(ILogSink& log, const QString& text) {
    log.WriteLog(QLatin1Char('\n') + text + QLatin1Char('\n'), kConsolas, 10, false,
                 Palette::LightRed);
}

} // namespace

quint64 ReadFlashSize(const QString& output) {
    static const QRegularExpression size(
        QStringLiteral("^\\s*Flash size\\s*:\\s*(\\d+)\\s*([KM])Bytes"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    const auto m = size.match(output);
    if (!m.hasMatch())
        return 0;
    const quint64 n = m.captured(1).toULongLong();
    return n *
           (m.captured(2).compare(QLatin1String("M"), Qt::CaseInsensitive) == 0 ? 1048576 : 1024);
}

QString FirstErrorLine(const QString& output) {
    static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
    for (const QString& line : output.split(breaks, Qt::SkipEmptyParts))
        if (line.contains(QLatin1String("error"), Qt::CaseInsensitive))
            return line.trimmed();
    return {};
}

void WriteStartFailure(ILogSink& log, const QString& program, const QString& reason) {
    if (!QFileInfo::exists(program))
        WriteError(log, QStringLiteral("no programmer found at ") + program);
    else
        WriteError(
            log, QStringLiteral("the programmer %1 could not be started: %2").arg(program, reason));
}

std::optional<UniqueIdPlace> UniqueIdPlaceOf(const QString& deviceId) {
    bool ok = false;
    const unsigned id = deviceId.mid(2).toUInt(&ok, 16);
    if (!deviceId.startsWith(QLatin1String("0x")) || !ok)
        return std::nullopt;
    const ChipInfo* chip = FindChip(id);
    if (!chip || chip->uniqueIdAddress == 0)
        return std::nullopt;
    UniqueIdPlace place;
    place.address = chip->uniqueIdAddress;
    // The L0 and L1 keep the third word 0x14 after the first.
    if (chip->family == ChipFamily::L0 || chip->family == ChipFamily::L1)
        place.offsets[2] = 0x14;
    return place;
}

QString ReadUniqueId(const QString& output, const UniqueIdPlace& place) {
    // "0x1FFF7A10 : 0035003A 34385106 32343631", four words to a line.
    static const QRegularExpression row(
        QStringLiteral("^\\s*0x([0-9a-fA-F]{1,8})\\s*:((?:\\s*[0-9a-fA-F]{8})+)\\s*$"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QHash<quint32, QString> words;
    for (auto it = row.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        quint32 address = m.captured(1).toUInt(nullptr, 16);
        for (const QString& word : m.captured(2).split(spaces, Qt::SkipEmptyParts)) {
            words.insert(address, word);
            address += 4;
        }
    }
    QStringList id;
    for (const quint32 offset : place.offsets) {
        const QString word = words.value(place.address + offset);
        if (word.isEmpty())
            return {};
        id << word;
    }
    return id.join(QLatin1Char('-'));
}

ProgrammerFront::ProgrammerFront(IProcessRunner& runner, const ToolsInUse& tools,
                                 ProgrammerLink link)
    : mRunner(runner), mTools(tools), mLink(std::move(link)),
      mProgrammer(ChooseProgrammer(mTools)) {
    if (mLink.transport == Transport::UART)
        mLink.probeSerial.clear();
}

bool ProgrammerFront::ReportMissing(ILogSink& log) const {
    const QFileInfo program(mProgrammer.path);
    if (program.isFile() && program.isExecutable())
        return false;
    WriteStartFailure(log, mProgrammer.path, QStringLiteral("not found"));
    return true;
}

void ProgrammerFront::NoteInUse(ILogSink& log) const {
    if (!mProgrammer.open)
        return;
    log.WriteLog(
        QStringLiteral("\nopen programmer in use; the vendor's STM32_Programmer_CLI would go in ") +
            ToolFolder(mTools.installDir) + QStringLiteral("/\n"),
        kConsolas, 10, false, Palette::LightRed);
}

RunResult ProgrammerFront::Run(const QStringList& args, const ChunkCallback& onChunk,
                               int timeoutMs) const {
    return mRunner.Run(mProgrammer.path, args, mProgrammer.folder, onChunk, RunLimits{timeoutMs});
}

RunResult ProgrammerFront::Query(ConnectedChip& chip, ILogSink& log, int timeoutMs,
                                 bool withoutReset, const ChunkCallback& onChunk) const {
    chip.ToolOutput.clear();
    chip.FlashBytes = 0;
    QString output;
    // Whole lines only: a "device name" line cut between two reads is read as one line.
    qsizetype handed = 0;
    const RunResult result = Run(
        withoutReset ? WatchQueryArguments(mLink.transport, mLink.port, mLink.probeSerial)
                     : QueryArguments(mLink.transport, mLink.port, mLink.probeSerial),
        [&](const QString& chunk) {
            if (onChunk)
                onChunk(chunk);
            output += chunk;
            qsizetype end = output.size();
            while (end > handed && output.at(end - 1) != QLatin1Char('\n') &&
                   output.at(end - 1) != QLatin1Char('\r'))
                --end;
            if (end > handed) {
                ReadConnectedMcu(output.mid(handed, end - handed), chip.ToolOutput,
                                 chip.ConnectedFamily, log);
                handed = end;
            }
        },
        timeoutMs);
    if (handed < output.size()) // the last line, without a line break
        ReadConnectedMcu(output.mid(handed), chip.ToolOutput, chip.ConnectedFamily, log);
    chip.FlashBytes = ReadFlashSize(output);
    chip.ReadOutProtected = SaysReadOutProtected(output);
    if (result.end == RunResult::End::NotStarted)
        WriteStartFailure(log, mProgrammer.path, result.startError);
    else if (result.end == RunResult::End::TimedOut)
        WriteError(log, QStringLiteral("the programmer did not answer within %1 s and was stopped")
                            .arg(timeoutMs / 1000));
    return result;
}

RunResult ProgrammerFront::Upload(const QString& firmwareFile, bool verify,
                                  const QString& startAddr, bool start,
                                  const ChunkCallback& onChunk, ILogSink& log) const {
    const RunResult result = Run(UploadArguments(mLink.transport, mLink.port, firmwareFile, verify,
                                                 startAddr, mLink.probeSerial, start),
                                 onChunk, 0);
    if (result.end == RunResult::End::NotStarted)
        WriteStartFailure(log, mProgrammer.path, result.startError);
    return result;
}

// Runs the programmer to its end and judges it: done only when it ended with exit code 0
// and said no error. Otherwise one light-red line says that nothing was done, and why.
bool ProgrammerFront::RunToEnd(const QStringList& args, const QString& done, const QString& notDone,
                               int timeoutMs, ILogSink& log, CliOutputInterpreter* shown) const {
    NoteInUse(log);
    QString output;
    const RunResult r = Run(
        args,
        [&output, shown](const QString& chunk) {
            output += chunk;
            if (shown)
                shown->InterpretCliOutput(chunk);
        },
        timeoutMs);
    if (shown)
        shown->FlushPending();
    if (r.end == RunResult::End::NotStarted) {
        WriteStartFailure(log, mProgrammer.path, r.startError);
        return false;
    }
    // A protected chip: the remedy alone (shown already when the output was rendered).
    if (SaysReadOutProtected(output)) {
        if (!shown || !shown->SaidReadOutProtected())
            WriteError(log, ReadOutProtectedText());
        return false;
    }
    QString why = FirstErrorLine(output);
    if (why.isEmpty()) {
        switch (r.end) {
        case RunResult::End::Exited:
            if (r.exitCode != 0)
                why = QStringLiteral("the programmer ended with exit code %1").arg(r.exitCode);
            break;
        case RunResult::End::TimedOut:
            why = QStringLiteral("the programmer did not finish within %1 s and was stopped")
                      .arg(timeoutMs / 1000);
            break;
        case RunResult::End::Abandoned:
            return false; // the window is closing
        default:
            why = QStringLiteral("the programmer was stopped before it finished");
            break;
        }
    }
    if (!why.isEmpty()) {
        WriteError(log, notDone + why);
        return false;
    }
    Note(log, done);
    return true;
}

bool ProgrammerFront::Reset(quint32 startAddress, ILogSink& log, int timeoutMs) const {
    Note(log, QStringLiteral("attempting to reset, wait... "));
    return RunToEnd(ResetArguments(HexAddress(startAddress), mLink.probeSerial),
                    QStringLiteral("Reset & Restart done! "),
                    QStringLiteral("the chip was not reset: "), timeoutMs, log);
}

bool ProgrammerFront::Erase(ILogSink& log, int timeoutMs) const {
    Note(log, QStringLiteral("attempting to erase all, wait... "));
    return RunToEnd(EraseArguments(mLink.probeSerial), QStringLiteral("Erase done! "),
                    QStringLiteral("nothing was erased: "), timeoutMs, log);
}

bool ProgrammerFront::ReadMemory(quint32 address, quint32 size, const QString& file, ILogSink& log,
                                 int timeoutMs, CliOutputInterpreter* shown) const {
    Note(log, QStringLiteral("reading memory, wait... "));
    return RunToEnd(
        ReadMemoryArguments(mLink.transport, mLink.port, mLink.probeSerial, address, size, file),
        QStringLiteral("Read done! "), QStringLiteral("nothing was read: "), timeoutMs, log, shown);
}

QString ProgrammerFront::ReadUniqueId(const UniqueIdPlace& place, int timeoutMs) const {
    if (mProgrammer.open)
        return {};
    QString output;
    Run(
        ReadWordsArguments(mLink.transport, mLink.port, mLink.probeSerial, place.address,
                           place.ReadSize()),
        [&output](const QString& chunk) { output += chunk; }, timeoutMs);
    return tw::ReadUniqueId(output, place);
}

} // namespace tw

#include "ToolDiscovery.h"

#include "FileNames.h"
#include "FileReplace.h"
#include "OrvTools.h"
#include "platform/VersionQuery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QVersionNumber>

#include <algorithm>
#include <unistd.h>

namespace tw {

namespace {

const QString kProgrammerName = QStringLiteral("STM32_Programmer_CLI");
const QString kSizeToolName = QStringLiteral("arm-none-eabi-size");

// How far above the starting process's executable an IDE's folder (the one holding
// "plugins") may be.
constexpr int kIdeLevelsUp = 3;

struct Candidate {
    QString path;
    ToolOrigin origin;
    QString source;
};

QString Join(const QString& dir, const QString& name) {
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

// The entries of a folder whose names hold `part` (any case), sorted; none when it is no
// folder.
QStringList EntriesWith(const QString& dir, const QString& part) {
    QStringList found;
    const QStringList names =
        QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names)
        if (name.contains(part, Qt::CaseInsensitive))
            found << Join(dir, name);
    return found;
}

// The IDE folder holding the starting process's executable: the nearest folder above it
// with an IDE's "plugins" folder; empty when the parent is no IDE.
QString ParentIde(const QString& executable) {
    if (executable.isEmpty())
        return {};
    QString dir = QFileInfo(executable).path();
    for (int level = 0; level <= kIdeLevelsUp && !dir.isEmpty(); ++level) {
        const QString plugins = Join(dir, QStringLiteral("plugins"));
        if (!EntriesWith(plugins, QStringLiteral("cubeprogrammer")).isEmpty() ||
            !EntriesWith(plugins, QStringLiteral("gnu-tools-for-stm32")).isEmpty())
            return dir;
        const QString up = QFileInfo(dir).path();
        if (up == dir)
            break;
        dir = up;
    }
    return {};
}

// Every installed IDE: the one that started the program first, then those of the usual
// install folders.
QStringList IdeFolders(const ToolSearchPlaces& places) {
    QStringList ides;
    const QString parent = ParentIde(places.parentExecutable);
    if (!parent.isEmpty())
        ides << parent;
    QStringList roots{places.rootPrefix + QStringLiteral("/opt/st"),
                      places.rootPrefix + QStringLiteral("/opt")};
    if (!places.home.isEmpty())
        roots << Join(places.home, QStringLiteral("st"));
    for (const QString& root : roots)
        for (const QString& ide : EntriesWith(root, QStringLiteral("stm32cubeide")))
            if (!ides.contains(ide))
                ides << ide;
    return ides;
}

// The tool in each IDE plugin whose name holds `plugin`.
QList<Candidate> IdeCandidates(const ToolSearchPlaces& places, const QString& plugin,
                               const QString& tool) {
    QList<Candidate> found;
    for (const QString& ide : IdeFolders(places))
        for (const QString& dir : EntriesWith(Join(ide, QStringLiteral("plugins")), plugin))
            found.append({Join(dir, QStringLiteral("tools/bin/") + tool), ToolOrigin::Ide,
                          IdeName(QFileInfo(ide).fileName())});
    return found;
}

// STM32CubeCLT installations (/opt/st/stm32cubeclt_1.16.0).
QStringList CltFolders(const ToolSearchPlaces& places) {
    QStringList clts;
    QStringList roots{places.rootPrefix + QStringLiteral("/opt/st"),
                      places.rootPrefix + QStringLiteral("/opt")};
    if (!places.home.isEmpty())
        roots << Join(places.home, QStringLiteral("st"));
    for (const QString& root : roots)
        clts << EntriesWith(root, QStringLiteral("stm32cubeclt"));
    return clts;
}

// "stm32cubeclt_1.16.0" gives "STM32CubeCLT 1.16.0".
QString CltName(const QString& folder) {
    static const QRegularExpression named(QStringLiteral("^stm32cubeclt[_-]?(\\d+(?:\\.\\d+)*)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const auto m = named.match(folder);
    return m.hasMatch() ? QStringLiteral("STM32CubeCLT ") + m.captured(1)
                        : QStringLiteral("STM32CubeCLT");
}

QList<Candidate> CubeProgrammerCandidates(const ToolSearchPlaces& places) {
    const QString source = QStringLiteral("STM32CubeProgrammer");
    const QString inBin = QStringLiteral("bin/") + kProgrammerName;
    QStringList dirs;
    if (!places.home.isEmpty())
        dirs << Join(places.home,
                     QStringLiteral("STMicroelectronics/STM32Cube/STM32CubeProgrammer"));
    dirs << places.rootPrefix +
                QStringLiteral("/usr/local/STMicroelectronics/STM32Cube/STM32CubeProgrammer");
    dirs << EntriesWith(places.rootPrefix + QStringLiteral("/opt/st"),
                        QStringLiteral("cubeprogrammer"));
    if (!places.home.isEmpty())
        dirs << EntriesWith(Join(places.home, QStringLiteral("st")),
                            QStringLiteral("cubeprogrammer"));
    QList<Candidate> found;
    for (const QString& dir : dirs)
        found.append({Join(dir, inBin), ToolOrigin::CubeProgrammer, source});
    // STM32CubeCLT, the command-line tool set, carries STM32CubeProgrammer too.
    for (const QString& clt : CltFolders(places))
        found.append({Join(clt, QStringLiteral("STM32CubeProgrammer/") + inBin),
                      ToolOrigin::CubeProgrammer, CltName(QFileInfo(clt).fileName())});
    return found;
}

QList<Candidate> PathCandidates(const ToolSearchPlaces& places, const QString& tool) {
    QList<Candidate> found;
    for (const QString& dir : places.pathDirs)
        if (!dir.isEmpty())
            found.append({Join(dir, tool), ToolOrigin::SystemPath, QStringLiteral("PATH")});
    return found;
}

bool IsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString CanonicalOrSelf(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// A copy's answer as remembered: the version it gave ("" none) and why it gave none.
struct Answer {
    QString version;
    QString why;
};

// What identifies a copy's file: a changed file is asked again.
struct FileStamp {
    qint64 size = -1;
    qint64 modifiedMs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const QString& path) {
    const QFileInfo info(path);
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

// A copy that gave no answer is asked again after this long.
constexpr qint64 kSilenceKeptMs = 24 * 3600 * 1000;
// The answers file is small; anything larger is not read.
constexpr qint64 kMaxAnswersFileBytes = 1 << 20;

// The answers remembered across starts, one line per copy:
// size TAB last-write ms TAB asked at ms TAB version TAB why TAB canonical path.
class RememberedAnswers {
public:
    explicit RememberedAnswers(QString file) : mFile(std::move(file)) {
        const QFileInfo info(mFile);
        if (mFile.isEmpty() || !info.isFile() || info.size() > kMaxAnswersFileBytes)
            return;
        QFile in(mFile);
        if (!in.open(QIODevice::ReadOnly))
            return;
        const QList<QByteArray> lines = in.read(kMaxAnswersFileBytes).split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() != 6)
                continue;
            Entry entry;
            entry.stamp = {fields[0].toLongLong(), fields[1].toLongLong()};
            entry.askedMs = fields[2].toLongLong();
            entry.answer = {QString::fromUtf8(fields[3]), QString::fromUtf8(fields[4])};
            mEntries.insert(PathFromNative(fields[5]), entry);
        }
    }

    // The answer remembered for the copy at `canonical`, while it is the same file and the
    // answer is not too old.
    std::optional<Answer> Find(const QString& canonical, qint64 nowMs) const {
        const auto it = mEntries.constFind(canonical);
        if (it == mEntries.constEnd() || !(it->stamp == StampOf(canonical)) ||
            (it->answer.version.isEmpty() && nowMs - it->askedMs >= kSilenceKeptMs))
            return std::nullopt;
        return it->answer;
    }

    void Remember(const QString& canonical, const Answer& answer, qint64 nowMs) {
        mEntries.insert(canonical, {StampOf(canonical), nowMs, answer});
        mChanged = true;
    }

    // Writes the answers of the copies still there, when any was added.
    void Save() const {
        if (!mChanged || mFile.isEmpty())
            return;
        QByteArray out;
        const auto clean = [](const QString& text) {
            QString t = text;
            return t.replace(QLatin1Char('\t'), QLatin1Char(' '))
                .replace(QLatin1Char('\n'), QLatin1Char(' '))
                .toUtf8();
        };
        for (auto it = mEntries.constBegin(); it != mEntries.constEnd(); ++it) {
            const QByteArray path = NativePath(it.key());
            if (path.contains('\t') || path.contains('\n') || !QFileInfo::exists(it.key()))
                continue;
            out += QByteArray::number(it->stamp.size) + '\t' +
                   QByteArray::number(it->stamp.modifiedMs) + '\t' +
                   QByteArray::number(it->askedMs) + '\t' + clean(it->answer.version) + '\t' +
                   clean(it->answer.why) + '\t' + path + '\n';
        }
        if (QDir().mkpath(QFileInfo(mFile).absolutePath()))
            WriteFileAtomically(mFile, out);
    }

private:
    struct Entry {
        FileStamp stamp;
        qint64 askedMs = 0;
        Answer answer;
    };
    QString mFile;
    QHash<QString, Entry> mEntries;
    bool mChanged = false;
};

using VersionOfOutput = QString (*)(const QString&);

// Where one tool is searched, in the order of the places' priority.
struct ToolSearch {
    QList<Candidate> first;     // the first of these that answers
    QList<Candidate> installed; // else the newest of these
    QList<Candidate> path;      // else the first of these
    VersionOfOutput version = nullptr;
};

// The answers of every copy the searches find, asked all at once.
class Answers {
public:
    Answers(const QList<const ToolSearch*>& searches, const ToolSearchPlaces& places,
            const VersionAsker& ask) {
        RememberedAnswers remembered(places.answersFile);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QStringList toAsk;
        QList<VersionOfOutput> parsers;
        for (const ToolSearch* search : searches)
            for (const QList<Candidate>* group :
                 {&search->first, &search->installed, &search->path})
                for (const Candidate& c : *group) {
                    if (!IsExecutableFile(c.path))
                        continue;
                    const QString key = CanonicalOrSelf(c.path);
                    if (mKnown.contains(key) || toAsk.contains(key))
                        continue;
                    if (const auto answer = remembered.Find(key, now)) {
                        mKnown.insert(key, *answer);
                        continue;
                    }
                    toAsk << key;
                    parsers << search->version;
                }
        const QList<VersionAnswer> replies =
            ask && !toAsk.isEmpty() ? ask(toAsk) : QList<VersionAnswer>();
        for (qsizetype i = 0; i < toAsk.size(); ++i) {
            const VersionAnswer reply =
                replies.value(i, {std::nullopt, QStringLiteral("not asked")});
            Answer answer;
            if (reply.output) {
                answer.version = parsers[i](*reply.output);
                if (answer.version.isEmpty())
                    answer.why = QStringLiteral("no version in its answer");
            } else {
                answer.why = reply.why;
            }
            mKnown.insert(toAsk[i], answer);
            remembered.Remember(toAsk[i], answer, now);
        }
        remembered.Save();
    }

    // The version the copy gives; empty when it is not there or does not answer.
    QString VersionOf(const QString& path) const {
        if (!IsExecutableFile(path))
            return {};
        return mKnown.value(CanonicalOrSelf(path)).version;
    }

    // The copies found that gave no version, in the order they were found.
    QList<PassedOver> Silent(const ToolSearch& search) const {
        QList<PassedOver> silent;
        for (const QList<Candidate>* group : {&search.first, &search.installed, &search.path})
            for (const Candidate& c : *group) {
                const auto it = mKnown.constFind(CanonicalOrSelf(c.path));
                if (IsExecutableFile(c.path) && it != mKnown.constEnd() && it->version.isEmpty() &&
                    std::none_of(silent.cbegin(), silent.cend(),
                                 [&c](const PassedOver& p) { return p.path == c.path; }))
                    silent.append({c.path, it->why});
            }
        return silent;
    }

    // The first candidate that answers.
    std::optional<FoundTool> First(const QList<Candidate>& candidates) const {
        for (const Candidate& c : candidates) {
            const QString version = VersionOf(c.path);
            if (!version.isEmpty())
                return FoundTool{c.path, version, c.origin, c.source};
        }
        return std::nullopt;
    }

    // The candidate that answers with the highest version; the earlier one when equal.
    std::optional<FoundTool> Newest(const QList<Candidate>& candidates) const {
        std::optional<FoundTool> best;
        QVersionNumber bestVersion;
        for (const Candidate& c : candidates) {
            const QString version = VersionOf(c.path);
            if (version.isEmpty())
                continue;
            const QVersionNumber number = QVersionNumber::fromString(version);
            if (!best || QVersionNumber::compare(number, bestVersion) > 0) {
                best = FoundTool{c.path, version, c.origin, c.source};
                bestVersion = number;
            }
        }
        return best;
    }

    FoundTool Pick(const ToolSearch& search) const {
        if (auto found = First(search.first))
            return *found;
        if (auto found = Newest(search.installed))
            return *found;
        if (auto found = First(search.path))
            return *found;
        return {};
    }

private:
    QHash<QString, Answer> mKnown; // canonical path -> answer
};

QString StripColourCodes(const QString& text) {
    static const QRegularExpression codes(QStringLiteral("\x1b\\[[0-9;]*[A-Za-z]"));
    QString plain = text;
    return plain.remove(codes);
}

} // namespace

QString FoundTool::Folder() const {
    if (path.isEmpty())
        return {};
    return QFileInfo(CanonicalOrSelf(path)).path();
}

ToolSearchPlaces ToolSearchPlaces::OfThisProcess() {
    ToolSearchPlaces places;
    places.rootPrefix = qEnvironmentVariable("TARNWICK_TOOLS_ROOT");
    places.home = HomeFolderPath();
    for (const QString& dir : qEnvironmentVariable("PATH").split(QLatin1Char(':')))
        if (!dir.isEmpty() && !places.pathDirs.contains(dir))
            places.pathDirs << dir;
    places.parentExecutable =
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(::getppid())).symLinkTarget();
    // Beside the settings of the running program, named after it as they are.
    QString baseName = QCoreApplication::instance()
                           ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                           : QString();
    if (baseName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        baseName.chop(4);
    const QString config = ConfigFolderPath();
    if (!config.isEmpty() && !baseName.isEmpty())
        places.answersFile =
            config + QLatin1Char('/') + baseName + QStringLiteral("/tool-versions");
    return places;
}

VersionAsker ProcessVersionAsker(int timeoutMs) {
    return [timeoutMs](const QStringList& programs) {
        QList<VersionAnswer> answers;
        for (const platform::VersionReply& reply :
             platform::AskVersions(programs, timeoutMs, kMaxVersionAnswerBytes)) {
            switch (reply.end) {
            case platform::VersionReply::End::Answered:
                answers.append({QString::fromLocal8Bit(reply.output), {}});
                break;
            case platform::VersionReply::End::NotStarted:
                answers.append({std::nullopt, QStringLiteral("not started: ") + reply.why});
                break;
            case platform::VersionReply::End::TimedOut:
                answers.append({std::nullopt, QStringLiteral("no answer within %1 s")
                                                  .arg(QString::number(timeoutMs / 1000.0))});
                break;
            case platform::VersionReply::End::TooLong:
                answers.append({std::nullopt, QStringLiteral("printed more than %1 KiB")
                                                  .arg(kMaxVersionAnswerBytes / 1024)});
                break;
            }
        }
        return answers;
    };
}

QString ProgrammerVersion(const QString& output) {
    static const QRegularExpression line(
        QStringLiteral("STM32CubeProgrammer version\\s*:?\\s*v?(\\d+(?:\\.\\d+)*)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = line.match(StripColourCodes(output));
    return m.hasMatch() ? m.captured(1) : QString();
}

QString SizeToolVersion(const QString& output) {
    // "GNU size (GNU Tools for STM32 11.3.rel1.20230519-1941) 2.38.20220708": the version is
    // the last word of the first line.
    static const QRegularExpression first(
        QStringLiteral("^\\s*GNU size\\b.*\\s(\\d+(?:\\.\\d+)+)\\S*\\s*$"),
        QRegularExpression::MultilineOption);
    const QString plain = StripColourCodes(output);
    const auto m = first.match(plain.left(plain.indexOf(QLatin1Char('\n'))));
    return m.hasMatch() ? m.captured(1) : QString();
}

QString IdeName(const QString& ideFolder) {
    static const QRegularExpression named(QStringLiteral("^stm32cubeide[_-]?(\\d+(?:\\.\\d+)*)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const auto m = named.match(ideFolder);
    return m.hasMatch() ? QStringLiteral("STM32CubeIDE ") + m.captured(1)
                        : QStringLiteral("STM32CubeIDE");
}

namespace {

ToolSearch ProgrammerSearch(const QString& installDir, const QString& chosenPath,
                            const ToolSearchPlaces& places) {
    ToolSearch search;
    search.version = ProgrammerVersion;
    search.first = {{installDir + QStringLiteral("tools/bin/") + kProgrammerName,
                     ToolOrigin::ToolFolder, QStringLiteral("tool folder")}};
    const QString chosen = chosenPath.trimmed();
    if (!chosen.isEmpty())
        search.first.append({QFileInfo(chosen).isDir() ? Join(chosen, kProgrammerName) : chosen,
                             ToolOrigin::Setting, QStringLiteral("chosen in the options")});
    search.installed = IdeCandidates(places, QStringLiteral("cubeprogrammer"), kProgrammerName) +
                       CubeProgrammerCandidates(places);
    search.path = PathCandidates(places, kProgrammerName);
    return search;
}

ToolSearch SizeToolSearch(const QString& installDir, const ToolSearchPlaces& places) {
    ToolSearch search;
    search.version = SizeToolVersion;
    search.first = {{installDir + QStringLiteral("tools/bin/") + kSizeToolName,
                     ToolOrigin::ToolFolder, QStringLiteral("tool folder")}};
    search.installed = IdeCandidates(places, QStringLiteral("gnu-tools-for-stm32"), kSizeToolName);
    for (const QString& clt : CltFolders(places))
        search.installed.append(
            {Join(clt, QStringLiteral("GNU-tools-for-STM32/bin/") + kSizeToolName),
             ToolOrigin::CubeProgrammer, CltName(QFileInfo(clt).fileName())});
    search.path = PathCandidates(places, kSizeToolName);
    return search;
}

FoundTool Find(const ToolSearch& search, const ToolSearchPlaces& places,
               const VersionAsker& askVersion, QList<PassedOver>* silent) {
    const Answers answers({&search}, places, askVersion);
    if (silent)
        *silent = answers.Silent(search);
    return answers.Pick(search);
}

} // namespace

FoundTool FindVendorProgrammer(const QString& installDir, const QString& chosenPath,
                               const ToolSearchPlaces& places, const VersionAsker& askVersion,
                               QList<PassedOver>* silent) {
    return Find(ProgrammerSearch(installDir, chosenPath, places), places, askVersion, silent);
}

FoundTool FindSizeTool(const QString& installDir, const ToolSearchPlaces& places,
                       const VersionAsker& askVersion, QList<PassedOver>* silent) {
    return Find(SizeToolSearch(installDir, places), places, askVersion, silent);
}

DiscoveredTools DiscoverTools(const QString& installDir, const QString& chosenPath,
                              const ToolSearchPlaces& places, const VersionAsker& askVersion) {
    const ToolSearch programmer = ProgrammerSearch(installDir, chosenPath, places);
    const ToolSearch sizeTool = SizeToolSearch(installDir, places);
    const Answers answers({&programmer, &sizeTool}, places, askVersion);
    DiscoveredTools tools;
    tools.installDir = installDir;
    tools.chosenPath = chosenPath;
    tools.programmer = answers.Pick(programmer);
    tools.sizeTool = answers.Pick(sizeTool);
    tools.passedOver = answers.Silent(programmer) + answers.Silent(sizeTool);
    for (const PassedOver& copy : tools.passedOver)
        tools.silent << copy.path;
    return tools;
}

QString PassedOverLine(const DiscoveredTools& tools) {
    if (tools.passedOver.isEmpty())
        return {};
    QStringList copies;
    for (const PassedOver& copy : tools.passedOver)
        copies << copy.path + QStringLiteral(" (") + copy.why + QLatin1Char(')');
    return QStringLiteral("passed over, no answer to --version: ") +
           copies.join(QStringLiteral(", "));
}

QString SizeToolPath(const ToolsInUse& tools) {
    const QString inToolFolder = tools.installDir + QStringLiteral("tools/bin/arm-none-eabi-size");
    if (!tools.found)
        return inToolFolder;
    const QFileInfo info(inToolFolder);
    if (info.isFile() && info.isExecutable() && !tools.found->silent.contains(inToolFolder))
        return inToolFolder;
    return tools.found->sizeTool.Found() ? tools.found->sizeTool.path : inToolFolder;
}

} // namespace tw

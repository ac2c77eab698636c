#include "CommandLineMode.h"

#include "BuildInfo.h"
#include "CliContract.h"
#include "CliOutputInterpreter.h"
#include "ConnectedMcu.h"
#include "FirmwareImage.h"
#include "FirmwareProject.h"
#include "IdeStart.h"
#include "InterruptibleRunner.h"
#include "LogPalette.h"
#include "MemoryUsage.h"
#include "MessageBox.h"
#include "OrvFormSR.h"
#include "ProbeActions.h"
#include "ProbeSelection.h"
#include "ProductionRun.h"
#include "ProgramContext.h"
#include "ProgrammerFront.h"
#include "Settings.h"
#include "StLinkPresence.h"
#include "TerminalLog.h"
#include "ToolPreparation.h"
#include "UploadWorkflow.h"
#include "platform/InterruptSignal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace tw {

namespace {

using LogFace::kConsolas;

// The subcommands: how many arguments each takes besides its options, and its lines of the
// help.
struct CommandRule {
    const char* name;
    qsizetype arguments;
    const char* help;
};
const CommandRule kCommands[] = {
    {"upload", 1,
     "  Tarnwick upload FILE.elf|.hex|.bin [--project DIR] [--address A] [--uart PORT]\n"
     "                  [--probe SERIAL] [--verify] [--no-start]\n"
     "                  [--watch [--record DIR] [--count N]]\n"
     "      the IDE's upload: the chip is asked, checked against the project (given, or\n"
     "      the folder above the build's when it holds .cproject), the memory use shown,\n"
     "      the file written and started. --address: where a .bin goes (UART) or starts.\n"
     "      --watch: a production run: every board connected in turn gets the file\n"
     "      (checked, written, verified, started), one CSV line per board in the\n"
     "      --record folder (default: here); ends after --count passed boards or at\n"
     "      Ctrl-C, after the board in progress (Ctrl-C again aborts that board, which\n"
     "      is recorded as aborted). Exit 0 when no board failed and every line was\n"
     "      recorded.\n"},
    {"read", 1,
     "  Tarnwick read FILE.bin|.hex [--address A] [--size N] [--uart PORT] [--probe SERIAL]\n"
     "      reads the chip's flash into FILE (raw bytes, or Intel HEX for .hex): from\n"
     "      --address (default 0x08000000) for --size bytes (default: to the end of the\n"
     "      flash the chip reports); the file is written whole or not at all\n"},
    {"check", 0, "  Tarnwick check [--uart PORT] [--probe SERIAL]   names the connected chip\n"},
    {"erase", 0,
     "  Tarnwick erase [--probe SERIAL]                 erases the whole flash (SWD)\n"},
    {"reset", 0,
     "  Tarnwick reset [--probe SERIAL]                 resets and starts the chip (SWD)\n"},
    {"info", 2,
     "  Tarnwick info BUILD-WITHOUT-EXTENSION PROJECT-DIR\n"
     "      the project's target and its Flash and RAM use; no probe needed\n"},
    {"help", 0, ""},
};

const CommandRule* FindCommand(const QString& name) {
    for (const CommandRule& c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

QStringList CommandNames() {
    QStringList names;
    for (const CommandRule& c : kCommands)
        names << QString::fromLatin1(c.name);
    return names;
}

const QStringList kSubcommands = CommandNames();

struct Options {
    QString command;
    QStringList positional;
    // The positional arguments' bytes as the command line gave them (a file's name may not be
    // valid UTF-8).
    QList<QByteArray> rawPositional;
    QList<qsizetype> positionalAt; // where in the arguments
    QString project, address, uart, probe, record;
    quint32 size = 0; // read: how many bytes, 0: to the end of the flash
    int count = 0;    // --watch: end after this many passed boards, 0: when stopped
    bool watch = false;
    bool verify = false;
    bool noStart = false;
    bool json = false;
    QString color = QStringLiteral("auto");
    QString error; // a wrong command line
};

// The names the programmer takes for its other connections (the ST-Link, JTAG, DFU, ...):
// never a serial port.
bool ReservedPortName(const QString& port) {
    static const QRegularExpression reserved(
        QStringLiteral("^(swd|jtag|usb\\d*|spi\\d*|i2c\\d*|can\\d*)$"),
        QRegularExpression::CaseInsensitiveOption);
    return reserved.match(port.trimmed()).hasMatch();
}

// Why the --address value is no address the chip can start at; empty when it is one. Where
// it lies is checked against the chip's flash once the chip has answered.
QString AddressProblem(const QString& text) {
    quint32 address = 0;
    if (!ParseAddress(text, address))
        return QStringLiteral("--address takes an address such as 0x08000000, not ") + text;
    if (address % 4 != 0)
        return QStringLiteral("--address must be word-aligned (a multiple of 4): ") + text;
    return {};
}

// The options: whether each takes a value, and how it is taken. `take` gives the problem with
// the value, empty when it is fine. `help`: its lines under "Options for all of them" (the
// others are in their commands' lines).
struct OptionRule {
    const char* name;
    bool takesValue;
    QString (*take)(Options& o, const QString& value);
    const char* help = nullptr;
};

QString TakeUart(Options& o, const QString& value) {
    // The programmer runs in its own folder: the port is named from here.
    o.uart = QDir::cleanPath(QDir::current().absoluteFilePath(value));
    if (ReservedPortName(value))
        return QStringLiteral("--uart takes a serial port such as /dev/ttyUSB0, not ") + value +
               QStringLiteral(" (without --uart the ST-Link is used)");
    return {};
}

QString TakeCount(Options& o, const QString& value) {
    bool ok = false;
    o.count = value.toInt(&ok);
    if (!ok || o.count < 0)
        return QStringLiteral("--count takes a number of boards");
    return {};
}

QString TakeSize(Options& o, const QString& value) {
    if (!ParseAddress(value, o.size) || o.size == 0)
        return QStringLiteral("--size takes a number of bytes such as 65536 or 0x10000, not ") +
               value;
    return {};
}

const OptionRule kOptions[] = {
    {"--project", true,
     [](Options& o, const QString& v) {
         o.project = v;
         return QString();
     }},
    {"--address", true,
     [](Options& o, const QString& v) {
         o.address = v;
         return AddressProblem(v);
     }},
    {"--size", true, TakeSize},
    {"--uart", true, TakeUart},
    {"--probe", true,
     [](Options& o, const QString& v) {
         o.probe = v;
         return QString();
     }},
    {"--record", true,
     [](Options& o, const QString& v) {
         o.record = v;
         return QString();
     }},
    {"--count", true, TakeCount},
    {"--verify", false,
     [](Options& o, const QString&) {
         o.verify = true;
         return QString();
     }},
    {"--no-start", false,
     [](Options& o, const QString&) {
         o.noStart = true;
         return QString();
     }},
    {"--watch", false,
     [](Options& o, const QString&) {
         o.watch = true;
         return QString();
     }},
    {"--json", false,
     [](Options& o, const QString&) {
         o.json = true;
         return QString();
     },
     "  --json                  one summary object on standard output at the end (the\n"
     "                          log goes to standard error)\n"},
    {"--color", true,
     [](Options& o, const QString& v) {
         o.color = v;
         return QString();
     },
     "  --color=auto|always|never   colours on a terminal unless NO_COLOR is set\n"},
};

const OptionRule* FindOption(const QString& name) {
    for (const OptionRule& rule : kOptions)
        if (name == QLatin1String(rule.name))
            return &rule;
    return nullptr;
}

Options Parse(const QStringList& args) {
    Options o;
    o.command = args.value(0);
    QStringList given; // every option counts once: a second one is a mistake, not an override
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString a = args.at(i);
        QString value;
        bool hasValue = false;
        if (a.startsWith(QLatin1String("--")) && a.contains(QLatin1Char('='))) {
            value = a.mid(a.indexOf(QLatin1Char('=')) + 1);
            a = a.left(a.indexOf(QLatin1Char('=')));
            hasValue = true;
        }
        if (a.startsWith(QLatin1String("--"))) {
            if (given.contains(a)) {
                o.error = a + QStringLiteral(" is given twice");
                return o;
            }
            given << a;
        }
        const OptionRule* rule = FindOption(a);
        if (rule && rule->takesValue) {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    o.error = a + QStringLiteral(" needs a value");
                    return o;
                }
                value = args.at(++i);
            }
            // An empty value (a script's unset variable) would quietly mean "any".
            if (value.trimmed().isEmpty()) {
                o.error = a + QStringLiteral(" is given an empty value");
                return o;
            }
            o.error = rule->take(o, value);
        } else if (hasValue) {
            o.error = QStringLiteral("unknown option ") + a;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.command = QStringLiteral("help");
            return o;
        } else if (rule) {
            rule->take(o, {});
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            o.error = QStringLiteral("unknown option ") + a;
        } else {
            o.positional << a;
            o.positionalAt << i;
        }
        if (!o.error.isEmpty())
            return o;
    }
    if (o.color != QLatin1String("auto") && o.color != QLatin1String("always") &&
        o.color != QLatin1String("never"))
        o.error = QStringLiteral("--color takes auto, always or never");
    const CommandRule* command = FindCommand(o.command);
    const qsizetype wanted = command ? command->arguments : 0;
    if (o.error.isEmpty() && o.command != QLatin1String("help") && o.positional.size() != wanted)
        o.error = wanted == 0 ? QStringLiteral("%1 takes no file").arg(o.command)
                              : QStringLiteral("%1 takes %2 argument%3")
                                    .arg(o.command)
                                    .arg(wanted)
                                    .arg(wanted == 1 ? QString() : QStringLiteral("s"));
    const bool uartAllowed = o.command != QLatin1String("info");
    if (o.error.isEmpty() && !uartAllowed && (!o.uart.isEmpty() || !o.probe.isEmpty()))
        o.error = QStringLiteral("info needs no probe and no port");
    const bool reading = o.command == QLatin1String("read");
    if (o.error.isEmpty() && !reading && o.size > 0)
        o.error = QStringLiteral("--size belongs to read");
    if (o.error.isEmpty() && o.command != QLatin1String("upload") &&
        (!o.project.isEmpty() || (!o.address.isEmpty() && !reading) || o.verify || o.noStart ||
         o.watch))
        o.error = QStringLiteral(
            "--project, --address, --verify, --no-start and --watch belong to upload");
    if (o.error.isEmpty() && !o.watch && (!o.record.isEmpty() || o.count > 0))
        o.error = QStringLiteral("--record and --count belong to upload --watch");
    if (o.error.isEmpty() && o.watch && o.noStart)
        o.error = QStringLiteral("--watch starts every board; --no-start does not go with it");
    return o;
}

void Print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

const char kUsageLine[] =
    "usage: Tarnwick upload|read|check|erase|reset|info ... (Tarnwick --help for more)\n";

// The window's view of an upload, on a terminal: the memory panel as two lines, the result
// kept for the exit code.
class TerminalUploadView : public IUploadView {
public:
    TerminalUploadView(ILogSink& log, const ProgramContext& context)
        : mLog(log), mContext(context) {}
    void SetBusy(bool) override {}
    void LookForStLink() override {
        tw::LookForStLink(
            mLog, [this] { return ListUsbDevices(mContext.Lister()); }, mContext.InstallDir());
    }
    bool AutoCloseAllowed() const override { return false; }
    void ArmAutoClose() override {}
    void ShowMemoryUsage(const MemoryDisplay& d) override {
        using namespace Palette;
        mLog.WriteLog(QStringLiteral("Flash used    : "), kConsolas, 10, false, clAqua);
        mLog.WriteLog(QStringLiteral("%1 of %2\n").arg(d.FlashUsedText, d.FlashText), kConsolas, 10,
                      false, clWhite);
        mLog.WriteLog(QStringLiteral("RAM used      : "), kConsolas, 10, false, clAqua);
        mLog.WriteLog(QStringLiteral("%1 of %2\n").arg(d.RamUsedText, d.RamText), kConsolas, 10,
                      false, clWhite);
    }
    void ShowUploadResult(bool succeeded, bool) override { mSucceeded = succeeded; }
    void ScrollLogToEnd() override {}

    bool mSucceeded = false;

private:
    ILogSink& mLog;
    const ProgramContext& mContext;
};

// A production run on a terminal: each board's block is in the log already.
class TerminalProductionView : public IProductionView {
public:
    void ShowTally(const ProductionTally&) override {}
    void ShowProductionState(ProductionState) override {}
    void SetBusy(bool) override {}
    void ScrollLogToEnd() override {}
};

// Tool preparation without a splash window.
class QuietToolView : public IToolPreparationView {
public:
    void ShowSplash() override { mShown = true; }
    void HideSplash() override { mShown = false; }
    bool SplashVisible() const override { return mShown; }
    void SetHourglass(bool) override {}
    void Wait(unsigned) override {}

private:
    bool mShown = false;
};

// The exit code of a run that failed after the programmer was started: a missing tool,
// nothing that answered, or the programmer's own failure.
int FailureCode(const QStringList& redLines, bool chipAnswered) {
    switch (SortFailure(redLines, chipAnswered)) {
    case RunFailure::ToolMissing:
        return cli_exit::kToolMissing;
    case RunFailure::NothingAnswered:
        return cli_exit::kNoChip;
    default:
        return cli_exit::kToolFailed;
    }
}

// The exit code of a run in which no chip answered: a missing tool, or nothing answered.
int NoChipCode(const QStringList& redLines) {
    return SortFailure(redLines, false) == RunFailure::ToolMissing ? cli_exit::kToolMissing
                                                                   : cli_exit::kNoChip;
}

class Session {
public:
    explicit Session(const Options& o) : mOptions(o) {
        const bool terminal = ::isatty(o.json ? STDERR_FILENO : STDOUT_FILENO) == 1;
        const bool colour =
            o.color == QLatin1String("always") || (o.color == QLatin1String("auto") && terminal &&
                                                   qEnvironmentVariableIsEmpty("NO_COLOR"));
        FILE* stream = o.json ? stderr : stdout;
        mLog = std::make_unique<TerminalLog>(
            [stream](const QByteArray& b) {
                std::fwrite(b.constData(), 1, size_t(b.size()), stream);
                std::fflush(stream);
            },
            terminal, colour);
        mContext = std::make_unique<ProgramContext>(&mOwner, QString(), *mLog);
        mRunner = std::make_unique<InterruptibleRunner>(mContext->Runner());
        mContext->Settings().Loaded();
        mTimer.start();
    }

    int Run() {
        // Ctrl-C and a polite kill stop the programmer, with the helpers it started, instead
        // of this program, which then says what was left of the chip.
        const platform::InterruptSignal interrupt([this](int signal) { Interrupted(signal); });
        const QString& c = mOptions.command;
        int code = cli_exit::kUsage;
        if (c == QLatin1String("info"))
            code = Info();
        else {
            Prepare();
            QCoreApplication::processEvents(); // a signal that came meanwhile
            if (mSignal != 0)
                code = cli_exit::kDone; // nothing started: the interruption decides below
            else if (!ChooseProbe())
                code = cli_exit::kUsage;
            else if (c == QLatin1String("upload"))
                code = Upload();
            else if (c == QLatin1String("check"))
                code = Check();
            else if (c == QLatin1String("read"))
                code = Read();
            else
                code = ProbeAction();
        }
        code = AfterInterruption(code);
        mLog->Finish();
        if (mOptions.json)
            Print(stdout, Summary(code) + QLatin1Char('\n'));
        return code;
    }

private:
    void Interrupted(int signal) {
        if (mSignal == 0)
            mSignal = signal;
        mRunner->Interrupt();
    }

    ChipLeft Left() const { return mAbortedBoard ? *mAbortedBoard : mRunner->Chip(); }

    // After a SIGINT, SIGTERM or SIGHUP: what the stopped programmer left of the chip, and
    // the shell's exit code for the signal (130, 143, 129).
    int AfterInterruption(int code) {
        QCoreApplication::processEvents(); // a signal not taken yet
        if (mSignal == 0)
            return code;
        mLog->WriteLog(QStringLiteral("\ninterrupted: ") + ChipLeftText(Left()) + QLatin1Char('\n'),
                       kConsolas, 10, false, Palette::LightRed);
        return 128 + mSignal;
    }

    void Problem(const QString& text) {
        mLog->WriteLog(text + QLatin1Char('\n'), kConsolas, 10, false, Palette::LightRed);
    }

    Transport TransportOf() const {
        return mOptions.uart.isEmpty() ? Transport::SWD : Transport::UART;
    }

    // The program's folder and the tools carried inside the executable, as the window's
    // start prepares them.
    void Prepare() {
        mContext->PrepareFolders();
        mContext->LoadStore();
        mContext->LoadUsbLister();
        QuietToolView view;
        ToolPreparation(*mLog, mContext->StoredFiles(), view, mContext->InstallDir(),
                        OpenOcdArchive(), ToolsArchive(mContext->ToolsProgrammer()))
            .PrepareTools();
        mContext->FindTools();
        mFront.emplace(*mRunner, mContext->Tools(),
                       ProgrammerLink{TransportOf(), mOptions.uart, mOptions.probe});
        WriteToolsInUse(*mFront, *mLog);
    }

    // The probe of an SWD command: --probe as given; else the one chosen last (in the window)
    // when it is connected; else a lone one. With several connected and none of them chosen
    // nobody is asked: false, with the list (the command line is wrong).
    bool ChooseProbe() {
        if (TransportOf() == Transport::UART)
            return true;
        const ProbeSelection probes(
            [] { return ListStLinkProbes(); },
            {[this] { return mContext->Settings().Read(settings::kProbeSerial); }, {}});
        const ProbeSelection::Result chosen = probes.Choose(nullptr, mOptions.probe);
        if (!chosen.Usable()) {
            Problem(SeveralProbesText(chosen.probes, QStringLiteral("name one with --probe")));
            return false;
        }
        mFront->SetProbe(chosen.serial);
        return true;
    }

    bool ProgrammerMissing() { return mFront->ReportMissing(*mLog); }

    // Reads the linker map and the project file; false (with the reason) for a map that
    // cannot be read.
    bool ReadProject(const QString& buildBase, const QString& projectDir) {
        const QString map = buildBase + QStringLiteral(".map");
        if (!QFileInfo(map).isFile()) {
            Problem(QStringLiteral("no linker map ") + map);
            return false;
        }
        try {
            ReadBuildFiles(buildBase, mBuild, *mLog,
                           QDir(projectDir).filePath(QStringLiteral(".cproject")));
        } catch (const std::exception& e) {
            Problem(QString::fromUtf8(e.what()));
            return false;
        }
        mTargetKnown = true;
        return true;
    }

    // A file named in bytes that are not valid UTF-8 (a Latin-1 name on a UTF-8 system) has a
    // name Qt's strings cannot hold. It is reached through a symbolic link in a folder of this
    // run, named as given with '?' for those bytes, and so is the linker map beside it. The
    // link, or the name as given when it is valid or names nothing.
    QString Reachable(const QString& given, const QByteArray& raw) {
        namespace fs = std::filesystem;
        if (QFile::encodeName(given) == raw || !mLinks.isValid())
            return given;
        std::error_code error;
        const fs::path target = fs::absolute(fs::path(raw.toStdString()), error);
        if (error || !fs::is_regular_file(target, error))
            return given;
        const auto link = [this](const fs::path& to) {
            QString name = QString::fromLocal8Bit(to.filename().string());
            name.replace(QChar::ReplacementCharacter, QLatin1Char('?'));
            const QString path = mLinks.filePath(name);
            std::error_code e;
            fs::create_symlink(to, fs::path(QFile::encodeName(path).toStdString()), e);
            return e ? QString() : path;
        };
        fs::path map = target;
        map.replace_extension(".map");
        if (fs::is_regular_file(map, error))
            link(map);
        const QString linked = link(target);
        return linked.isEmpty() ? given : linked;
    }

    int Upload() {
        // `place`: where the file lies, for its project; `file`: how it is read.
        const QFileInfo place(mOptions.positional.first());
        const QFileInfo file(Reachable(place.filePath(), mOptions.rawPositional.value(0)));
        if (!file.isFile() || !file.isReadable()) {
            Problem(QStringLiteral("the file does not exist or cannot be read: ") +
                    file.filePath());
            return cli_exit::kBadInput;
        }
        const QString suffix = file.suffix().toLower();
        if (suffix != QLatin1String("elf") && suffix != QLatin1String("hex") &&
            suffix != QLatin1String("bin")) {
            Problem(QStringLiteral("unsupported file format: %1 (use .hex, .bin or .elf)")
                        .arg(file.fileName()));
            return cli_exit::kBadInput;
        }
        // The project: given, or the folder above the build configuration folder when it
        // holds the project file, as the IDE lays a project out.
        QString why;
        const std::optional<FirmwareProject> found =
            ProjectOfFirmware(place.filePath(), mOptions.project, &why);
        if (!found) {
            Problem(why);
            return cli_exit::kBadInput;
        }
        const QString project = found->projectDir;
        // The linker map is read beside the file as it is reached.
        const QString buildBase = file.absolutePath() + QLatin1Char('/') + file.completeBaseName();
        UploadRequest request;
        request.firmwareFile = file.absoluteFilePath();
        request.transport = TransportOf();
        request.port = mOptions.uart;
        request.verify = mOptions.verify;
        request.probeSerial = mFront->Link().probeSerial;
        request.start = !mOptions.noStart;
        if (!mOptions.address.isEmpty())
            request.startAddr = mOptions.address;
        request.manualUpload = project.isEmpty();
        if (!project.isEmpty()) {
            IdeLaunch launch;
            launch.firmwareFile = request.firmwareFile;
            launch.firmwareDate = file.lastModified();
            WriteIdeHeader(*mLog, launch, found->buildConfig);
            if (!ReadProject(buildBase, project))
                return cli_exit::kBadInput;
        }
        if (ProgrammerMissing())
            return cli_exit::kToolMissing;
        if (mOptions.watch)
            return Watch(request, *found);

        TerminalUploadView view(*mLog, *mContext);
        UploadWorkflow workflow(*mLog, *mRunner, view);
        mOutcome = workflow.FirmwareUpload(request, mContext->Tools(), found->projectName, mBuild,
                                           mChip, mUsage);
        mUsageKnown = !request.manualUpload;
        switch (mOutcome) {
        case UploadWorkflow::Outcome::Uploaded:
            return cli_exit::kDone;
        case UploadWorkflow::Outcome::Mismatch:
            return cli_exit::kMismatch;
        case UploadWorkflow::Outcome::BadInput:
            return cli_exit::kBadInput;
        case UploadWorkflow::Outcome::NoChip:
        case UploadWorkflow::Outcome::NotStarted:
            return NoChipCode(mLog->RedLines());
        default:
            return FailureCode(mLog->RedLines(), !mChip.ToolOutput.isEmpty());
        }
    }

    // A production run: every board that is connected gets the file, until --count boards
    // passed or Ctrl-C (after the board in progress).
    int Watch(const UploadRequest& upload, const FirmwareProject& project) {
        ProductionRequest request;
        request.upload = upload;
        request.tools = mContext->Tools();
        request.recordFolder = mOptions.record.isEmpty() ? QDir::currentPath() : mOptions.record;
        request.withProject = project.HasProject();
        request.build = mBuild;
        request.projectName = project.projectName;
        request.stopAfterPassed = mOptions.count;
        TerminalProductionView view;
        ProductionRun run(*mLog, *mRunner, view);
        // Boards with their own ST-Link bring another probe each time: never a question.
        const ProbeSelection probes(
            [] { return ListStLinkProbes(); },
            {[this] { return mContext->Settings().Read(settings::kProbeSerial); }, {}});
        if (mOptions.probe.isEmpty())
            run.SetProbePicker([&probes] { return probes.ForEachBoard(); });
        const WatchEnd end = WatchProductionRun(run, request);
        mRecordPath = run.RecordPath();
        mRecordError = run.RecordError();
        if (const std::optional<ChipLeft> aborted = run.Aborted()) {
            mSignal = end.signal != 0 ? end.signal : SIGINT;
            mAbortedBoard = aborted;
        }
        if (!end.armed)
            return cli_exit::kBadInput;
        mTally = run.Tally();
        mWatched = true;
        // A record that cannot be written fails the run, whatever the boards did.
        return mTally.failed == 0 && mRecordError.isEmpty() ? cli_exit::kDone
                                                            : cli_exit::kToolFailed;
    }

    int Check() {
        if (ProgrammerMissing())
            return cli_exit::kToolMissing;
        CheckConnectedMcu(*mFront, mChip, *mLog);
        if (!mChip.ToolOutput.isEmpty())
            return cli_exit::kDone;
        return NoChipCode(mLog->RedLines());
    }

    // The chip's flash, or the part of it asked for, into the file named. The programmer
    // writes a temporary file beside it, which is renamed only once the read succeeded: a
    // failed or interrupted read leaves no file behind (and an older file as it was).
    int Read() {
        const QFileInfo target(QDir::current().absoluteFilePath(mOptions.positional.first()));
        const QString suffix = target.suffix().toLower();
        if (suffix != QLatin1String("bin") && suffix != QLatin1String("hex")) {
            Problem(QStringLiteral("read writes a .bin or a .hex file, not ") + target.fileName());
            return cli_exit::kBadInput;
        }
        if (target.isDir() || !target.absoluteDir().exists()) {
            Problem(QStringLiteral("cannot write %1: %2")
                        .arg(target.filePath(), target.isDir() ? QStringLiteral("it is a folder")
                                                               : QStringLiteral("no such folder")));
            return cli_exit::kBadInput;
        }
        if (ProgrammerMissing())
            return cli_exit::kToolMissing;
        if (!CheckConnectedMcu(*mFront, mChip, *mLog))
            return NoChipCode(mLog->RedLines());
        if (mChip.ReadOutProtected) // said with the remedy
            return cli_exit::kToolFailed;
        quint32 address = kStm32FlashStart;
        if (!mOptions.address.isEmpty())
            ParseAddress(mOptions.address, address);
        quint64 size = mOptions.size;
        const quint64 end = quint64(kStm32FlashStart) + mChip.FlashBytes;
        const QString flash = QStringLiteral("the chip's flash %1..%2 (%3 KB)")
                                  .arg(HexAddress(kStm32FlashStart), HexAddress(end - 1))
                                  .arg(mChip.FlashBytes / 1024);
        if (address < kStm32FlashStart || (mChip.FlashBytes > 0 && address >= end)) {
            Problem(QStringLiteral("address %1 lies outside %2, nothing was read")
                        .arg(mOptions.address,
                             mChip.FlashBytes > 0 ? flash
                                                  : QStringLiteral("the flash (from 0x08000000)")));
            return cli_exit::kBadInput;
        }
        if (mChip.FlashBytes == 0 && size == 0) {
            Problem(QStringLiteral("the chip did not say how large its flash is: give --size"));
            return cli_exit::kBadInput;
        }
        if (size == 0)
            size = end - address;
        if (mChip.FlashBytes > 0 && address + size > end) {
            Problem(QStringLiteral("%1 bytes from %2 reach past %3, nothing was read")
                        .arg(QString::number(size), HexAddress(address), flash));
            return cli_exit::kBadInput;
        }
        // Beside the file, so that the rename cannot cross file systems; the extension tells
        // the programmer the format.
        QTemporaryFile part(target.absolutePath() + QStringLiteral("/.") +
                            target.completeBaseName() + QStringLiteral(".XXXXXX.") +
                            target.suffix());
        if (!part.open()) {
            Problem(QStringLiteral("cannot write in %1: %2")
                        .arg(target.absolutePath(), part.errorString()));
            return cli_exit::kBadInput;
        }
        part.close();
        CliOutputInterpreter shown(*mLog);
        shown.SetManualUpload(true);
        if (!mFront->ReadMemory(address, quint32(size), part.fileName(), *mLog, kEraseTimeoutMs,
                                &shown) ||
            mSignal != 0)
            return FailureCode(mLog->RedLines(), true);
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(part.fileName()).toStdString(),
                                QFile::encodeName(target.filePath()).toStdString(), error);
        if (error) {
            Problem(QStringLiteral("cannot write %1: %2")
                        .arg(target.filePath(), QString::fromLocal8Bit(error.message())));
            return cli_exit::kToolFailed;
        }
        mLog->WriteLog(QStringLiteral("%1 bytes from %2 in %3\n")
                           .arg(QString::number(size), HexAddress(address), target.filePath()),
                       kConsolas, 10, false, Palette::clWhite);
        return cli_exit::kDone;
    }

    int ProbeAction() {
        if (!mOptions.uart.isEmpty()) {
            Problem(mOptions.command + QStringLiteral(" runs over SWD (an ST-Link) only"));
            return cli_exit::kUsage;
        }
        if (ProgrammerMissing())
            return cli_exit::kToolMissing;
        const bool done = mOptions.command == QLatin1String("erase")
                              ? mFront->Erase(*mLog)
                              : mFront->Reset(kStm32FlashStart, *mLog);
        if (done)
            return cli_exit::kDone;
        return FailureCode(mLog->RedLines(), false);
    }

    int Info() {
        // The tools run in their own folder: paths are made absolute first.
        const QString buildBase = QFileInfo(mOptions.positional.at(0)).absoluteFilePath();
        QString why;
        const std::optional<FirmwareProject> project =
            ProjectOfFirmware(buildBase + QStringLiteral(".elf"), mOptions.positional.at(1), &why);
        if (!project)
            Problem(why);
        if (!project || !ReadProject(buildBase, project->projectDir))
            return cli_exit::kBadInput;
        using namespace Palette;
        mLog->WriteLog(QStringLiteral("Target MCU    : "), kConsolas, 12, false, clAqua);
        mLog->WriteLog(mBuild.TargetMcu + mBuild.TargetMcuSuffix + QLatin1Char('\n'), kConsolas, 12,
                       false, clYellow);
        const QString elf = buildBase + QStringLiteral(".elf");
        if (QFileInfo(elf).isFile()) {
            mContext->PrepareFolders();
            mContext->FindTools();
            const QString sizeTool = SizeToolPath(mContext->Tools());
            if (!AccountMemoryUsage(mContext->Runner(), sizeTool, elf, mUsage))
                Problem(QStringLiteral("the size tool could not be started: ") + sizeTool);
            mUsageKnown = true;
            TerminalUploadView view(*mLog, *mContext);
            view.ShowMemoryUsage(
                FormatMemoryUsage(mUsage, mBuild.FlashLength, mBuild.RamLength, QLocale()));
        } else {
            Problem(QStringLiteral("no build beside the map: ") + elf);
        }
        return cli_exit::kDone;
    }

    QString Summary(int code) const {
        QJsonObject o;
        static const char* const kResults[] = {"done",    "tool-failed", "mismatch",
                                               "no-chip", "bad-input",   "tool-missing"};
        o[QStringLiteral("command")] = mOptions.command;
        o[QStringLiteral("result")] =
            code >= 0 && code <= 5 ? QString::fromLatin1(kResults[code]) : QStringLiteral("usage");
        if (mSignal != 0) {
            o[QStringLiteral("result")] = QStringLiteral("interrupted");
            QJsonObject interrupted;
            interrupted[QStringLiteral("signal")] = mSignal == SIGTERM  ? QStringLiteral("SIGTERM")
                                                    : mSignal == SIGHUP ? QStringLiteral("SIGHUP")
                                                                        : QStringLiteral("SIGINT");
            static const char* const kLeft[] = {"untouched", "partly written", "written"};
            interrupted[QStringLiteral("chip")] = QString::fromLatin1(kLeft[int(Left())]);
            o[QStringLiteral("interrupted")] = interrupted;
        } else if (!mRecordError.isEmpty()) {
            o[QStringLiteral("result")] = QStringLiteral("record-failed");
        }
        o[QStringLiteral("exitCode")] = code;
        QJsonArray chip;
        for (qsizetype i = 1; i < mChip.ToolOutput.size(); ++i)
            chip.append(mChip.ToolOutput.at(i));
        o[QStringLiteral("chip")] = chip;
        o[QStringLiteral("family")] = mChip.ConnectedFamily;
        if (mTargetKnown) {
            o[QStringLiteral("target")] = mBuild.TargetMcu + mBuild.TargetMcuSuffix;
            const auto region = [](qint64 used, qint32 length) {
                QJsonObject r;
                r[QStringLiteral("used")] = used < 0 ? QJsonValue() : QJsonValue(used);
                r[QStringLiteral("length")] = length;
                r[QStringLiteral("percent")] =
                    used < 0 || length <= 0 ? QJsonValue()
                                            : QJsonValue(qRound(used * 10000.0 / length) / 100.0);
                return r;
            };
            if (mUsageKnown) {
                o[QStringLiteral("flash")] = region(mUsage.FlashUsed, mBuild.FlashLength);
                o[QStringLiteral("ram")] = region(mUsage.RamUsed, mBuild.RamLength);
            }
        }
        if (mFront) {
            QJsonObject tool;
            tool[QStringLiteral("path")] = mFront->Chosen().path;
            tool[QStringLiteral("open")] = mFront->Chosen().open;
            o[QStringLiteral("tool")] = tool;
        }
        if (mWatched) {
            QJsonObject tally;
            tally[QStringLiteral("passed")] = mTally.passed;
            tally[QStringLiteral("failed")] = mTally.failed;
            o[QStringLiteral("boards")] = tally;
            QJsonObject record;
            record[QStringLiteral("path")] = mRecordPath;
            if (!mRecordError.isEmpty())
                record[QStringLiteral("error")] = mRecordError;
            o[QStringLiteral("record")] = record;
        }
        o[QStringLiteral("seconds")] = mTimer.elapsed() / 1000.0;
        QJsonArray errors;
        for (const QString& line : mLog->RedLines())
            errors.append(line.trimmed());
        o[QStringLiteral("errors")] = errors;
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

    Options mOptions;
    QTemporaryDir mLinks{QDir::tempPath() + QStringLiteral("/tarnwick-names-XXXXXX")};
    QObject mOwner;
    std::unique_ptr<TerminalLog> mLog;
    std::unique_ptr<ProgramContext> mContext;
    BuildInfo mBuild;
    bool mTargetKnown = false;
    ConnectedChip mChip;
    MemoryUsage mUsage;
    bool mUsageKnown = false;
    UploadWorkflow::Outcome mOutcome = UploadWorkflow::Outcome::NotStarted;
    ProductionTally mTally;
    bool mWatched = false;
    std::unique_ptr<InterruptibleRunner> mRunner; // every run of the command goes through it
    std::optional<ProgrammerFront> mFront; // every chip command goes through it, from Prepare
    int mSignal = 0;                       // the first SIGINT, SIGTERM or SIGHUP, 0: none
    // The chip after an interruption: the production run's aborted board, or what the
    // command's runs left.
    std::optional<ChipLeft> mAbortedBoard;
    QString mRecordPath, mRecordError;
    QElapsedTimer mTimer;
};

} // namespace

bool IsCommandLineMode(int argc, char* argv[]) {
    if (argc < 2)
        return false;
    const QString first = QString::fromLocal8Bit(argv[1]);
    if (kSubcommands.contains(first))
        return true;
    // A mistyped subcommand: a plain word, not the IDE's start.
    return argc < 5 && !first.isEmpty() && !first.startsWith(QLatin1Char('-')) &&
           !first.contains(QLatin1Char('/')) && !QFileInfo::exists(first);
}

QString CommandLineHelp() {
    QString help = QStringLiteral(
        "Usage: Tarnwick [COMMAND ...] [--help] [--version]\n"
        "Tarnwick writes firmware into STM32 microcontrollers.\n"
        "\n"
        "  Tarnwick                    the manual programmer (a window)\n"
        "  Tarnwick BUILD PROJECT-DIR PROJECT-NAME CONFIGURATION\n"
        "                              as STM32CubeIDE starts it after a build (a window)\n"
        "\n"
        "Without a window (over SSH, in scripts and CI):\n");
    for (const CommandRule& c : kCommands)
        help += QString::fromUtf8(c.help);
    help += QStringLiteral("\nOptions for all of them:\n");
    for (const OptionRule& rule : kOptions)
        if (rule.help)
            help += QString::fromUtf8(rule.help);
    return help +
           QStringLiteral(
               "\n"
               "Exit codes:\n"
               "  0  done\n"
               "  1  the programmer failed (or a production record could not be written)\n"
               "  2  the connected chip is not the project's (nothing written)\n"
               "  3  no probe, chip or serial port answered\n"
               "  4  bad input, before any probe or port is asked: a missing, empty or malformed\n"
               "     file, an unreadable linker map or project file, an address outside the flash\n"
               "  5  a tool is missing (the programmer, or stm32flash or st-flash)\n"
               "  64 a wrong command line (an unknown, repeated or empty option, a malformed\n"
               "     --address, a --uart that names no serial port, several ST-Links connected\n"
               "     and none named with --probe or chosen last in the window)\n"
               "  130, 143, 129  interrupted by Ctrl-C (SIGINT), SIGTERM or a closed terminal\n"
               "     (SIGHUP): the programmer was stopped, and the last line says whether the\n"
               "     chip is partly written\n");
}

int RunCommandLineMode(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    Options options = Parse(args);
    for (const qsizetype at : options.positionalAt)
        options.rawPositional << QByteArray(argv[at + 1]);
    if (!kSubcommands.contains(options.command))
        options.error = QStringLiteral("unknown command ") + options.command;
    if (options.command == QLatin1String("help")) {
        Print(stdout, CommandLineHelp());
        return cli_exit::kDone;
    }
    if (!options.error.isEmpty()) {
        Print(stderr, QStringLiteral("Tarnwick: ") + options.error + QLatin1Char('\n'));
        Print(stderr, QString::fromLatin1(kUsageLine));
        return cli_exit::kUsage;
    }
    // No one to answer a box: its text goes to standard error and the safe answer is taken.
    SetMessageBoxHandler([](const QString& text, const QString& caption, unsigned flags) {
        Print(stderr, caption.trimmed() + QStringLiteral(": ") + text + QLatin1Char('\n'));
        return (flags & MB_YESNO) ? int(IDNO) : int(IDOK);
    });
    Session session(options);
    return session.Run();
}

} // namespace tw

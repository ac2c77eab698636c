// The open programmer: accepts the vendor programmer's command lines (STM32_Programmer_CLI)
// and does the work with Debian's open-source tools, stm32flash over the chip's UART
// bootloader and stlink-tools (st-info, st-flash) over SWD through an ST-Link, printing the
// kinds of lines the vendor's tool prints. Exit code 0 only when all the work was done.

#include "Printer.h"
#include "SerialPortCheck.h"
#include "SimArgs.h"
#include "ToolCommands.h"
#include "ToolReaders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <optional>

using namespace openprog;

namespace {

QString Q(const std::string& s) {
    return QString::fromLocal8Bit(s.c_str());
}

void WriteLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Banner(Printer& out, const QString& driven) {
    const QString dashes(67, QLatin1Char('-'));
    out.Line(QStringLiteral("      ") + dashes);
    out.Line(QStringLiteral("                  Tarnwick open programmer " TARNWICK_VERSION));
    out.Line(QStringLiteral("                  driving ") + driven);
    out.Line(QStringLiteral("      ") + dashes);
    out.Line();
}

// A Debian tool on the PATH, or the line that says which package brings it.
std::optional<QString> FindTool(Printer& out, const QString& name, const QString& package) {
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        out.Error(QStringLiteral("%1 is not installed: install the Debian package %2 "
                                 "(sudo apt-get install %2)")
                      .arg(name, package));
        return std::nullopt;
    }
    return path;
}

// Runs a tool to its end, its output (both channels) through the reader. The exit code, or
// -1 when it could not be started or crashed.
int Run(const QString& program, const QStringList& args, LineReader& reader) {
    const QString name = QFileInfo(program).fileName();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        reader.Finish(-1, name);
        return -1;
    }
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(100);
        reader.Feed(p.readAll());
    }
    reader.Feed(p.readAll());
    const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    reader.Finish(code, name);
    return code;
}

// The image of a download as the tools take it: .bin at its address, .hex as it is, .elf
// converted to HEX with the ARM binutils' objcopy (the one beside this program first).
std::optional<Image> PrepareImage(Printer& out, const sim::Operation& op, const QDir& temp) {
    const QString file = Q(op.file);
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable()) {
        out.Error(QStringLiteral("file does not exist or cannot be read: ") + file);
        return std::nullopt;
    }
    Image image{file, true, info.fileName(), info.size(), {}};
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("bin")) {
        image.address = op.address.empty() ? QStringLiteral("0x08000000") : Q(op.address);
        return image;
    }
    image.raw = false;
    if (suffix == QLatin1String("elf")) {
        QString objcopy = QCoreApplication::applicationDirPath() + "/arm-none-eabi-objcopy";
        if (!QFileInfo(objcopy).isExecutable()) {
            const auto found = FindTool(out, QStringLiteral("arm-none-eabi-objcopy"),
                                        QStringLiteral("binutils-arm-none-eabi"));
            if (!found)
                return std::nullopt;
            objcopy = *found;
        }
        image.path = temp.filePath(info.completeBaseName() + QStringLiteral(".hex"));
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(objcopy, {QStringLiteral("-O"), QStringLiteral("ihex"), file, image.path});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            const QString said = QString::fromLocal8Bit(p.readAll()).trimmed();
            out.Error(QStringLiteral("cannot convert %1 to HEX: %2")
                          .arg(info.fileName(), said.isEmpty() ? p.errorString() : said));
            return std::nullopt;
        }
    } else if (suffix != QLatin1String("hex")) {
        out.Error(QStringLiteral("unsupported file format: %1 (use .hex, .bin or .elf)")
                      .arg(info.fileName()));
        return std::nullopt;
    }
    const HexData data = ReadHexData(image.path);
    if (data.address.isEmpty()) {
        out.Error(QStringLiteral("no data to write in ") + info.fileName());
        return std::nullopt;
    }
    image.address = data.address;
    image.size = data.bytes;
    return image;
}

bool RunUart(Printer& out, const sim::CommandLine& cl, const QDir& temp) {
    const QString port = Q(cl.connection.port);
    const QString baud = Q(cl.connection.baudrate);
    const auto tool = FindTool(out, QStringLiteral("stm32flash"), QStringLiteral("stm32flash"));
    if (!tool)
        return false;
    const PortCheck check = CheckSerialPort(port);
    if (!check.usable) {
        out.Error(check.problem);
        return false;
    }
    // One stm32flash run per operation; a start right after a download rides on its run.
    struct Step {
        QStringList action;
        DownloadInfo download;
        bool erase = false;
    };
    QList<Step> steps;
    bool lastWasDownload = false;
    for (const sim::Operation& op : cl.operations) {
        switch (op.op) {
        case sim::Op::Download: {
            const auto image = PrepareImage(out, op, temp);
            if (!image)
                return false;
            steps.append({Stm32flashWrite(*image, cl.verify, {}),
                          {image->name, image->size, image->address}});
            lastWasDownload = true;
            continue;
        }
        case sim::Op::EraseAll:
            steps.append({{QStringLiteral("-o")}, {}, true});
            break;
        case sim::Op::Start: {
            const QString address =
                op.address.empty() ? QStringLiteral("0x08000000") : Q(op.address);
            if (lastWasDownload)
                steps.last().action << QStringLiteral("-g") << address;
            else
                steps.append({{QStringLiteral("-g"), address}, {}});
            break;
        }
        case sim::Op::HardReset:
        case sim::Op::SoftReset:
            break; // the bootloader has no reset of its own; the chip stays in it
        }
        lastWasDownload = false;
    }
    if (steps.isEmpty())
        steps.append(Step{}); // the connection alone: the chip's lines
    for (const Step& step : steps) {
        Stm32flashReader reader(out, port, baud, !check.pseudoTerminal, step.download, cl.verify);
        if (step.erase) {
            out.Line();
            out.Line(QStringLiteral("Mass erase ..."));
        }
        const int code =
            Run(*tool, Stm32flashArgs(port, baud, check.pseudoTerminal, step.action), reader);
        if (code != 0 || out.SawError())
            return false;
        if (step.erase) {
            out.Line();
            out.Line(QStringLiteral("Mass erase command correctly executed."));
        }
    }
    return true;
}

bool RunSwd(Printer& out, const sim::CommandLine& cl, const QDir& temp) {
    const auto info = FindTool(out, QStringLiteral("st-info"), QStringLiteral("stlink-tools"));
    if (!info)
        return false;
    const auto flash = FindTool(out, QStringLiteral("st-flash"), QStringLiteral("stlink-tools"));
    if (!flash)
        return false;
    const bool underReset = cl.connection.underReset;
    StInfoReader probe(out);
    if (Run(*info, {QStringLiteral("--probe")}, probe) != 0 || !probe.Found())
        return false;

    const auto ops = cl.operations;
    for (size_t i = 0; i < ops.size(); ++i) {
        const sim::Operation& op = ops[i];
        const bool startNext = i + 1 < ops.size() && ops[i + 1].op == sim::Op::Start;
        StFlashReader reader(out, {}, cl.verify);
        switch (op.op) {
        case sim::Op::Download: {
            const auto image = PrepareImage(out, op, temp);
            if (!image)
                return false;
            StFlashReader writer(out, {image->name, image->size, image->address}, cl.verify);
            if (Run(*flash, StFlashWrite(*image, underReset, startNext), writer) != 0 ||
                out.SawError())
                return false;
            if (startNext) { // the reset after writing started the firmware
                StartLines(out, ops[++i].address.empty() ? QStringLiteral("0x08000000")
                                                         : Q(ops[i].address));
            }
            break;
        }
        case sim::Op::EraseAll:
            out.Line();
            out.Line(QStringLiteral("Mass erase ..."));
            if (Run(*flash, StFlashErase(underReset), reader) != 0 || out.SawError())
                return false;
            out.Line();
            out.Line(QStringLiteral("Mass erase command correctly executed."));
            break;
        case sim::Op::Start:
        case sim::Op::HardReset:
        case sim::Op::SoftReset:
            // st-flash starts the firmware by a reset: it runs from its vector table.
            if (Run(*flash, StFlashReset(), reader) != 0 || out.SawError())
                return false;
            if (op.op == sim::Op::Start)
                StartLines(out, op.address.empty() ? QStringLiteral("0x08000000") : Q(op.address));
            else
                out.Line(op.op == sim::Op::HardReset
                             ? QStringLiteral("Hard reset is performed")
                             : QStringLiteral("Software reset is performed"));
            break;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    Printer out(WriteLine);
    const sim::CommandLine cl = sim::ParseCommandLine(args);
    const bool uart = cl.connection.uart;
    Banner(out, uart ? QStringLiteral("stm32flash (UART bootloader)")
                     : QStringLiteral("stlink-tools st-info/st-flash (ST-Link, SWD)"));
    if (!cl.error.empty()) {
        out.Error(Q(cl.error));
        return 1;
    }
    if (cl.help) {
        out.Line(QStringLiteral("Usage :"));
        out.Line(QStringLiteral("stm32_open_programmer -c port=<SWD|serial port> [mode=UR] "
                                "[br=<baudrate>] [-e all] [-d <file> [<address>]] [-v] "
                                "[--start [<address>]] [-hardRst]"));
        return 0;
    }
    QTemporaryDir temp;
    if (!temp.isValid()) {
        out.Error(QStringLiteral("cannot make a temporary folder: ") + temp.errorString());
        return 1;
    }
    const QDir tempDir(temp.path());
    const bool done = uart ? RunUart(out, cl, tempDir) : RunSwd(out, cl, tempDir);
    return done && !out.SawError() ? 0 : 1;
}

// The open programmer: accepts the vendor programmer's command lines (STM32_Programmer_CLI)
// and does the work with Debian's open-source tools, stm32flash over the chip's UART
// bootloader and stlink-tools (st-info, st-flash) over SWD through an ST-Link, printing the
// kinds of lines the vendor's tool prints. Exit code 0 only when all the work was done.

#include "ChipTable.h"
#include "CliGrammar.h"
#include "FirmwareImage.h"
#include "Printer.h"
#include "ReadBackFile.h"
#include "ToolCommands.h"
#include "ToolReaders.h"
#include "platform/SerialPortCheck.h"
#include "platform/ToolProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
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
    const int code = RunTool(program, args, [&reader](const char* data, qsizetype size) {
        reader.Feed(QByteArrayView(data, size));
    });
    reader.Finish(code, QFileInfo(program).fileName());
    return code;
}

// Every download's file read and checked before any tool runs. The tools are handed plain
// binaries only, made once the chip is known (BlockFiles): stm32flash and st-flash are never
// given a file they could misread (stm32flash takes a HEX file it cannot parse for a binary
// image).
struct Download {
    tw::FirmwareImage image;
    DownloadInfo info; // what the file lines say
};

std::optional<Download> PrepareDownload(Printer& out, const cli::Operation& op) {
    const QString file = Q(op.file);
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable()) {
        out.Error(QStringLiteral("file does not exist or cannot be read: ") + file);
        return std::nullopt;
    }
    quint32 binAddress = tw::kStm32FlashStart;
    if (!op.address.empty() && !tw::ParseAddress(Q(op.address), binAddress)) {
        out.Error(QStringLiteral("wrong address: ") + Q(op.address));
        return std::nullopt;
    }
    Download d;
    d.image = tw::ReadFirmwareFile(file, binAddress);
    if (!d.image.Ok()) {
        out.Error(
            QStringLiteral("%1: %2, nothing was written").arg(info.fileName(), d.image.error));
        return std::nullopt;
    }
    const bool raw = info.suffix().compare(QLatin1String("bin"), Qt::CaseInsensitive) == 0;
    d.info.fileName = info.fileName();
    d.info.size = raw ? info.size() : d.image.DataBytes();
    d.info.address = tw::HexAddress(d.image.Start());
    return d;
}

// Reads every download of the command line; nothing when one of them is wrong.
std::optional<QList<Download>> PrepareDownloads(Printer& out, const cli::CommandLine& cl) {
    QList<Download> downloads;
    for (const cli::Operation& op : cl.operations) {
        if (op.op != cli::Op::Download)
            continue;
        auto d = PrepareDownload(out, op);
        if (!d)
            return std::nullopt;
        downloads.append(std::move(*d));
    }
    return downloads;
}

// Before anything is erased or any block is made: every image inside the chip's flash. An
// unknown flash size (0) is checked against the largest file the programmer reads, so that
// no block is ever larger.
bool ImagesFitFlash(Printer& out, const QList<Download>& downloads, quint64 flashBytes) {
    if (flashBytes == 0)
        flashBytes = quint64(tw::kMaxFirmwareFileBytes);
    for (const Download& d : downloads) {
        const QString problem = tw::CheckImageInFlash(d.image, tw::kStm32FlashStart, flashBytes);
        if (!problem.isEmpty()) {
            out.Error(QStringLiteral("%1: %2, nothing was erased or written")
                          .arg(d.info.fileName, problem));
            return false;
        }
    }
    return true;
}

// Where stm32flash 0.7's device table divides a chip's flash otherwise than the chip does, it
// erases other pages or sectors than the ones it writes into from the first unit where they
// part. An image that reaches there is refused before anything is erased.
bool Stm32flashErasesRightUnits(Printer& out, const QList<Download>& downloads, unsigned chipId) {
    struct Known {
        unsigned id;
        quint32 from; // offset into the flash where stm32flash's units and the chip's part
    };
    static constexpr Known kDiffers[] = {
        // F42x/F43x, F469/F479: stm32flash gives them the sectors of a 1 MB dual-bank part
        // (16 KB sectors again from 512 KB on); on the chip sector 8 is 128 KB at 512 KB, and
        // bank 2 starts at 1 MB with sector 12 (RM0090, RM0386).
        {0x419, 512 * 1024},
        {0x434, 512 * 1024},
        // L4R/L4S: stm32flash gives 2 KB pages; the chip's are 4 KB (dual-bank) or 8 KB
        // (RM0432).
        {0x470, 2 * 1024},
    };
    for (const Known& k : kDiffers) {
        if (k.id != chipId)
            continue;
        const quint64 limit = quint64(tw::kStm32FlashStart) + k.from;
        for (const Download& d : downloads) {
            if (d.image.End() <= limit)
                continue;
            out.Error(QStringLiteral("%1: stm32flash erases other pages or sectors of this chip "
                                     "than it writes from %2 on, where the image reaches %3: "
                                     "write it over SWD (port=SWD) or with "
                                     "STM32_Programmer_CLI; nothing was erased or written")
                          .arg(d.info.fileName, tw::HexAddress(limit),
                               tw::HexAddress(d.image.End() - 1)));
            return false;
        }
    }
    return true;
}

// One write of a download: the binary for the tool, and its part of the download's lines.
struct Block {
    Image file;
    DownloadInfo info;
};

// A download as the tool writes it: one binary per group of the chip's erase units that the
// image touches, so that the tool (which erases every page or sector a binary covers) erases
// those units only, as the vendor's tool does; whatever else the flash holds (emulated
// EEPROM, calibration data) stays. st-flash writes from a page start only (fromUnitStart).
// For a chip not in the chip table the erase units are unknown: the image is then written as
// one block from its first byte to its last, and a warning line says so.
std::optional<QList<Block>> BlockFiles(Printer& out, const Download& d, unsigned chipId,
                                       bool fromUnitStart, const QDir& temp, int index) {
    const tw::ChipInfo* chip = tw::FindChip(chipId);
    tw::EraseUnitOf unitOf;
    if (chip) {
        unitOf = [chip](quint32 address) {
            const auto unit = tw::UnitAt(*chip, address);
            return unit ? std::pair(unit->start, unit->end)
                        : std::pair(address, quint64(address) + 1);
        };
    } else {
        unitOf = [&d](quint32) { return std::pair(d.image.Start(), d.image.End()); };
        if (d.image.segments.size() > 1)
            out.Line(QStringLiteral("Warning: device ID 0x%1 is not in the open programmer's "
                                    "chip table, so its pages and sectors are not known: %2 "
                                    "is written as one block from %3 to %4, and everything "
                                    "between its pieces is erased")
                         .arg(chipId, 3, 16, QLatin1Char('0'))
                         .arg(d.info.fileName, tw::HexAddress(d.image.Start()),
                              tw::HexAddress(d.image.End() - 1)));
    }
    const QList<tw::WriteBlock> blocks = tw::WriteBlocks(d.image, unitOf, fromUnitStart);
    qint64 total = 0;
    for (const tw::WriteBlock& b : blocks)
        total += b.bytes.size();
    QList<Block> files;
    qint64 before = 0;
    QElapsedTimer started;
    started.start();
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const tw::WriteBlock& b = blocks[i];
        Block block;
        block.file = Image{temp.filePath(QStringLiteral("image%1-%2.bin").arg(index).arg(i)),
                           d.info.fileName, b.bytes.size(), tw::HexAddress(b.address)};
        QFile bin(block.file.path);
        if (!bin.open(QIODevice::WriteOnly) || bin.write(b.bytes) != b.bytes.size() ||
            !bin.flush()) {
            out.Error(QStringLiteral("cannot write the image to %1: %2")
                          .arg(block.file.path, bin.errorString()));
            return std::nullopt;
        }
        block.info = d.info;
        block.info.block = int(i);
        block.info.blocks = int(blocks.size());
        block.info.percentBefore = 100.0 * double(before) / double(total);
        block.info.percentShare = 100.0 * double(b.bytes.size()) / double(total);
        block.info.started = started;
        before += b.bytes.size();
        files.append(block);
    }
    return files;
}

// Before any tool runs: every upload's file can be made (its folder exists, it is no folder
// itself) and the protection asked for is one the open programmer sets.
bool CheckReadsAndProtection(Printer& out, const cli::CommandLine& cl) {
    for (const cli::Operation& op : cl.operations) {
        if (op.op == cli::Op::SetReadProtection && op.level == cli::RdpLevel::Level2) {
            out.Error(QStringLiteral(
                "RDP level 2 (0xCC) is permanent: the chip can never be read, written, erased "
                "or debugged again, and its option bytes never changed back. The open "
                "programmer does not set it (the UART bootloader cannot either); use "
                "STM32_Programmer_CLI if that is truly meant. Nothing was changed"));
            return false;
        }
        if (op.op != cli::Op::Upload)
            continue;
        const QFileInfo file(Q(op.file));
        if (file.isDir() || !file.absoluteDir().exists()) {
            out.Error(QStringLiteral("cannot save the upload as %1: %2")
                          .arg(file.filePath(), file.isDir() ? QStringLiteral("it is a folder")
                                                             : QStringLiteral("no such folder")));
            return false;
        }
    }
    return true;
}

// The bytes a tool read into `readFile`, after the first `skip`, saved as the upload's file
// asks (raw, or Intel HEX for a .hex name), whole or not at all.
bool SaveUploadFile(Printer& out, const QString& readFile, const cli::Operation& op,
                    quint32 skip = 0) {
    QFile in(readFile);
    const QByteArray bytes = in.open(QIODevice::ReadOnly)
                                 ? in.readAll().sliced(qMin<qint64>(skip, in.size()))
                                 : QByteArray();
    if (quint64(bytes.size()) != op.size) {
        out.Error(QStringLiteral("the tool read %1 of %2 bytes, nothing was saved")
                      .arg(bytes.size())
                      .arg(op.size));
        return false;
    }
    std::string error;
    if (!readback::SaveUpload(op.file, reinterpret_cast<const unsigned char*>(bytes.constData()),
                              size_t(bytes.size()), quint32(cli::AddressValue(op.address)),
                              &error)) {
        out.Error(QStringLiteral("cannot save the upload as %1: %2").arg(Q(op.file), Q(error)));
        return false;
    }
    return true;
}

// Where the RDP byte lies in the option bytes as the memory map shows them, and the value that
// means level 0 there (RM0008: 0xA5 on the F1; every other family: 0xAA). F2, F4 and F7 keep
// the user byte first (RM0033, RM0090, RM0385).
struct RdpPlace {
    int offset = 0;
    quint8 level0 = 0xAA;
};
RdpPlace RdpPlaceOf(tw::ChipFamily family) {
    switch (family) {
    case tw::ChipFamily::F1:
        return {0, 0xA5};
    case tw::ChipFamily::F2:
    case tw::ChipFamily::F4:
    case tw::ChipFamily::F7:
        return {1, 0xAA};
    default:
        return {0, 0xAA};
    }
}

QString RdpText(quint8 value, quint8 level0) {
    const QString level = value == level0 ? QStringLiteral("Level 0, no protection")
                          : value == 0xCC ? QStringLiteral("Level 2, chip protection")
                                          : QStringLiteral("Level 1, read protection");
    return QStringLiteral("0x%1 (%2)")
        .arg(QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0')), level);
}

// The option bytes read back: the RDP level and the raw bytes.
void OptionBytesLines(Printer& out, const QByteArray& bytes, quint32 address,
                      tw::ChipFamily family) {
    const RdpPlace place = RdpPlaceOf(family);
    out.Line();
    out.Line(QStringLiteral("OPTION BYTES BANK: 0"));
    out.Line();
    out.Line(QStringLiteral("   Read Out Protection:"));
    out.Line();
    out.Line(QStringLiteral("     RDP          : ") +
             RdpText(quint8(bytes.at(place.offset)), place.level0));
    out.Line();
    out.Line(QStringLiteral("   Raw bytes:"));
    out.Line();
    for (qsizetype at = 0; at < bytes.size(); at += 8)
        out.Line(QStringLiteral("     0x%1   : %2")
                     .arg(address + quint32(at), 8, 16, QLatin1Char('0'))
                     .arg(QString::fromLatin1(bytes.mid(at, 8).toHex(' ').toUpper())));
    out.Line();
}

bool RunUart(Printer& out, const cli::CommandLine& cl, const QDir& temp) {
    const QString port = Q(cl.connection.port);
    const QString baud = Q(cl.connection.baudrate);
    const auto downloads = PrepareDownloads(out, cl);
    if (!downloads || !CheckReadsAndProtection(out, cl))
        return false;
    const auto tool = FindTool(out, QStringLiteral("stm32flash"), QStringLiteral("stm32flash"));
    if (!tool)
        return false;
    const PortCheck check = CheckSerialPort(port);
    if (!check.usable) {
        out.Error(check.problem);
        return false;
    }
    // One stm32flash run per operation, per block of a download; a start right after a
    // download rides on its last run.
    struct Step {
        QStringList action;
        DownloadInfo download;
        bool erase = false;
        Stm32flashRun kind = Stm32flashRun::Write;
        qint64 readSize = 0;
        quint32 readAddress = 0;
        std::function<void()> before{};     // lines before the tool runs
        std::function<bool()> afterwards{}; // once it succeeded; false: the command failed
    };
    bool chipShown = false;
    unsigned chipId = 0;
    quint64 flashBytes = 0;
    const auto run = [&](const Step& step) {
        Stm32flashReader reader(out, port, baud, !check.pseudoTerminal, step.download, cl.verify);
        reader.ShowChip(!chipShown);
        reader.SetRun(step.kind, step.readSize, step.readAddress);
        if (step.before && chipShown)
            step.before();
        if (step.erase) {
            out.Line();
            out.Line(QStringLiteral("Mass erase ..."));
        }
        const int code =
            Run(*tool, Stm32flashArgs(port, baud, check.pseudoTerminal, step.action), reader);
        if (code != 0 || out.SawError())
            return false;
        if (!chipShown) {
            chipId = reader.ChipId();
            flashBytes = quint64(reader.FlashKiB()) * 1024;
        }
        if (step.before && !chipShown) // the chip's lines come first
            step.before();
        chipShown = true;
        if (step.erase) {
            out.Line();
            out.Line(QStringLiteral("Mass erase command correctly executed."));
        }
        return !step.afterwards || step.afterwards();
    };
    // With something to write, the chip is asked first on a run of its own, so that its
    // flash size and erase units are known before anything is erased; the option bytes are
    // found by the chip too.
    const bool showsOptionBytes =
        std::any_of(cl.operations.begin(), cl.operations.end(),
                    [](const cli::Operation& op) { return op.op == cli::Op::OptionBytesDisplay; });
    if ((!downloads->isEmpty() || showsOptionBytes) &&
        (!run(Step{}) || !ImagesFitFlash(out, *downloads, flashBytes) ||
         !Stm32flashErasesRightUnits(out, *downloads, chipId)))
        return false;
    QList<Step> steps;
    bool lastWasDownload = false;
    int downloadIndex = 0;
    for (const cli::Operation& op : cl.operations) {
        switch (op.op) {
        case cli::Op::Download: {
            const auto blocks =
                BlockFiles(out, (*downloads)[downloadIndex], chipId, false, temp, downloadIndex);
            ++downloadIndex;
            if (!blocks)
                return false;
            for (const Block& b : *blocks)
                steps.append({Stm32flashWrite(b.file, cl.verify, {}), b.info});
            lastWasDownload = true;
            continue;
        }
        case cli::Op::EraseAll:
            steps.append({{QStringLiteral("-o")}, {}, true});
            break;
        case cli::Op::Start: {
            const QString address =
                op.address.empty() ? QStringLiteral("0x08000000") : Q(op.address);
            if (lastWasDownload)
                steps.last().action << QStringLiteral("-g") << address;
            else
                steps.append({{QStringLiteral("-g"), address}, {}});
            break;
        }
        case cli::Op::HardReset:
        case cli::Op::SoftReset:
            break; // the bootloader has no reset of its own; the chip stays in it
        case cli::Op::Upload: {
            // stm32flash reads from a word boundary only: the bytes before the address are
            // read too and left out of the file.
            const QString read = temp.filePath(QStringLiteral("upload%1.bin").arg(steps.size()));
            const quint32 address = quint32(cli::AddressValue(op.address));
            const quint32 skip = address & 3;
            Step step{Stm32flashRead(read, address - skip, op.size + skip), {}};
            step.kind = Stm32flashRun::Read;
            step.readSize = qint64(op.size);
            step.readAddress = address;
            step.afterwards = [&out, read, op, skip] {
                return SaveUploadFile(out, read, op, skip);
            };
            steps.append(step);
            break;
        }
        case cli::Op::OptionBytesDisplay: {
            const tw::ChipInfo* chip = tw::FindChip(chipId);
            if (!chip || chip->optionBytesAddress == 0) {
                out.Error(QStringLiteral("the option bytes of device ID 0x%1 are not in the "
                                         "memory map the UART bootloader reads (%2)")
                              .arg(chipId, 3, 16, QLatin1Char('0'))
                              .arg(chip ? QStringLiteral("flash registers only")
                                        : QStringLiteral("not in the chip table")));
                return false;
            }
            const QString read = temp.filePath(QStringLiteral("options%1.bin").arg(steps.size()));
            const quint32 address = chip->optionBytesAddress;
            constexpr quint64 kOptionBytes = 16;
            Step step{Stm32flashRead(read, address, kOptionBytes), {}};
            step.kind = Stm32flashRun::Protection;
            step.before = [&out, address] {
                out.Line();
                out.Line(QStringLiteral("UPLOADING OPTION BYTES DATA ..."));
                out.Line();
                out.Line(QStringLiteral("  Bank          : 0x00"));
                out.Line(QStringLiteral("  Address       : 0x%1").arg(address, 0, 16));
                out.Line(QStringLiteral("  Size          : %1 Bytes").arg(kOptionBytes));
            };
            const tw::ChipFamily family = chip->family;
            step.afterwards = [&out, read, address, family] {
                QFile f(read);
                const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                if (bytes.size() != qsizetype(kOptionBytes)) {
                    out.Error(QStringLiteral("the option bytes could not be read"));
                    return false;
                }
                OptionBytesLines(out, bytes, address, family);
                return true;
            };
            steps.append(step);
            break;
        }
        case cli::Op::SetReadProtection:
        case cli::Op::ReadUnprotect: {
            // Level 1 is the bootloader's Readout Protect; level 0 its Readout Unprotect,
            // which erases the whole flash first, as the chip does for any return to level 0.
            const bool protect =
                op.op == cli::Op::SetReadProtection && op.level == cli::RdpLevel::Level1;
            Step step{{protect ? QStringLiteral("-j") : QStringLiteral("-k")}, {}};
            step.kind = Stm32flashRun::Protection;
            step.before = [&out, protect] {
                out.Line();
                out.Line(protect ? QStringLiteral("PROGRAMMING OPTION BYTES AREA ...")
                                 : QStringLiteral("Removing the read-out protection: the whole "
                                                  "flash memory is erased ..."));
            };
            step.afterwards = [&out, protect] {
                out.Line(protect ? QStringLiteral("     RDP          : 0xBB (Level 1, read "
                                                  "protection)")
                                 : QStringLiteral("     RDP          : 0xAA (Level 0, no "
                                                  "protection)"));
                out.Line();
                out.Line(QStringLiteral("Option Bytes successfully programmed"));
                out.Line();
                return true;
            };
            steps.append(step);
            break;
        }
        }
        lastWasDownload = false;
    }
    if (steps.isEmpty() && !chipShown)
        steps.append(Step{}); // the connection alone: the chip's lines
    for (const Step& step : steps)
        if (!run(step))
            return false;
    return true;
}

bool RunSwd(Printer& out, const cli::CommandLine& cl, const QDir& temp) {
    const auto downloads = PrepareDownloads(out, cl);
    if (!downloads || !CheckReadsAndProtection(out, cl))
        return false;
    // stlink-tools 1.7.0 has no read-out unprotect, and its option-byte writes take a raw
    // word on a few families only: what the chip would be left in is not known beforehand.
    for (const cli::Operation& op : cl.operations) {
        if (op.op != cli::Op::OptionBytesDisplay && op.op != cli::Op::SetReadProtection &&
            op.op != cli::Op::ReadUnprotect)
            continue;
        out.Error(QStringLiteral(
            "the open programmer does not read or change the read-out protection over SWD: "
            "stlink-tools (st-flash) has no read-out unprotect and writes option bytes only as a "
            "raw word on some families. Use the UART bootloader (port=/dev/tty...) or "
            "STM32_Programmer_CLI. Nothing was changed"));
        return false;
    }
    const auto info = FindTool(out, QStringLiteral("st-info"), QStringLiteral("stlink-tools"));
    if (!info)
        return false;
    const auto flash = FindTool(out, QStringLiteral("st-flash"), QStringLiteral("stlink-tools"));
    if (!flash)
        return false;
    const bool underReset = cl.connection.underReset;
    const QString serial = Q(cl.connection.serial);
    StInfoReader probe(out, serial);
    if (Run(*info, {QStringLiteral("--probe")}, probe) != 0 || !probe.Found())
        return false;
    if (!ImagesFitFlash(out, *downloads, probe.FlashBytes()))
        return false;

    const auto ops = cl.operations;
    int downloadIndex = 0;
    for (size_t i = 0; i < ops.size(); ++i) {
        const cli::Operation& op = ops[i];
        const bool startNext = i + 1 < ops.size() && ops[i + 1].op == cli::Op::Start;
        StFlashReader reader(out, {}, cl.verify);
        switch (op.op) {
        case cli::Op::Download: {
            // One st-flash run per block; the reset that starts the firmware after the last.
            const auto blocks = BlockFiles(out, (*downloads)[downloadIndex], probe.ChipId(), true,
                                           temp, downloadIndex);
            ++downloadIndex;
            if (!blocks)
                return false;
            for (const Block& b : *blocks) {
                StFlashReader writer(out, b.info, cl.verify);
                const bool reset = startNext && b.info.LastBlock();
                if (Run(*flash, StFlashWrite(b.file, underReset, reset, serial), writer) != 0 ||
                    out.SawError())
                    return false;
            }
            if (startNext) { // the reset after writing started the firmware
                StartLines(out, ops[++i].address.empty() ? QStringLiteral("0x08000000")
                                                         : Q(ops[i].address));
            }
            break;
        }
        case cli::Op::EraseAll:
            out.Line();
            out.Line(QStringLiteral("Mass erase ..."));
            if (Run(*flash, StFlashErase(underReset, serial), reader) != 0 || out.SawError())
                return false;
            out.Line();
            out.Line(QStringLiteral("Mass erase command correctly executed."));
            break;
        case cli::Op::Upload: {
            const QString read = temp.filePath(QStringLiteral("upload%1.bin").arg(i));
            const quint32 address = quint32(cli::AddressValue(op.address));
            QElapsedTimer timer;
            timer.start();
            UploadHeader(out, qint64(op.size), address);
            if (Run(*flash, StFlashRead(read, address, op.size, underReset, serial), reader) != 0 ||
                out.SawError())
                return false;
            UploadEnd(out, timer.elapsed());
            if (!SaveUploadFile(out, read, op))
                return false;
            break;
        }
        case cli::Op::OptionBytesDisplay:
        case cli::Op::SetReadProtection:
        case cli::Op::ReadUnprotect:
            break; // refused above
        case cli::Op::Start:
        case cli::Op::HardReset:
        case cli::Op::SoftReset:
            // st-flash starts the firmware by a reset: it runs from its vector table.
            if (Run(*flash, StFlashReset(serial), reader) != 0 || out.SawError())
                return false;
            if (op.op == cli::Op::Start)
                StartLines(out, op.address.empty() ? QStringLiteral("0x08000000") : Q(op.address));
            else
                out.Line(op.op == cli::Op::HardReset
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
    const cli::CommandLine cl = cli::ParseCommandLine(args);
    const bool uart = cl.connection.uart;
    Banner(out, uart ? QStringLiteral("stm32flash (UART bootloader)")
                     : QStringLiteral("stlink-tools st-info/st-flash (ST-Link, SWD)"));
    if (!cl.error.empty()) {
        out.Error(Q(cl.error));
        return 1;
    }
    if (cl.version)
        return 0; // the banner names the program and its version; no vendor version is claimed
    if (cl.help) {
        out.Line(QStringLiteral("Usage :"));
        out.Line(QStringLiteral(
            "stm32_open_programmer -c port=<SWD|serial port> [sn=<serial>] [mode=UR] "
            "[br=<baudrate>] [-e all] [-d <file> [<address>]] [-v] "
            "[--start [<address>]] [-hardRst] [-u <address> <size> <file.bin|file.hex>] "
            "[-ob displ] [-ob RDP=<0xAA|0xBB>] [-rdu]"));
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

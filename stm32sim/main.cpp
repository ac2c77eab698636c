// Simulated STM32CubeProgrammer command-line tool. It accepts the vendor tool's command
// lines, prints what the vendor tool prints for them (the progress bar in the Windows console
// bytes 0xB1 and 0xDB) and records every invocation in a journal. It never touches hardware
// and says in its banner that it is simulated.

#include "CliGrammar.h"
#include "ReadBackFile.h"
#include "SimConfig.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kVersion = "v2.14.0";
constexpr int kBarCells = 50;
constexpr char kCellTodo = '\xB1';
constexpr char kCellDone = '\xDB';

void WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

// Standard output, a line at a time or all in one write at the end.
class Output {
public:
    explicit Output(const sim::Config& config) : config_(config) {}
    ~Output() { WriteAll(1, pending_); }

    void Line(const std::string& text = {}) {
        pending_ += text;
        pending_ += config_.crlf ? "\r\n" : "\n";
        if (config_.flush) {
            WriteAll(1, pending_);
            pending_.clear();
        }
    }
    void Pause() const {
        if (config_.lineDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(config_.lineDelayMs));
    }
    void Error(const std::string& text) { Line("Error: " + text); }

private:
    const sim::Config& config_;
    std::string pending_;
};

// Stops here when the configuration says so: the process id goes into the pause file (whole,
// through a rename), then the run waits until a test removes the file. A test that never
// removes it ends the run with a signal.
void PauseIf(const sim::Config& config, sim::PauseAt at) {
    if (config.pauseAt != at)
        return;
    const std::string temporary = config.pauseFile + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    WriteAll(fd, std::to_string(::getpid()) + "\n");
    ::close(fd);
    if (::rename(temporary.c_str(), config.pauseFile.c_str()) != 0)
        return;
    struct stat st {};
    while (::stat(config.pauseFile.c_str(), &st) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Tabs, line breaks and backslashes inside a field are written as \t, \n, \r and \\ so that
// every invocation stays one line of TAB-separated fields.
std::string JournalField(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void AppendJournal(const std::string& path, const std::vector<std::string>& args) {
    char cwd[4096];
    std::string line = JournalField(::getcwd(cwd, sizeof cwd) ? cwd : "");
    for (const std::string& a : args)
        line += "\t" + JournalField(a);
    line += "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    WriteAll(fd, line); // one write, so parallel runs do not mix their lines
    ::close(fd);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The simulated chip between runs, beside the journal: its flash ("<journal>.flash", erased
// where the file is short or missing) and its read-out protection level ("<journal>.rdp": 0, 1
// or 2; without the file, the `protected` setting decides between 0 and 1).
class ChipState {
public:
    explicit ChipState(const sim::Config& config)
        : flashPath_(config.journal + ".flash"), levelPath_(config.journal + ".rdp"),
          flashBytes_(FlashBytes(config.flashSize)) {
        std::ifstream level(levelPath_);
        int value = -1;
        level >> value;
        level_ = value >= 0 && value <= 2 ? value : config.startProtected ? 1 : 0;
    }
    int Level() const { return level_; }
    void SetLevel(int level) {
        level_ = level;
        std::ofstream(levelPath_, std::ios::trunc) << level << "\n";
    }
    unsigned long FlashBytes() const { return flashBytes_; }
    std::string Flash() const {
        std::ifstream in(flashPath_, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.resize(flashBytes_, '\xFF');
        return bytes;
    }
    void Erase() const { ::unlink(flashPath_.c_str()); }
    // Programming clears bits only, as on the real flash.
    void Program(unsigned long offset, const std::string& data) const {
        std::string flash = Flash();
        for (size_t i = 0; i < data.size() && offset + i < flash.size(); ++i)
            flash[offset + i] = static_cast<char>(flash[offset + i] & data[i]);
        std::ofstream(flashPath_, std::ios::binary | std::ios::trunc) << flash;
    }

private:
    // "1 MBytes", "512 KBytes"; 1 MiB when it says neither.
    static unsigned long FlashBytes(const std::string& text) {
        const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
        if (text.find("MBytes") != std::string::npos)
            return n * 1024 * 1024;
        if (text.find("KBytes") != std::string::npos)
            return n * 1024;
        return 1024 * 1024;
    }
    std::string flashPath_, levelPath_;
    unsigned long flashBytes_;
    int level_ = 0;
};

constexpr unsigned long kFlashBase = 0x08000000;

// The vendor tool's lines for a chip whose flash is read-protected: the warning after the
// chip's lines over UART (STM32CubeProgrammer 2.19.0, a user's transcript on the ST community)
// and the error of a read it refuses (the same transcript).
constexpr const char* kReadProtected = "Warning: Device is under Read Out Protection";
constexpr const char* kReadRefused =
    "a read Operation failed, please check if any memory protection mechanism is active.";

void Banner(Output& out) {
    const std::string dashes(67, '-');
    out.Line("      " + dashes);
    out.Line(std::string(24, ' ') + "STM32CubeProgrammer " + kVersion + " (simulated)");
    out.Line("      " + dashes);
    out.Line();
}

void DeviceLines(Output& out, const sim::Config& config) {
    out.Line("Device ID   : " + config.deviceId);
    out.Line("Device name : " + config.deviceName);
    out.Line("Flash size  : " + config.flashSize);
    out.Line("Device type : MCU");
    out.Line("Device CPU  : " + config.cpu);
    out.Line();
}

// Connects as the vendor tool reports it; false (after the error lines) when a fault stops it.
bool Connect(Output& out, const sim::Config& config, const cli::Connection& c, bool hardReset,
             const ChipState& chip) {
    using sim::Fault;
    if (c.uart && chip.Level() == 2) { // level 2 shuts the bootloader out for good
        out.Line("Serial Port " + c.port + " is successfully opened.");
        out.Line("Timeout error occured while waiting for acknowledgement.");
        out.Error("Activating device: KO. Please, verify the boot mode configuration and "
                  "check the serial port configuration. Reset your device then try again...");
        return false;
    }
    if (c.uart) {
        out.Line("Serial Port " + c.port + " is successfully opened.");
        out.Line("Port configuration: parity = even, baudrate = " + c.baudrate +
                 ", data-bit = 8, stop-bit = 1.0, flow-control = off");
        // Without a chip the bootloader never answers.
        if (config.fault == Fault::UartTimeout || config.fault == Fault::NoTarget) {
            out.Line("Timeout error occured while waiting for acknowledgement.");
            out.Error("Activating device: KO. Please, verify the boot mode configuration and "
                      "check the serial port configuration. Reset your device then try again...");
            return false;
        }
        out.Line("Activating device: OK");
        out.Line("Board       : --");
        out.Line("Chip ID: " + config.deviceId);
        out.Line("BootLoader protocol version: 3.1");
        if (chip.Level() == 1)
            out.Line(kReadProtected);
        DeviceLines(out, config);
        PauseIf(config, sim::PauseAt::Connect);
        return true;
    }
    if (config.fault == Fault::NoProbe) {
        out.Error("No debug probe detected.");
        return false;
    }
    out.Line("ST-LINK SN  : 066DFF575251717867154417");
    out.Line("ST-LINK FW  : V2J40M27");
    out.Line("Board       : --");
    out.Line(config.fault == Fault::NoTarget ? "Voltage     : 0.00V" : "Voltage     : 3.24V");
    out.Line("SWD freq    : 4000 KHz");
    out.Line(std::string("Connect mode: ") + (c.underReset ? "Under Reset" : "Normal"));
    out.Line(std::string("Reset mode  : ") +
             (c.underReset || hardReset ? "Hardware reset" : "Software reset"));
    if (config.fault == Fault::NoTarget || chip.Level() == 2) { // level 2: SWD is off for good
        out.Error("No STM32 target found!");
        return false;
    }
    DeviceLines(out, config);
    PauseIf(config, sim::PauseAt::Connect);
    return true;
}

// Sectors of the STM32F4 layout (16, 16, 16, 16, 64, then 128 KB) touched by the image.
std::string SectorList(unsigned long address, unsigned long size) {
    constexpr unsigned long kFlashBase = 0x08000000;
    if (address < kFlashBase)
        return "[0]";
    const unsigned long first = address - kFlashBase;
    const unsigned long last = first + std::max(size, 1UL) - 1;
    std::string list;
    unsigned long start = 0;
    for (int sector = 0; sector < 24 && start <= last; ++sector) {
        const unsigned long length = sector < 4 ? 0x4000 : sector == 4 ? 0x10000 : 0x20000;
        if (start + length > first)
            list += (list.empty() ? "" : " ") + std::to_string(sector);
        start += length;
    }
    return "[" + (list.empty() ? std::string("0") : list) + "]";
}

// The download bar: the cells still to do, then runs of done cells each followed by a space
// and the percentage reached; some lines carry two groups. The runs add up to 50 cells.
// With `stopHalfway` the bar stops after about half of its steps.
void ProgressBar(Output& out, const sim::Config& config, unsigned long size, bool stopHalfway,
                 bool pausable = true) {
    out.Line(std::string(kBarCells, kCellTodo) + " 0%");
    const int steps = static_cast<int>(std::clamp(size / 1024, 4UL, 12UL));
    const int lastStep = stopHalfway ? steps / 2 : steps;
    int cellsDrawn = 0;
    std::string line;
    int groupsOnLine = 0;
    bool paused = false;
    for (int step = 1; step <= lastStep; ++step) {
        const int cells = (kBarCells * step + steps / 2) / steps;
        const int percent = (100 * step + steps / 2) / steps;
        line += std::string(static_cast<size_t>(cells - cellsDrawn), kCellDone) + " " +
                std::to_string(percent) + "%";
        cellsDrawn = cells;
        ++groupsOnLine;
        // Every third line holds two groups, as the console shows when it falls behind.
        const bool twoGroupLine = (step / 2) % 3 == 1;
        if (groupsOnLine == (twoGroupLine ? 2 : 1) || step == lastStep) {
            out.Pause();
            out.Line(line);
            line.clear();
            groupsOnLine = 0;
            if (pausable && !paused && step >= steps / 2 && cellsDrawn < kBarCells) {
                PauseIf(config, sim::PauseAt::Download);
                paused = true;
            }
        }
    }
}

std::string Elapsed(std::chrono::steady_clock::duration d) {
    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld.%03ld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return text;
}

bool Download(Output& out, const sim::Config& config, const cli::Operation& op, bool verify,
              const ChipState& chip) {
    const auto started = std::chrono::steady_clock::now();
    const std::string name = BaseName(op.file);
    out.Line();
    out.Line();
    out.Line("Memory Programming ...");
    out.Line("Opening and parsing file: " + name);
    struct stat st {};
    if (::stat(op.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.Error("file does not exist: " + op.file);
        out.Error("failed to download the File");
        return false;
    }
    const auto size = static_cast<unsigned long>(st.st_size);
    const std::string address = op.address.empty() ? "0x08000000" : op.address;
    out.Line("  File          : " + name);
    out.Line("  Size          : " + std::to_string(size) + " Bytes");
    out.Line("  Address       : " + address);
    out.Line();
    out.Line();
    out.Line("Erasing memory corresponding to segment 0:");
    if (chip.Level() != 0) {
        // As the vendor's tool fails on a read-protected chip (a user's report on the ST
        // community, STM32CubeProgrammer 2.20.0).
        out.Error("failed to erase memory");
        out.Error("failed to download the File");
        return false;
    }
    out.Line("Erasing internal memory sectors " + SectorList(cli::AddressValue(address), size));
    out.Line("Download in Progress:");
    const bool fail = config.fault == sim::Fault::DownloadFail;
    ProgressBar(out, config, size, fail);
    out.Line();
    if (fail) {
        out.Error("failed to download Segment[0]");
        out.Error("failed to download the File");
        return false;
    }
    // A raw image lands in the simulated flash, so that a later upload reads it back; HEX and
    // ELF files are only journaled.
    const unsigned long at = cli::AddressValue(address);
    const bool raw = op.file.size() > 4 && op.file.compare(op.file.size() - 4, 4, ".bin") == 0;
    if (raw && at >= kFlashBase) {
        std::ifstream in(op.file, std::ios::binary);
        chip.Program(at - kFlashBase, std::string((std::istreambuf_iterator<char>(in)),
                                                  std::istreambuf_iterator<char>()));
    }
    out.Line("File download complete");
    out.Line("Time elapsed during download operation: " +
             Elapsed(std::chrono::steady_clock::now() - started));
    if (verify) {
        out.Line();
        out.Line();
        out.Line("Verifying ...");
        out.Line();
        out.Line();
        out.Line("Download verified successfully");
    }
    out.Line();
    return true;
}

// -u: the simulated flash (or the option bytes' 16 bytes) into a file, as the vendor's tool
// prints an upload (its log on the ST community, versions 2.15 to 2.22).
bool Upload(Output& out, const sim::Config& config, const cli::Operation& op,
            const ChipState& chip) {
    const auto started = std::chrono::steady_clock::now();
    const unsigned long address = cli::AddressValue(op.address);
    char shown[16];
    std::snprintf(shown, sizeof shown, "0x%lx", address);
    out.Line();
    out.Line("UPLOADING ...");
    out.Line("  Size          : " + std::to_string(op.size) + " Bytes");
    out.Line(std::string("  Address       : ") + shown);
    out.Line();
    if (chip.Level() != 0) {
        out.Error(kReadRefused);
        return false;
    }
    if (address < kFlashBase || address - kFlashBase + op.size > chip.FlashBytes()) {
        out.Error(std::string("failed to read memory at ") + shown + ": outside the flash");
        return false;
    }
    const std::string flash = chip.Flash();
    out.Line("Read progress:");
    ProgressBar(out, config, op.size, false, false);
    std::string error;
    if (!readback::SaveUpload(
            op.file, reinterpret_cast<const unsigned char*>(flash.data()) + (address - kFlashBase),
            op.size, static_cast<uint32_t>(address), &error)) {
        out.Error("failed to write the file " + op.file + ": " + error);
        return false;
    }
    out.Line();
    out.Line("Data read successfully");
    out.Line("Time elapsed during the read operation is: " +
             Elapsed(std::chrono::steady_clock::now() - started));
    out.Line();
    return true;
}

const char* LevelText(int level) {
    return level == 0   ? "0xAA (Level 0, no protection)"
           : level == 1 ? "0xBB (Level 1, read protection)"
                        : "0xCC (Level 2, chip protection)";
}

// -ob displ: the option bytes' block as the vendor's tool prints it (a user's transcript,
// STM32CubeProgrammer 2.4.0), with the RDP line only. Over UART a read-protected chip refuses
// the read.
bool ShowOptionBytes(Output& out, const cli::Connection& c, const ChipState& chip) {
    out.Line();
    out.Line("UPLOADING OPTION BYTES DATA ...");
    out.Line();
    out.Line("  Bank          : 0x00");
    out.Line("  Address       : 0x1fffc000");
    out.Line("  Size          : 16 Bytes");
    out.Line();
    if (c.uart && chip.Level() != 0) {
        out.Error(kReadRefused);
        return false;
    }
    out.Line("OPTION BYTES BANK: 0");
    out.Line();
    out.Line("   Read Out Protection:");
    out.Line();
    out.Line(std::string("     RDP          : ") + LevelText(chip.Level()));
    out.Line();
    return true;
}

// -ob rdp=... and -rdu. Going back to level 0 erases the whole flash, as the chip does.
bool SetLevel(Output& out, int level, ChipState& chip) {
    out.Line();
    if (chip.Level() == 2) {
        out.Error("Option Byte Programming failed: the chip is at level 2");
        return false;
    }
    if (level == 0 && chip.Level() != 0) {
        chip.Erase();
        out.Line("Mass erase ...");
    }
    out.Line("PROGRAMMING OPTION BYTES AREA ...");
    out.Line(std::string("     RDP          : ") + LevelText(level));
    chip.SetLevel(level);
    out.Line();
    out.Line("Option Bytes successfully programmed");
    out.Line();
    return true;
}

bool Run(Output& out, const sim::Config& config, const cli::CommandLine& cl) {
    const bool hardReset = std::any_of(cl.operations.begin(), cl.operations.end(),
                                       [](const auto& o) { return o.op == cli::Op::HardReset; });
    ChipState chip(config);
    if (!Connect(out, config, cl.connection, hardReset, chip))
        return false;
    for (const cli::Operation& op : cl.operations) {
        switch (op.op) {
        case cli::Op::EraseAll:
            out.Line();
            out.Line("Mass erase ...");
            out.Line();
            if (chip.Level() != 0) {
                out.Error("Mass erase operation failed.Please verify flash protection");
                return false;
            }
            chip.Erase();
            out.Line("Mass erase command correctly executed.");
            out.Line();
            break;
        case cli::Op::Download:
            if (!Download(out, config, op, cl.verify, chip))
                return false;
            break;
        case cli::Op::Upload:
            if (!Upload(out, config, op, chip))
                return false;
            break;
        case cli::Op::OptionBytesDisplay:
            if (!ShowOptionBytes(out, cl.connection, chip))
                return false;
            break;
        case cli::Op::SetReadProtection:
            if (!SetLevel(out, int(op.level), chip))
                return false;
            break;
        case cli::Op::ReadUnprotect:
            if (!SetLevel(out, 0, chip))
                return false;
            break;
        case cli::Op::Start:
            out.Line();
            out.Line("RUNNING Program ...");
            out.Line("  Address:      : " + (op.address.empty() ? "0x08000000" : op.address));
            out.Line("Start operation achieved successfully");
            break;
        case cli::Op::HardReset:
            out.Line("Hard reset is performed");
            break;
        case cli::Op::SoftReset:
            out.Line("MCU Reset");
            out.Line("Software reset is performed");
            break;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string dir = sim::ExecutableDir();
    const sim::Config config =
        sim::LoadConfig(dir + "/STM32_Programmer_CLI.ini", dir + "/STM32_Programmer_CLI.journal");
    const cli::CommandLine cl = cli::ParseCommandLine(args);
    // The version question does no chip work: it answers as the vendor's tool does and is
    // not journaled.
    if (cl.version && cl.error.empty()) {
        Output out(config);
        Banner(out);
        out.Line(std::string("STM32CubeProgrammer version: ") + (kVersion + 1));
        return 0;
    }
    AppendJournal(config.journal, args);

    Output out(config);
    Banner(out);
    if (!config.problem.empty()) {
        out.Error("simulator configuration: " + config.problem);
        return 1;
    }
    if (!cl.error.empty()) {
        out.Error(cl.error);
        return 1;
    }
    if (cl.help) {
        out.Line("Usage :");
        out.Line("STM32_Programmer_CLI [command_1] [Arguments_1][[command_2] "
                 "[Arguments_2]...]");
        out.Line("  -c, --connect port=<SWD|serial port> [mode=UR] [br=<baudrate>]");
        out.Line("  -e, --erase all");
        out.Line("  -d, --download <file_path> [<address>]");
        out.Line("  -v, --verify");
        out.Line("  -s, --start [<address>]");
        out.Line("  -u, --upload <address> <size> <file_path>");
        out.Line("  -ob displ | -ob RDP=<0xAA|0xBB|0xCC>");
        out.Line("  -rdu, --readunprotect");
        out.Line("  -hardRst");
        return 0;
    }
    return Run(out, config, cl) ? 0 : 1;
}

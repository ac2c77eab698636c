// An emulated STM32 ROM bootloader, answering on a pseudo-terminal as a chip's bootloader
// answers on its USART (STMicroelectronics AN3155): the init byte, Get, Get Version, Get ID,
// Read Memory (the flash and the option bytes), Write Memory, Erase or Extended Erase (as the
// chip's bootloader offers it), Go, Readout Protect and Unprotect, Write Protect and Unprotect,
// every checksum checked and a NACK for a bad one. While read-out protection is active (level
// 1) Read Memory, Write Memory, Go, the erases and Write Protect are refused with a NACK right
// after the command, as AN3155 describes; Readout Unprotect erases the whole flash, clears the
// protection and resets the chip. The level is kept in "<image>.rdp" beside the image ("0" or
// "1"), so a restarted emulator starts at the level the last one left; --protected starts it
// at level 1 whatever that file says. Write protection lasts as long as the process. The flash
// starts erased (0xFF), is erased page by page or sector by sector as the chip's family does it,
// and programming can only clear bits, as on the real flash. The flash is written to the image file
// after every Go and when the emulator ends (SIGTERM, SIGINT, or a dropped line); an image file
// that is already there when the emulator starts is the flash's content at power-up.
//
// Test faults, each from the Nth Write Memory command on (N = 1 unless given):
//   bad-checksum  line noise flips a bit of every data block, so its checksum is wrong
//   nack-write    every write is refused (NACK), as a write-protected flash does
//   drop          the line drops: the emulator closes the port and ends
//   mute          the bootloader stops answering and reads on in silence
//
// A new connection's init byte 0x7F is answered with ACK at any time between commands: the
// emulator stands for a chip reset into its bootloader before every connection.

#include "EmuChips.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint8_t kAck = 0x79;
constexpr uint8_t kNack = 0x1F;
constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kRamBase = 0x20000000;
constexpr uint32_t kRamSize = 64 * 1024;
constexpr int kByteTimeoutMs = 2000; // inside a command

volatile sig_atomic_t gStop = 0;
void OnSignal(int) {
    gStop = 1;
}

enum class Fault { None, BadChecksum, NackWrite, Drop, Mute };

struct Options {
    uint16_t chipId = 0x413;
    uint32_t flashKiB = 0;
    std::string image;
    Fault fault = Fault::None;
    unsigned faultAt = 1;
    bool protectedAtStart = false;
};

[[noreturn]] void Usage(const std::string& problem) {
    std::fprintf(stderr,
                 "stm32_bootloader_emu: %s\n"
                 "usage: stm32_bootloader_emu [--chip ID] [--flash-kib N] [--image FILE]\n"
                 "         [--fault bad-checksum|nack-write|drop|mute[@N]] [--protected]\n"
                 "chips: %s\n",
                 problem.c_str(), emu::KnownIds().c_str());
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--protected") {
            o.protectedAtStart = true;
            continue;
        }
        if (i + 1 >= argc)
            Usage("missing value after " + a);
        const std::string v = argv[++i];
        if (a == "--chip") {
            o.chipId = static_cast<uint16_t>(std::strtoul(v.c_str(), nullptr, 0));
        } else if (a == "--flash-kib") {
            o.flashKiB = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 0));
        } else if (a == "--image") {
            o.image = v;
        } else if (a == "--fault") {
            const auto at = v.find('@');
            const std::string kind = v.substr(0, at);
            if (at != std::string::npos)
                o.faultAt = static_cast<unsigned>(std::strtoul(v.c_str() + at + 1, nullptr, 10));
            if (kind == "bad-checksum")
                o.fault = Fault::BadChecksum;
            else if (kind == "nack-write")
                o.fault = Fault::NackWrite;
            else if (kind == "drop")
                o.fault = Fault::Drop;
            else if (kind == "mute")
                o.fault = Fault::Mute;
            else
                Usage("unknown fault " + kind);
        } else {
            Usage("unknown option " + a);
        }
    }
    return o;
}

// The master side of the pseudo-terminal. The emulator keeps the slave side open itself, so
// the line stays up between the connections of the programs that open the port.
class Line {
public:
    bool Open() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return false;
        const char* name = ::ptsname(master_);
        if (!name)
            return false;
        slaveName_ = name;
        slave_ = ::open(name, O_RDWR | O_NOCTTY);
        if (slave_ < 0)
            return false;
        termios tio{};
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio); // no echo, no line editing until the programmer sets its own mode
        ::tcsetattr(slave_, TCSANOW, &tio);
        return true;
    }
    void Close() {
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
        master_ = slave_ = -1;
    }
    const std::string& SlaveName() const { return slaveName_; }

    // One byte; waits without limit between commands (timeoutMs < 0). False on a timeout or
    // when the emulator is asked to stop.
    bool Read(uint8_t* data, size_t n, int timeoutMs = kByteTimeoutMs) {
        size_t done = 0;
        int waited = 0;
        while (done < n) {
            if (gStop)
                return false;
            pollfd p{master_, POLLIN, 0};
            const int r = ::poll(&p, 1, 100);
            if (r < 0 && errno != EINTR)
                return false;
            if (r <= 0) {
                waited += 100;
                if (timeoutMs >= 0 && waited >= timeoutMs)
                    return false;
                continue;
            }
            const ssize_t got = ::read(master_, data + done, n - done);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
            waited = 0;
        }
        return true;
    }
    void Write(const uint8_t* data, size_t n) {
        size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(master_, data + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return;
            done += static_cast<size_t>(w);
        }
    }
    void Send(std::initializer_list<uint8_t> bytes) {
        const std::vector<uint8_t> v(bytes);
        Write(v.data(), v.size());
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
};

uint8_t Xor(const uint8_t* data, size_t n, uint8_t start = 0) {
    for (size_t i = 0; i < n; ++i)
        start ^= data[i];
    return start;
}

class Bootloader {
public:
    Bootloader(const emu::Chip& chip, uint32_t flashBytes, const Options& o, Line& line)
        : chip_(chip), flash_(flashBytes, 0xFF), units_(emu::EraseUnits(chip, flashBytes)),
          writeProtected_(units_.size(), false), optionArea_(emu::OptionAreaOf(chip)), options_(o),
          line_(line) {
        // A chip whose flash already holds something: the image file as the last run left it.
        if (FILE* f = options_.image.empty() ? nullptr : std::fopen(options_.image.c_str(), "rb")) {
            const size_t n = std::fread(flash_.data(), 1, flash_.size(), f);
            (void)n;
            std::fclose(f);
        }
        if (FILE* f = options_.image.empty() ? nullptr : std::fopen(LevelPath().c_str(), "rb")) {
            readProtected_ = std::fgetc(f) == '1';
            std::fclose(f);
        }
        if (options_.protectedAtStart)
            readProtected_ = true;
        SaveLevel();
    }

    // Serves commands until asked to stop or the line drops.
    void Serve() {
        for (;;) {
            uint8_t cmd = 0;
            if (!line_.Read(&cmd, 1, -1))
                return;
            if (muted_)
                continue;
            if (cmd == 0x7F) { // a new connection's init byte
                line_.Send({kAck});
                continue;
            }
            uint8_t complement = 0;
            if (!line_.Read(&complement, 1))
                continue;
            if ((cmd ^ complement) != 0xFF) {
                line_.Send({kNack});
                continue;
            }
            if (!Command(cmd))
                return;
        }
    }

    void SaveImage() const {
        if (options_.image.empty())
            return;
        const std::string temp = options_.image + ".part";
        FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f)
            return;
        const bool ok = std::fwrite(flash_.data(), 1, flash_.size(), f) == flash_.size();
        if (std::fclose(f) == 0 && ok)
            std::rename(temp.c_str(), options_.image.c_str());
    }

private:
    std::string LevelPath() const { return options_.image + ".rdp"; }

    void SaveLevel() const {
        if (options_.image.empty())
            return;
        const std::string temp = LevelPath() + ".part";
        FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f)
            return;
        const bool ok = std::fputc(readProtected_ ? '1' : '0', f) != EOF;
        if (std::fclose(f) == 0 && ok)
            std::rename(temp.c_str(), LevelPath().c_str());
    }

    // False when the line has dropped.
    bool Command(uint8_t cmd) {
        const uint8_t erase = chip_.extendedErase ? 0x44 : 0x43;
        // Refused at once while the flash is read-protected (AN3155: the bootloader answers
        // the command itself with a NACK).
        const bool refusedWhenProtected =
            cmd == 0x11 || cmd == 0x21 || cmd == 0x31 || cmd == 0x43 || cmd == 0x44 || cmd == 0x63;
        if (readProtected_ && refusedWhenProtected) {
            line_.Send({kNack});
            return true;
        }
        switch (cmd) {
        case 0x00: {
            const uint8_t reply[] = {kAck,  11,   chip_.bootloaderVersion,
                                     0x00,  0x01, 0x02,
                                     0x11,  0x21, 0x31,
                                     erase, 0x63, 0x73,
                                     0x82,  0x92, kAck};
            line_.Write(reply, sizeof reply);
            return true;
        }
        case 0x01:
            line_.Send({kAck, chip_.bootloaderVersion, 0x00, 0x00, kAck});
            return true;
        case 0x02:
            line_.Send({kAck, 0x01, static_cast<uint8_t>(chip_.id >> 8),
                        static_cast<uint8_t>(chip_.id & 0xFF), kAck});
            return true;
        case 0x11:
            ReadMemory();
            return true;
        case 0x21:
            Go();
            return true;
        case 0x31:
            return WriteMemory();
        case 0x43:
        case 0x44:
            if (cmd != erase) {
                line_.Send({kNack});
                return true;
            }
            line_.Send({kAck});
            if (cmd == 0x43)
                Erase();
            else
                ExtendedErase();
            return true;
        case 0x63:
            WriteProtect();
            return true;
        case 0x73: // every unit writable again, then a system reset
            line_.Send({kAck});
            std::fill(writeProtected_.begin(), writeProtected_.end(), false);
            line_.Send({kAck});
            return true;
        case 0x82:
            if (readProtected_) { // already at level 1
                line_.Send({kNack});
                return true;
            }
            line_.Send({kAck});
            readProtected_ = true;
            SaveLevel();
            line_.Send({kAck}); // then the system reset: the next connection starts anew
            return true;
        case 0x92:
            line_.Send({kAck});
            std::fill(flash_.begin(), flash_.end(), 0xFF); // the mass erase of the regression
            std::fill(writeProtected_.begin(), writeProtected_.end(), false);
            readProtected_ = false;
            SaveImage();
            SaveLevel();
            line_.Send({kAck});
            return true;
        default:
            line_.Send({kNack});
            return true;
        }
    }

    // N + 1 one-byte page or sector numbers after their count N, then the checksum of all;
    // false (a NACK sent for a bad checksum) when they did not come whole.
    bool ReadNumbers(uint8_t n, std::vector<uint8_t>& numbers) {
        numbers.assign(n + 1u, 0);
        uint8_t checksum = 0;
        if (!line_.Read(numbers.data(), numbers.size()) || !line_.Read(&checksum, 1))
            return false;
        if (Xor(numbers.data(), numbers.size(), n) != checksum) {
            line_.Send({kNack});
            return false;
        }
        return true;
    }

    // The units to protect: a count N, N + 1 unit numbers, checksum; ACK, then a reset.
    void WriteProtect() {
        line_.Send({kAck});
        uint8_t n = 0;
        if (!line_.Read(&n, 1))
            return;
        std::vector<uint8_t> units;
        if (!ReadNumbers(n, units))
            return;
        for (const uint8_t u : units)
            if (u < writeProtected_.size())
                writeProtected_[u] = true;
        line_.Send({kAck});
    }

    // Whether any byte of [offset, offset + length) of the flash lies in a write-protected unit.
    bool TouchesProtectedUnit(uint32_t offset, uint32_t length) const {
        for (size_t u = 0; u < units_.size(); ++u)
            if (writeProtected_[u] && offset < units_[u].offset + units_[u].length &&
                units_[u].offset < offset + length)
                return true;
        return false;
    }

    // The option bytes: the RDP byte at its place (and its complement where the family keeps
    // one), erased everywhere else.
    bool InOptionArea(uint32_t address, uint32_t length) const {
        return optionArea_.address != 0 && address >= optionArea_.address &&
               address - optionArea_.address <= kOptionAreaSize &&
               length <= kOptionAreaSize - (address - optionArea_.address);
    }
    std::vector<uint8_t> OptionBytes() const {
        std::vector<uint8_t> area(kOptionAreaSize, 0xFF);
        const uint8_t rdp = readProtected_ ? 0xBB : optionArea_.level0;
        area[optionArea_.rdpOffset] = rdp;
        if (optionArea_.rdpOffset == 0)
            area[1] = static_cast<uint8_t>(~rdp);
        return area;
    }

    // Address and checksum after a command; ACK or NACK sent. False when refused.
    bool ReadAddress(uint32_t& address) {
        uint8_t b[5];
        if (!line_.Read(b, 5))
            return false;
        if (Xor(b, 4) != b[4]) {
            line_.Send({kNack});
            return false;
        }
        address = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        return true;
    }

    bool InFlash(uint32_t address, uint32_t length) const {
        return address >= kFlashBase && address - kFlashBase <= flash_.size() &&
               length <= flash_.size() - (address - kFlashBase);
    }
    bool InRam(uint32_t address, uint32_t length) const {
        return address >= kRamBase && address - kRamBase <= kRamSize &&
               length <= kRamSize - (address - kRamBase);
    }

    void ReadMemory() {
        line_.Send({kAck});
        uint32_t address = 0;
        if (!ReadAddress(address))
            return;
        const bool options = InOptionArea(address, 1);
        if (!InFlash(address, 1) && !options) {
            line_.Send({kNack});
            return;
        }
        line_.Send({kAck});
        uint8_t n[2];
        if (!line_.Read(n, 2))
            return;
        const uint32_t length = n[0] + 1u;
        if ((n[0] ^ n[1]) != 0xFF ||
            !(options ? InOptionArea(address, length) : InFlash(address, length))) {
            line_.Send({kNack});
            return;
        }
        line_.Send({kAck});
        if (options) {
            const std::vector<uint8_t> area = OptionBytes();
            line_.Write(area.data() + (address - optionArea_.address), length);
            return;
        }
        line_.Write(flash_.data() + (address - kFlashBase), length);
    }

    bool WriteMemory() {
        line_.Send({kAck});
        uint32_t address = 0;
        if (!ReadAddress(address))
            return true;
        if (!InFlash(address, 1) && !InRam(address, 1)) {
            line_.Send({kNack});
            return true;
        }
        line_.Send({kAck});
        uint8_t n = 0;
        if (!line_.Read(&n, 1))
            return true;
        std::vector<uint8_t> data(n + 1u);
        uint8_t checksum = 0;
        if (!line_.Read(data.data(), data.size()) || !line_.Read(&checksum, 1))
            return true;
        const bool toFlash = InFlash(address, 1);
        const bool faulty =
            toFlash && options_.fault != Fault::None && ++flashWrites_ >= options_.faultAt;
        if (faulty && options_.fault == Fault::Drop)
            return false;
        if (faulty && options_.fault == Fault::Mute) {
            muted_ = true;
            return true;
        }
        if (faulty && options_.fault == Fault::BadChecksum)
            data[0] ^= 0x01; // one bit flipped on the way
        const bool lengthOk = toFlash ? InFlash(address, static_cast<uint32_t>(data.size()))
                                      : InRam(address, static_cast<uint32_t>(data.size()));
        if (Xor(data.data(), data.size(), n) != checksum || !lengthOk || (address & 3) != 0 ||
            (faulty && options_.fault == Fault::NackWrite) ||
            (toFlash &&
             TouchesProtectedUnit(address - kFlashBase, static_cast<uint32_t>(data.size())))) {
            line_.Send({kNack});
            return true;
        }
        if (toFlash) {
            uint8_t* cell = flash_.data() + (address - kFlashBase);
            for (const uint8_t byte : data)
                *cell++ &= byte; // programming can only clear bits
        }
        line_.Send({kAck});
        return true;
    }

    void Go() {
        line_.Send({kAck});
        uint32_t address = 0;
        if (!ReadAddress(address))
            return;
        if (!InFlash(address, 1) && !InRam(address, 1)) {
            line_.Send({kNack});
            return;
        }
        line_.Send({kAck});
        SaveImage();
    }

    bool EraseUnit(uint32_t unit) {
        if (unit >= units_.size() || writeProtected_[unit])
            return false;
        std::fill_n(flash_.begin() + units_[unit].offset,
                    std::min<size_t>(units_[unit].length, flash_.size() - units_[unit].offset),
                    0xFF);
        return true;
    }

    void Erase() {
        uint8_t n = 0;
        if (!line_.Read(&n, 1))
            return;
        if (n == 0xFF) { // global erase: 0xFF then its complement 0x00
            uint8_t c = 0;
            if (!line_.Read(&c, 1))
                return;
            if (c != 0x00 || AnyWriteProtected()) {
                line_.Send({kNack});
                return;
            }
            std::fill(flash_.begin(), flash_.end(), 0xFF);
            line_.Send({kAck});
            return;
        }
        std::vector<uint8_t> pages;
        if (!ReadNumbers(n, pages))
            return;
        bool ok = true;
        for (const uint8_t p : pages)
            ok = EraseUnit(p) && ok;
        line_.Send({ok ? kAck : kNack});
    }

    void ExtendedErase() {
        uint8_t n[2];
        if (!line_.Read(n, 2))
            return;
        const unsigned count = unsigned(n[0]) << 8 | n[1];
        if (count >= 0xFFF0) { // special erase: mass (FFFF), bank 1 (FFFE), bank 2 (FFFD)
            uint8_t c = 0;
            if (!line_.Read(&c, 1))
                return;
            if (c != (n[0] ^ n[1]) || count < 0xFFFD || AnyWriteProtected()) {
                line_.Send({kNack});
                return;
            }
            const size_t half = flash_.size() / 2;
            const auto first = count == 0xFFFD ? flash_.begin() + half : flash_.begin();
            const auto last = count == 0xFFFE ? flash_.begin() + half : flash_.end();
            std::fill(first, last, 0xFF);
            line_.Send({kAck});
            return;
        }
        std::vector<uint8_t> pages(2 * (count + 1));
        uint8_t checksum = 0;
        if (!line_.Read(pages.data(), pages.size()) || !line_.Read(&checksum, 1))
            return;
        if (Xor(pages.data(), pages.size(), n[0] ^ n[1]) != checksum) {
            line_.Send({kNack});
            return;
        }
        bool ok = true;
        for (size_t i = 0; i < pages.size(); i += 2)
            ok = EraseUnit(unsigned(pages[i]) << 8 | pages[i + 1]) && ok;
        line_.Send({ok ? kAck : kNack});
    }

    bool AnyWriteProtected() const {
        return std::find(writeProtected_.begin(), writeProtected_.end(), true) !=
               writeProtected_.end();
    }

    static constexpr uint32_t kOptionAreaSize = 16;
    const emu::Chip& chip_;
    std::vector<uint8_t> flash_;
    std::vector<emu::Unit> units_;
    std::vector<bool> writeProtected_;
    emu::OptionArea optionArea_;
    bool readProtected_ = false;
    const Options& options_;
    Line& line_;
    unsigned flashWrites_ = 0;
    bool muted_ = false;
};

} // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    const emu::Chip* chip = emu::FindChip(options.chipId);
    if (!chip)
        Usage("unknown chip ID");
    const uint32_t kib = options.flashKiB ? options.flashKiB : chip->flashKiB;

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    Line line;
    if (!line.Open()) {
        std::fprintf(stderr, "stm32_bootloader_emu: cannot open a pseudo-terminal: %s\n",
                     std::strerror(errno));
        return 1;
    }
    Bootloader bootloader(*chip, kib * 1024, options, line);
    bootloader.SaveImage();
    // The first line names the emulator, the chip and the port, for whoever started it.
    std::printf("stm32_bootloader_emu: %s, device ID 0x%03x, %u KiB flash, port %s\n",
                chip->family.c_str(), chip->id, kib, line.SlaveName().c_str());
    std::fflush(stdout);

    bootloader.Serve();
    line.Close();
    bootloader.SaveImage();
    return 0;
}

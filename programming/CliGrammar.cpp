/*
 * Parses the vendor programmer's command line into one connection, an ordered list of operations,
 * and the verify, help and version flags. ParseCommandLine walks the arguments once. It hands -c,
 * -u and -ob to helpers that take the index by reference and move it past what they consume, so
 * the loop's ++i lands on the next option. A failure fills the error text, which also ends the
 * loop, so only the first error is kept. Addresses stay as given text and are only checked here.
 */
#include "CliGrammar.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sys/stat.h>

namespace cli {

namespace {

std::string Lower(std::string s) {
    // Each char goes through unsigned char before tolower, so bytes above 0x7F are not passed as
    // negative values.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool IsAny(const std::string& token, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return token == n; });
}

// A path that leads, links followed, to a character device: a serial port under any name.
bool IsCharacterDevice(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link counts by what it leads to. An empty path or a failed
    // stat gives false.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Reads the key=value parameters that follow -c. False with `error` set on a bad one.
bool ParseConnect(const std::vector<std::string>& args, size_t& i, Connection& c,
                  std::string& error) {
    // given is set before any parameter is read, so a -c with a bad parameter still counts as a
    // connection. The error then stops the parse.
    c.given = true;
    // An argument is taken as a parameter only if it holds '=' and does not start with '-'. The
    // '=' test comes first, so [0] is never read on an empty string.
    while (i + 1 < args.size() && args[i + 1].find('=') != std::string::npos &&
           args[i + 1][0] != '-') {
        const std::string& param = args[++i];
        const auto eq = param.find('=');
        const std::string key = Lower(param.substr(0, eq));
        const std::string value = param.substr(eq + 1);
        if (key == "port") {
            c.port = value;
            // Keys and port names compare lower-cased while the value is stored as given, and a
            // repeated key overwrites. A non-swd port is UART when it starts with '/' or with
            // "com", or when a relative path like "ttyUSB0" exists as a character device.
            const std::string lower = Lower(value);
            if (lower == "swd") {
                c.uart = false;
            } else if (value.rfind('/', 0) == 0 || lower.rfind("com", 0) == 0 ||
                       IsCharacterDevice(value)) {
                c.uart = true;
            } else {
                error = "Wrong port name: " + value;
                return false;
            }
        } else if (key == "mode") {
            const std::string lower = Lower(value);
            if (lower != "ur" && lower != "normal" && lower != "hotplug" && lower != "underreset") {
                error = "Wrong connect mode: " + value;
                return false;
            }
            // normal and hotplug both leave underReset false.
            c.underReset = lower == "ur" || lower == "underreset";
        } else if (key == "br" || key == "baudrate") {
            c.baudrate = value;
        } else if (key == "sn") {
            c.serial = value;
        } else if (key == "freq" || key == "reset" || key == "p" || key == "db" || key == "sb" ||
                   key == "fc" || key == "index" || key == "ap") {
            // accepted and not simulated
        } else {
            error = "unknown option: " + param;
            return false;
        }
    }
    if (c.port.empty()) {
        error = "port is not specified, use -c port=<SWD|serial port>";
        return false;
    }
    return true;
}

} // namespace

namespace {
bool IsHexAddress(const std::string& text) {
    // Only length and the 0x/0X prefix are checked: 3 to 10 characters means 1 to 8 digits after
    // the prefix.
    return text.size() > 2 && text.size() <= 10 && text[0] == '0' &&
           (text[1] == 'x' || text[1] == 'X');
}
} // namespace

bool IsAddress(const std::string& text) {
    if (IsHexAddress(text))
        return std::all_of(text.begin() + 2, text.end(),
                           [](unsigned char ch) { return std::isxdigit(ch); });
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](unsigned char ch) { return std::isdigit(ch); });
}

unsigned long AddressValue(const std::string& text) {
    // strtoul in base 16 accepts the 0x prefix itself. "0x10" gives 16, while "010" is read as
    // decimal 10.
    return std::strtoul(text.c_str(), nullptr, IsHexAddress(text) ? 16 : 10);
}

const char* RdpByte(RdpLevel level) {
    switch (level) {
    case RdpLevel::Level0:
        return "0xAA";
    case RdpLevel::Level1:
        return "0xBB";
    case RdpLevel::Level2:
        return "0xCC";
    }
    // Reached only for a value outside the three levels, which maps to level 0's byte.
    return "0xAA";
}

namespace {

// -u ADDRESS SIZE FILE. False with `error` set.
bool ParseUpload(const std::vector<std::string>& args, size_t& i, Operation& op,
                 std::string& error) {
    const std::string& option = args[i];
    if (i + 3 >= args.size()) {
        error = "missing arguments after " + option + ", use " + option +
                " <address> <size> <file_path>";
        return false;
    }
    const std::string& address = args[i + 1];
    const std::string& size = args[i + 2];
    const std::string& file = args[i + 3];
    if (!IsAddress(address)) {
        error = "wrong address: " + address;
        return false;
    }
    if (!IsAddress(size) || AddressValue(size) == 0) {
        error = "wrong size: " + size;
        return false;
    }
    if (file.empty()) {
        error = "missing file path after " + option;
        return false;
    }
    const unsigned long start = AddressValue(address);
    op.size = AddressValue(size);
    // Start 0xFFFFFF00 leaves room for 0x100 bytes, ending exactly at the top of the 32-bit space,
    // so a size of 0x101 is refused.
    if (op.size > 0x100000000UL - start) {
        error = "the range " + address + " + " + size + " goes past the end of the address space";
        return false;
    }
    op.address = address;
    op.file = file;
    i += 3;
    return true;
}

// -ob displ | -ob rdp=<value>. False with `error` set.
bool ParseOptionBytes(const std::vector<std::string>& args, size_t& i, Operation& op,
                      std::string& error) {
    if (i + 1 >= args.size()) {
        error = "missing argument after -ob, use -ob displ or -ob RDP=<value>";
        return false;
    }
    const std::string param = args[++i];
    const std::string lower = Lower(param);
    if (lower == "displ") {
        op.op = Op::OptionBytesDisplay;
        return true;
    }
    // lower and param have the same length, so eq also splits param. The value keeps its case, and
    // "RDP=0xbb" gives level 1.
    const auto eq = lower.find('=');
    if (eq == std::string::npos || lower.substr(0, eq) != "rdp") {
        error = "unsupported option byte: " + param + " (only displ and RDP are supported)";
        return false;
    }
    const std::string value = param.substr(eq + 1);
    // Text that is not an address becomes 0x100, which matches no level and falls to the error.
    const unsigned long byte = IsAddress(value) ? AddressValue(value) : 0x100;
    op.op = Op::SetReadProtection;
    if (byte == 0xAA)
        op.level = RdpLevel::Level0;
    else if (byte == 0xBB)
        op.level = RdpLevel::Level1;
    else if (byte == 0xCC)
        op.level = RdpLevel::Level2;
    else {
        error = "wrong RDP value: " + value + " (0xAA level 0, 0xBB level 1, 0xCC level 2)";
        return false;
    }
    return true;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    // No arguments at all means help, which also lifts the need for a connection.
    cl.help = args.empty();
    for (size_t i = 0; i < args.size() && cl.error.empty(); ++i) {
        const std::string& a = args[i];
        const bool hasNext = i + 1 < args.size();
        if (IsAny(a, {"-c", "--connect"})) {
            // The return value can be ignored because a failure fills cl.error, which ends the
            // loop at its condition.
            ParseConnect(args, i, cl.connection, cl.error);
        } else if (IsAny(a, {"-e", "--erase"})) {
            if (!hasNext || Lower(args[i + 1]) != "all") {
                cl.error = "wrong erase argument, only \"-e all\" is supported";
                break;
            }
            ++i;
            cl.operations.push_back({Op::EraseAll, {}, {}});
        } else if (IsAny(a, {"-d", "--download", "-w", "--write"})) {
            if (!hasNext || args[i + 1].empty()) {
                cl.error = "missing file path after " + a;
                break;
            }
            Operation op{Op::Download, args[++i], {}};
            // The address after a file is optional. The next argument is taken only when it passes
            // IsAddress, and otherwise it is read as an option.
            if (i + 1 < args.size() && IsAddress(args[i + 1]))
                op.address = args[++i];
            cl.operations.push_back(op);
        } else if (IsAny(a, {"-v", "--verify"})) {
            // verify is a flag, not an operation, so its place on the line does not matter.
            cl.verify = true;
        } else if (IsAny(a, {"--start", "-s", "-g", "--go"})) {
            Operation op{Op::Start, {}, {}};
            // A next argument starting with '-' is left for the loop, giving Start without an
            // address. Any other text that is not an address is an error.
            if (hasNext && IsAddress(args[i + 1]))
                op.address = args[++i];
            else if (hasNext && args[i + 1][0] != '-') {
                cl.error = "wrong address: " + args[i + 1];
                break;
            }
            cl.operations.push_back(op);
        } else if (IsAny(a, {"-u", "--upload", "-r", "--read"})) {
            Operation op{Op::Upload, {}, {}};
            if (!ParseUpload(args, i, op, cl.error))
                break;
            cl.operations.push_back(op);
        } else if (IsAny(a, {"-ob", "--optionbytes"})) {
            Operation op{Op::OptionBytesDisplay, {}, {}};
            if (!ParseOptionBytes(args, i, op, cl.error))
                break;
            cl.operations.push_back(op);
        } else if (IsAny(a, {"-rdu", "--readunprotect"})) {
            cl.operations.push_back({Op::ReadUnprotect, {}, {}});
        } else if (a == "-hardRst") {
            cl.operations.push_back({Op::HardReset, {}, {}});
        } else if (a == "-rst") {
            cl.operations.push_back({Op::SoftReset, {}, {}});
        } else if (IsAny(a, {"-h", "--help", "-?"})) {
            cl.help = true;
        } else if (IsAny(a, {"--version", "-version"})) {
            cl.version = true;
        } else {
            cl.error = "unknown option: " + a;
        }
    }
    // The connection check runs only when parsing succeeded and neither help nor version was
    // asked.
    if (cl.error.empty() && !cl.help && !cl.version && !cl.connection.given)
        cl.error = "no connection to the target, use -c port=<SWD|serial port>";
    return cl;
}

} // namespace cli

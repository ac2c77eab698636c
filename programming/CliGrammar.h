#pragma once
// The vendor programmer's command line (STM32_Programmer_CLI) as the program writes it and
// the tools that take it read it: the open programmer and the simulated programmer. Plain
// C++, no Qt.

#include <string>
#include <vector>

namespace cli {

struct Connection {
    bool given = false;
    // port=/dev/..., COMn, any other absolute path (a link of /dev/serial/by-id, a udev
    // alias, a link to a pseudo-terminal; the port check says when it is none), or a relative
    // path that leads to a character device
    bool uart = false;
    std::string port;   // as given
    std::string serial; // sn=<serial>: the ST-Link to use; empty: the first one found
    bool underReset = false;
    std::string baudrate = "115200";
};

enum class Op {
    EraseAll,
    Download,
    Start,
    HardReset,
    SoftReset,
    Upload,             // -u/--upload ADDRESS SIZE FILE: memory into a .bin or .hex file
    OptionBytesDisplay, // -ob displ
    SetReadProtection,  // -ob rdp=0xAA|0xBB|0xCC
    ReadUnprotect,      // -rdu: level 1 to level 0, with the mass erase that comes with it
};

// Read-out protection levels as the RDP option byte holds them.
enum class RdpLevel { Level0, Level1, Level2 };

struct Operation {
    Op op;
    std::string file;                  // Download, Upload
    std::string address;               // Download, Start, Upload: as given, empty for the default
    unsigned long size = 0;            // Upload: bytes
    RdpLevel level = RdpLevel::Level0; // SetReadProtection
};

struct CommandLine {
    Connection connection;
    std::vector<Operation> operations; // in command-line order
    bool verify = false;
    bool help = false;
    bool version = false; // --version: the tool's name and version only
    std::string error;    // text after "Error: ", empty when the line is understood
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// "0x..." with up to 8 hex digits, or up to 10 decimal digits.
bool IsAddress(const std::string& text);
// The value of an address that IsAddress accepts.
unsigned long AddressValue(const std::string& text);

// "0xAA" (level 0), "0xBB" (level 1), "0xCC" (level 2): the RDP byte of a level.
const char* RdpByte(RdpLevel level);

} // namespace cli

#pragma once
// Settings of the simulated programmer: an INI file beside the executable, section [sim],
// each key overridable by an environment variable.

#include <string>

namespace sim {

enum class Fault { None, NoProbe, NoTarget, UartTimeout, DownloadFail };

// Where a run stops and waits, so that a test can act at a known moment: after the chip
// lines of every connection, or halfway through a download (erased, partly written).
enum class PauseAt { None, Connect, Download };

struct Config {
    std::string deviceName = "STM32F405xx/F407xx/F415xx/F417xx";
    std::string deviceId = "0x413";
    std::string flashSize = "1 MBytes";
    std::string cpu = "Cortex-M4";
    Fault fault = Fault::None;
    int lineDelayMs = 30;
    bool flush = true;
    bool crlf = false;
    std::string journal;
    bool startProtected = false; // level 1 while no level is kept yet (see ChipState)
    PauseAt pauseAt = PauseAt::None;
    std::string pauseFile; // at the pause: this run's process id is written here; the run
                           // goes on once the file is removed
    std::string problem;   // a setting that could not be understood, for an error line
};

// The folder holding this executable, with no trailing slash.
std::string ExecutableDir();

// Reads `iniPath` (missing file: defaults) and then the environment.
Config LoadConfig(const std::string& iniPath, const std::string& defaultJournal);

} // namespace sim

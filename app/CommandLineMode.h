#pragma once
// The program from a terminal, a script or CI, without any window: the same upload flow as the
// IDE start (the chip query, the check that the chip is the project's, the memory use, the
// upload and the start), and the probe actions, with the log on standard output.
//
//   Tarnwick upload <build>.elf|.hex|.bin [--project DIR] [--address A] [--uart PORT]
//                   [--probe SERIAL] [--verify] [--no-start]
//   Tarnwick check|erase|reset [--uart PORT] [--probe SERIAL]
//   Tarnwick info <build-without-extension> <project-dir>
//   common: [--json] [--color=auto|always|never]
//
// Exit codes: 0 done; 1 the tool failed; 2 the chip is not the project's; 3 no probe or port
// (nothing answered); 4 bad input (a missing or malformed file, an unreadable linker map, an
// address outside the flash), found before any probe or port is asked; 5 a tool is missing;
// 64 a wrong command line.

#include <QStringList>
#include <optional>

namespace tw {

namespace cli_exit {
inline constexpr int kDone = 0;
inline constexpr int kToolFailed = 1;
inline constexpr int kMismatch = 2;
inline constexpr int kNoChip = 3;
inline constexpr int kBadInput = 4;
inline constexpr int kToolMissing = 5;
inline constexpr int kUsage = 64;
} // namespace cli_exit

// True when the first argument names a subcommand ("upload", "check", ..., "help"), or is a
// word that is none of them where no window start can be meant (fewer than the IDE's four
// arguments, not an option, not a path): the command line then says how it is used.
bool IsCommandLineMode(int argc, char* argv[]);

// Runs the subcommand on a QCoreApplication (no display needed) and returns the exit code.
int RunCommandLineMode(int argc, char* argv[]);

// The help text, exit codes included.
QString CommandLineHelp();

} // namespace tw

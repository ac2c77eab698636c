#pragma once
// --help and --version: printed on the terminal before any window exists, so they work
// without a display.

#include <optional>

namespace tw {

// When the command line asks for help or the version, prints it and returns the exit code;
// otherwise returns nothing and the program starts as usual.
std::optional<int> RunInfoOptions(int argc, char* argv[]);

} // namespace tw

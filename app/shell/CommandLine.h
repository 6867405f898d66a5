#pragma once

#include <optional>

// The few arguments the tray app understands, handled before anything needs a display.
namespace tidbin::CommandLine {

// `--version` and `--help` print to standard output and give 0; anything else unknown
// prints a usage error and gives 2. No value: start the application.
std::optional<int> handle(int argc, char* argv[]);

} // namespace tidbin::CommandLine

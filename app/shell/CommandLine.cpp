/*
 * Reads the arguments from left to right and stops at the first one that decides the outcome, so
 * order matters: `--help --bogus` prints the help and gives 0, while `--bogus --help` gives 2.
 * When no argument decides, the empty result lets the start go on.
 */
#include "app/shell/CommandLine.h"

#include <cstdio>
#include <cstring>

namespace tidbin::CommandLine {

std::optional<int> handle(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
            std::printf("tidbin " TIDBIN_VERSION " (" TIDBIN_BUILD_NUMBER ")\n");
            return 0;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::printf(
                "Usage: tidbin [--help | --version]\n"
                "\n"
                "Tidbin finds the node_modules folders in your project folders, shows\n"
                "what removing each would free and when each project was last used, and\n"
                "removes the ones you pick. It lives in the system tray; starting it again\n"
                "while it runs opens its panel. The command line is tidbin-cli.\n"
                "\n"
                "  -h, --help     show this help and exit\n"
                "  -v, --version  show the version and exit\n");
            return 0;
        }
        // Options Qt itself reads (-platform, -style, …) pass through.
        if (std::strncmp(arg, "--", 2) == 0) {
            std::fprintf(stderr, "tidbin: unknown option %s\nTry 'tidbin --help'.\n", arg);
            return 2;
        }
    }
    return std::nullopt;
}

} // namespace tidbin::CommandLine

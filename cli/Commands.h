#pragma once

#include "cli/Arguments.h"
#include "cli/Session.h"

// The commands, one file each. Each returns the exit status (exitOk, exitFailed, or 128 +
// a signal's number) and throws UsageError for a command line it cannot carry out.
namespace tidbin::cli {

// The --help text.
extern const char* const usage;

// Prints every folder found under the roots, measured and sorted, or as JSON.
int list(Session& session, const CommandLine& line);
// Removes the folders chosen by --unused-for, --all or --path, after asking on a terminal.
int clean(Session& session, const CommandLine& line);
// Prints the settings' folders, or adds or removes some.
int folders(Session& session, const CommandLine& line);
// Prints the kinds with whether each is on, or turns some on or off in the settings.
int kinds(Session& session, const CommandLine& line);

} // namespace tidbin::cli

#pragma once

#include "app/store/CleanupStore.h"
#include "app/store/Preferences.h"
#include "cli/Arguments.h"

#include <QEventLoop>
#include <memory>
#include <string>
#include <vector>

// What every command works with: the settings, and for list and clean the folders to scan
// and the kinds to look for, and a store over them.
namespace tidbin::cli {

struct Session {
    std::string home;
    Preferences prefs;
    // The folders to scan: the ROOT operands, else the settings' folders.
    std::vector<std::string> roots;
    bool rootsGiven = false;
    // The kinds to look for: --kind, else the settings'.
    std::vector<std::string> kinds;

    Session();
    // Only node_modules is looked for: the texts speak of node_modules rather than folders.
    bool onlyNodeKind() const;
};

// Takes --kind and the ROOT operands into the session. Throws UsageError for an unknown
// kind, a root that is not a folder itself, or no roots at all.
void takeScope(Session& session, const CommandLine& line);

// A store over the session's roots and kinds. Given roots, or kinds other than the
// settings', read the app's saved sizes but never write its saved state: the app would be
// left a list it does not show.
std::unique_ptr<CleanupStore> makeStore(Session& session);

// Runs one scan of the store to its end, with progress on a terminal.
void scanToEnd(CleanupStore& store, bool onlyNodeKind);

// Says on standard error, for each root the last scan could not walk, what is wrong with it
// ("~/empty no longer exists"). Returns the roots it could walk.
std::vector<std::string> reportUnreadableRoots(const CleanupStore& store, const Session& session);

// Runs an event loop until the store emits `signal`.
template <typename Signal> void waitFor(CleanupStore& store, Signal signal) {
    QEventLoop loop;
    QObject::connect(&store, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace tidbin::cli

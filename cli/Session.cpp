/*
 * Works out what to scan and drives one scan to its end. takeScope() comes first, as makeStore(),
 * onlyNodeKind() and reportUnreadableRoots() read the roots and kinds it fills in. scanToEnd()
 * then blocks in an event loop, and the unreadable roots are asked for after it.
 */
#include "cli/Session.h"

#include "app/store/Format.h"
#include "cli/Report.h"
#include "core/Kinds.h"
#include "core/Paths.h"

#include <algorithm>
#include <unistd.h>

namespace tidbin::cli {

Session::Session()
    : home(Paths::home()) {}

bool Session::onlyNodeKind() const {
    return !Kinds::Set::of(kinds).beyondNode();
}

void takeScope(Session& session, const CommandLine& line) {
    session.kinds =
        line.isSet("kind") ? kindsFromArgument(line.value("kind")) : session.prefs.kinds();
    for (const QString& argument : line.operands()) {
        std::string root = absolutePath(argument, session.home);
        requireFolder(root);
        session.roots.push_back(std::move(root));
    }
    // Noted before the fallback fills `roots`, since makeStore() must tell given roots from the
    // settings'.
    session.rootsGiven = !session.roots.empty();
    if (!session.rootsGiven) session.roots = session.prefs.folders();
    if (session.roots.empty())
        throw UsageError{QStringLiteral(
            "no folders to scan: give ROOT folders, or add some with 'tidbin-cli folders add "
            "PATH' or in Tidbin's Settings")};
}

std::unique_ptr<CleanupStore> makeStore(Session& session) {
    CleanupStore::Options options;
    options.home = session.home;
    // Nothing to draw meanwhile: the saved sizes are simply read first.
    options.restoreInBackground = false;
    options.kinds = session.kinds;
    if (session.rootsGiven) {
        options.roots = session.roots;
        options.writeSaved = false;
    }
    // A --kind that names the very list in the settings does not by itself stop the saving.
    if (session.kinds != session.prefs.kinds()) options.writeSaved = false;
    return std::make_unique<CleanupStore>(session.prefs, std::move(options));
}

void scanToEnd(CleanupStore& store, bool onlyNodeKind) {
    Progress progress(::isatty(STDERR_FILENO));
    const auto update = [&] {
        if (store.hasScanned())
            progress.show(Format::measuring(store.measuredCount(), store.projects().size()));
        else
            progress.show(Format::lookingFor(onlyNodeKind));
    };
    const auto connection =
        QObject::connect(&store, &CleanupStore::projectsChanged, &store, update);
    // Shows the first text at once, before the store has signalled anything.
    update();
    store.scan();
    // quit is connected only now, so scanFinished must come from the event loop; emitted inside
    // scan() it would be missed and the wait would not end.
    waitFor(store, &CleanupStore::scanFinished);
    // `update` refers to locals of this function, which a later projectsChanged would find gone.
    QObject::disconnect(connection);
}

std::vector<std::string> reportUnreadableRoots(const CleanupStore& store, const Session& session) {
    const auto& unreadable = store.unreadableRoots();
    std::vector<std::string> readable;
    for (const std::string& root : session.roots) {
        if (std::find(unreadable.begin(), unreadable.end(), root) == unreadable.end())
            readable.push_back(root);
        else
            printError(printable(Format::unreadableRoot(root)));
    }
    return readable;
}

} // namespace tidbin::cli

/*
 * Shows or changes the folder list kept in the settings. The path arguments are all turned into
 * the exact strings to store or drop before the list is touched, so one bad argument throws with
 * nothing saved. Adding checks the disk; removing looks only at the list, so a folder that no
 * longer exists can still be taken out.
 */
#include "cli/Commands.h"
#include "cli/Report.h"

#include <algorithm>

namespace tidbin::cli {

namespace {

// The settings' own form of a folder to add: absolute, standard, a folder itself, UTF-8.
std::string folderToAdd(const QString& argument, const std::string& home) {
    std::string path = absolutePath(argument, home);
    requireFolder(path);
    // Bytes that are not UTF-8 decode to U+FFFD and come back as different bytes, so the round
    // trip tells whether the name survives being saved as text.
    if (QString::fromUtf8(path.data(), qsizetype(path.size())).toUtf8().toStdString() != path)
        throw UsageError{QStringLiteral("the settings can only keep folder names in UTF-8: %1")
                             .arg(displayPath(path))};
    return path;
}

// The settings' entry a folder to remove names: in standard form, or as given when the
// settings hold a path written differently.
std::string folderToRemove(const QString& argument, const Session& session) {
    const auto& current = session.prefs.folders();
    const auto listed = [&](const std::string& path) {
        return std::find(current.begin(), current.end(), path) != current.end();
    };
    // The standard form wins when both forms are listed.
    if (std::string path = absolutePath(argument, session.home); listed(path)) return path;
    if (std::string path = toBytes(argument); listed(path)) return path;
    throw UsageError{QStringLiteral("not in the folder list: %1").arg(argument)};
}

} // namespace

int folders(Session& session, const CommandLine& line) {
    const QStringList& arguments = line.operands();
    if (arguments.isEmpty()) {
        for (const std::string& folder : session.prefs.folders())
            print(displayPath(folder));
        return exitOk;
    }
    const QString action = arguments.first();
    const QStringList paths = arguments.mid(1);
    const bool add = action == QLatin1String("add");
    if ((!add && action != QLatin1String("remove")) || paths.isEmpty())
        throw UsageError{QStringLiteral("folders takes 'add PATH...' or 'remove PATH...'")};

    std::vector<std::string> standard;
    for (const QString& argument : paths)
        standard.push_back(add ? folderToAdd(argument, session.home)
                               : folderToRemove(argument, session));
    // removeFolder() stands before && so that a failed save does not keep the later paths from
    // being tried.
    bool written = true;
    if (add)
        written = session.prefs.addFolders(standard);
    else
        for (const std::string& path : standard)
            written = session.prefs.removeFolder(path) && written;
    if (!written) {
        printError(QStringLiteral("the folder list could not be saved: %1")
                       .arg(printable(session.prefs.writeError())));
        return exitFailed;
    }
    return exitOk;
}

} // namespace tidbin::cli

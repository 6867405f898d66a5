/*
 * Scans the session's folders once and prints what was found, as JSON or as aligned lines with
 * totals. The sort order and scope are read before the store is made, so a bad command line ends
 * the run before a scan starts. A root that could not be walked turns the exit status to failed
 * but does not hold back the results from the others.
 */
#include "app/store/Format.h"
#include "cli/Commands.h"
#include "cli/Report.h"
#include "core/DiskUsage.h"

#include <unistd.h>

namespace tidbin::cli {

int list(Session& session, const CommandLine& line) {
    const SortOrder order = sortOrder(line, session.prefs.sort());
    takeScope(session, line);
    auto store = makeStore(session);
    scanToEnd(*store, session.onlyNodeKind());

    const std::vector<std::string> readable = reportUnreadableRoots(*store, session);
    const int status = readable.size() == session.roots.size() ? exitOk : exitFailed;

    const std::vector<Project> projects = store->sortedProjects(order);
    const std::vector<DiskUsage::Disk> disks = DiskUsage::disks(readable);
    if (line.isSet("json")) {
        printJson(listJson(projects, disks));
        return status;
    }
    if (projects.empty()) {
        // Roots that could not be walked were named on standard error.
        QStringList folders;
        for (const std::string& root : readable)
            folders << shown(root, session.home);
        if (!folders.isEmpty())
            print(Format::nothingIn(folders.join(QStringLiteral(", ")), session.onlyNodeKind()));
        return status;
    }
    // Zero when standard output is piped or redirected, which leaves the lines uncut.
    const int width = terminalWidth(STDOUT_FILENO);
    for (const QString& text : projectLines(projects, Date::now(), session.home, width))
        print(text);
    print(totalLine(store->totalSize(), projects.size(), session.onlyNodeKind()));
    for (const QString& text : sharedLines(projects) + diskLines(disks))
        print(text);
    return status;
}

} // namespace tidbin::cli

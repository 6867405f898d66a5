#include "app/store/Format.h"
#include "cli/Commands.h"
#include "cli/Report.h"

namespace tidbin::cli {

int list(Session& session, const CommandLine& line) {
    const SortOrder order = sortOrder(line, session.prefs.sort());
    takeScope(session, line);
    auto store = makeStore(session);
    scanToEnd(*store, session.modulesOnly());

    const std::vector<Project> projects = store->sortedProjects(order);
    if (line.isSet("json")) {
        printJson(listJson(projects));
        return exitOk;
    }
    if (projects.empty()) {
        QStringList folders;
        for (const std::string& root : session.roots)
            folders << shown(root, session.home);
        print(Format::nothingIn(folders.join(QStringLiteral(", ")), session.modulesOnly()));
        return exitOk;
    }
    for (const QString& text : projectLines(projects, Date::now(), session.home))
        print(text);
    print(totalLine(store->totalSize(), projects.size(), session.modulesOnly()));
    return exitOk;
}

} // namespace tidbin::cli

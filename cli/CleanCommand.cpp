#include "app/store/Format.h"
#include "app/store/StopSignals.h"
#include "cli/Commands.h"
#include "cli/Report.h"

#include <algorithm>
#include <iostream>
#include <unistd.h>

namespace tidbin::cli {

namespace {

// What clean was asked to do, checked before anything is scanned.
struct Request {
    std::optional<int> unusedFor; // months, for --unused-for
    bool all = false;
    QStringList paths; // --path values
    Cleaner::Method method = Cleaner::Method::Trash;
    SortOrder order = SortOrder::Oldest; // of the folders shown before they go
    bool dryRun = false;
    bool json = false;
    bool yes = false;

    bool trash() const { return method == Cleaner::Method::Trash; }
};

Request request(const Session& session, const CommandLine& line) {
    const int modes =
        int(line.isSet("unused-for")) + int(line.isSet("all")) + int(line.isSet("path"));
    if (modes != 1)
        throw UsageError{QStringLiteral("clean takes one of --unused-for, --all or --path")};
    if (line.isSet("trash") && line.isSet("delete"))
        throw UsageError{QStringLiteral("--trash and --delete exclude each other")};
    Request request;
    if (line.isSet("unused-for")) {
        request.unusedFor = months(line.value("unused-for"));
        if (!request.unusedFor)
            throw UsageError{QStringLiteral("--unused-for takes months or years, like 3m or 1y, "
                                            "not '%1'")
                                 .arg(line.value("unused-for"))};
    }
    request.all = line.isSet("all");
    request.paths = line.values("path");
    const bool trash = line.isSet("trash") || (!line.isSet("delete") && session.prefs.useTrash());
    request.method = trash ? Cleaner::Method::Trash : Cleaner::Method::Delete;
    request.order = sortOrder(line, session.prefs.sort());
    request.dryRun = line.isSet("dry-run");
    request.json = line.isSet("json");
    request.yes = line.isSet("yes");
    if (!request.dryRun && !request.yes && !::isatty(STDIN_FILENO))
        throw UsageError{
            QStringLiteral("input is not a terminal: add --yes to remove without asking")};
    return request;
}

// The listed folder one --path value names: the folder's own path, or its project's path as
// `list` shows it when the project has only that folder listed. Throws UsageError for
// another path, or a project with several listed folders.
std::string chosenPath(const CleanupStore& store, const Session& session, const QString& argument) {
    const std::string path = absolutePath(argument, session.home);
    std::vector<const Project*> inProject;
    for (const Project& project : store.projects()) {
        if (project.folderPath == path) return path;
        if (project.projectPath() == path) inProject.push_back(&project);
    }
    if (inProject.size() == 1) return inProject.front()->folderPath;
    if (inProject.empty())
        throw UsageError{(session.onlyNodeKind()
                              ? QStringLiteral("not a project or node_modules folder found under "
                                               "the folders: %1 (see 'tidbin-cli list')")
                              : QStringLiteral("not a project or folder found under the folders: "
                                               "%1 (see 'tidbin-cli list')"))
                             .arg(displayPath(path))};
    std::sort(inProject.begin(), inProject.end(),
              [](const Project* a, const Project* b) { return a->folderName() < b->folderName(); });
    QStringList names;
    for (const Project* project : inProject)
        names << displayPath(project->folderName());
    throw UsageError{QStringLiteral("%1 holds %2 listed folders (%3): give the one to remove, "
                                    "like %4")
                         .arg(shown(path, session.home))
                         .arg(inProject.size())
                         .arg(names.join(QStringLiteral(", ")),
                              shown(inProject.front()->folderPath, session.home))};
}

// Selects in the store what the request chooses.
void choose(CleanupStore& store, const Session& session, const Request& request) {
    if (request.unusedFor)
        store.select(*request.unusedFor, Date::now());
    else if (request.all)
        store.selectAll();
    else {
        std::set<std::string> chosen;
        for (const QString& argument : request.paths)
            chosen.insert(chosenPath(store, session, argument));
        store.setSelection(std::move(chosen));
    }
}

// The selected folders in the order `list` shows them.
std::vector<Project> chosenProjects(const CleanupStore& store, SortOrder order) {
    std::vector<Project> chosen = store.sortedProjects(order);
    std::erase_if(chosen,
                  [&](const Project& p) { return !store.selection().contains(p.folderPath); });
    return chosen;
}

// --dry-run: what would go, and how.
int preview(const std::vector<Project>& chosen, int64_t bytes, const Session& session,
            const Request& request) {
    if (request.json) {
        Json out = listJson(chosen);
        out["method"] = std::string(Cleaner::rawValue(request.method));
        printJson(out);
        return exitOk;
    }
    if (chosen.empty()) {
        print(Format::nothingToRemove());
        return exitOk;
    }
    const int width = terminalWidth(STDOUT_FILENO);
    for (const QString& text : projectLines(chosen, Date::now(), session.home, width))
        print(text);
    print(Format::removalPreview(int64_t(chosen.size()), bytes, request.trash(),
                                 session.onlyNodeKind()));
    return exitOk;
}

// Shows on standard error what will go, then asks there; reads the answer from standard
// input: yes only when it says so.
bool confirm(const std::vector<Project>& chosen, int64_t bytes, const Session& session,
             const Request& request) {
    const int width = terminalWidth(STDERR_FILENO);
    for (const QString& text : projectLines(chosen, Date::now(), session.home, width))
        std::cerr << text.toStdString() << '\n';
    std::cerr << Format::removalQuestion(int64_t(chosen.size()), bytes, request.trash(),
                                         session.onlyNodeKind())
                     .toStdString()
              << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// Nothing chosen, or the answer was no: an empty result.
int nothing(const QString& text, const Request& request) {
    if (request.json)
        printJson(resultJson(CleanupResult{0, 0, {}, request.method, {}}));
    else
        print(text);
    return exitOk;
}

// Removes the chosen folders with progress and prints the result. Ctrl-C or SIGTERM: the
// removals under way finish, no other starts, the state is saved and the result shown; a
// second one ends the process at once.
int remove(CleanupStore& store, const std::vector<Project>& chosen, const Session& session,
           const Request& request) {
    const int64_t total = int64_t(chosen.size());
    Progress progress(::isatty(STDERR_FILENO));
    int64_t finished = 0;
    QObject::connect(&store, &CleanupStore::removalFinished, &store, [&](const std::string&, bool) {
        ++finished;
        progress.show(Format::removing(std::min(finished + 1, total), total));
    });
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::received, &store, [&] { store.stopDeleting(); });
    progress.show(Format::removing(1, total));
    store.deleteProjects(chosen, request.method);
    waitFor(store, &CleanupStore::deleteFinished);
    progress.clear();

    const CleanupResult result = store.lastCleanup().value_or(CleanupResult{});
    if (request.json)
        printJson(resultJson(result));
    else
        for (const QString& text : resultLines(result, session.home))
            print(text);
    if (stopSignals.last() != 0) {
        printError(QStringLiteral("interrupted; %1")
                       .arg(Format::leftUntouched(total - finished, session.onlyNodeKind())));
        return 128 + stopSignals.last();
    }
    return result.failed.empty() ? exitOk : exitFailed;
}

} // namespace

int clean(Session& session, const CommandLine& line) {
    const Request asked = request(session, line);
    takeScope(session, line);
    auto store = makeStore(session);
    scanToEnd(*store, session.onlyNodeKind());
    // Roots that could not be walked are named, and the run ends in failure even when
    // every removal succeeds: what was chosen may not be all the request meant.
    const bool allWalked = reportUnreadableRoots(*store, session).size() == session.roots.size();
    choose(*store, session, asked);

    const std::vector<Project> chosen = chosenProjects(*store, asked.order);
    const int64_t bytes = store->selectedSize();
    const int status = [&] {
        if (asked.dryRun) return preview(chosen, bytes, session, asked);
        if (chosen.empty()) return nothing(Format::nothingToRemove(), asked);
        if (!asked.yes && !confirm(chosen, bytes, session, asked))
            return nothing(Format::nothingRemoved(), asked);
        return remove(*store, chosen, session, asked);
    }();
    return status == exitOk && !allWalked ? exitFailed : status;
}

} // namespace tidbin::cli

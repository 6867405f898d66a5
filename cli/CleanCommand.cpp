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
    request.dryRun = line.isSet("dry-run");
    request.json = line.isSet("json");
    request.yes = line.isSet("yes");
    if (!request.dryRun && !request.yes && !::isatty(STDIN_FILENO))
        throw UsageError{
            QStringLiteral("input is not a terminal: add --yes to remove without asking")};
    return request;
}

// The listed folders that --path values name. Throws UsageError for a path that is not one.
std::set<std::string> chosenPaths(const CleanupStore& store, const Session& session,
                                  const QStringList& arguments) {
    std::set<std::string> chosen;
    for (const QString& argument : arguments) {
        const std::string path = absolutePath(argument, session.home);
        const auto& projects = store.projects();
        if (std::none_of(projects.begin(), projects.end(),
                         [&](const Project& p) { return p.modulesPath == path; }))
            throw UsageError{(session.modulesOnly()
                                  ? QStringLiteral("not a node_modules folder found under the "
                                                   "folders: %1")
                                  : QStringLiteral("not a folder found under the folders: %1"))
                                 .arg(displayPath(path))};
        chosen.insert(path);
    }
    return chosen;
}

// Selects in the store what the request chooses.
void choose(CleanupStore& store, const Session& session, const Request& request) {
    if (request.unusedFor)
        store.select(*request.unusedFor, Date::now());
    else if (request.all)
        store.selectAll();
    else
        store.setSelection(chosenPaths(store, session, request.paths));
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
    for (const QString& text : projectLines(chosen, Date::now(), session.home))
        print(text);
    print(Format::removalPreview(int64_t(chosen.size()), bytes, request.trash(),
                                 session.modulesOnly()));
    return exitOk;
}

// Asks on standard error, reads the answer from standard input: yes only when it says so.
bool confirm(const QString& question) {
    std::cerr << question.toStdString() << " [y/N] " << std::flush;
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
                       .arg(Format::leftUntouched(total - finished, session.modulesOnly())));
        return 128 + stopSignals.last();
    }
    return result.failed.empty() ? exitOk : exitFailed;
}

} // namespace

int clean(Session& session, const CommandLine& line) {
    const Request asked = request(session, line);
    takeScope(session, line);
    auto store = makeStore(session);
    scanToEnd(*store, session.modulesOnly());
    choose(*store, session, asked);

    const std::vector<Project> chosen = store->selectedProjects();
    const int64_t bytes = store->selectedSize();
    if (asked.dryRun) return preview(chosen, bytes, session, asked);
    if (chosen.empty()) return nothing(Format::nothingToRemove(), asked);
    if (!asked.yes && !confirm(Format::removalQuestion(int64_t(chosen.size()), bytes, asked.trash(),
                                                       session.modulesOnly())))
        return nothing(Format::nothingRemoved(), asked);
    return remove(*store, chosen, session, asked);
}

} // namespace tidbin::cli

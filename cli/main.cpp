// tidbin-cli: Tidbin's terminal front end. It drives the same store as the tray panel, so
// discovery, dating, measuring, the size cache, sorting, selection and removal agree.

#include "app/store/CleanupStore.h"
#include "app/store/Format.h"
#include "app/store/Preferences.h"
#include "app/store/StopSignals.h"
#include "cli/Arguments.h"
#include "cli/Report.h"
#include "core/Kinds.h"
#include "core/Paths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tidbin::cli {
namespace {

// Separate statuses let a script tell a mistyped command (2) from work that failed (1). An
// interrupted clean() returns 128 plus the signal's number instead.
constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// Printed as it stands by --help. An option lives in three places that have to change together:
// this text, the list given to the parser in run(), and the options run() allows for each command.
const char* const usage =
    R"(Usage:
  tidbin-cli list  [ROOT...] [--kind KIND[,KIND...]] [--sort oldest|largest|name] [--json]
  tidbin-cli clean [ROOT...] [--kind KIND[,KIND...]]
                   (--unused-for DURATION | --all | --path FOLDER...)
                   [--trash | --delete] [--dry-run] [--yes] [--json]
  tidbin-cli folders [add PATH... | remove PATH...]
  tidbin-cli kinds [enable KIND... | disable KIND...]
  tidbin-cli --help | --version

Finds every node_modules folder under the ROOT folders (by default the folders in
Tidbin's settings), and with other kinds turned on every folder that developer tools
rebuild (Rust's target, Python's .venv, ...; see 'tidbin-cli kinds'), each proven by the
files around it and, inside a git work tree, by git. Measures what removing each would
free, and removes the ones you pick. Nothing else is ever removed.

Commands:
  list      Show every folder found, measured, in the chosen order.
  clean     Remove the chosen folders, outright or to the Trash.
  folders   Show, add or remove the folders Tidbin scans.
  kinds     Show the kinds of folder Tidbin can look for, turn them on or off.

Options:
  --kind KINDS          Look for these kinds (ids from 'tidbin-cli kinds', separated by
                        commas, or all); default: the kinds turned on in Tidbin.
  --sort ORDER          oldest (least recently used first), largest or name;
                        default: Tidbin's sort setting.
  --json                Print one JSON object on standard output.
  --unused-for DURATION Choose projects not used in DURATION: Nm months or Ny years
                        (3m, 6m, 1y).
  --all                 Choose every folder found.
  --path FOLDER         Choose this folder, as listed (repeatable).
  --trash, --delete     Move to the Trash, or delete outright; default: Tidbin's setting.
  --dry-run             Show what would be removed, remove nothing.
  --yes                 Do not ask for confirmation.

Exit status: 0 success, 1 a removal failed or another error, 2 a usage error.
)";

// Thrown from the helpers and commands below and caught in run(), which prints the message after
// the program's name and returns exitUsage. A progress line or store on the way is cleaned up by
// its destructor.
struct UsageError {
    QString message;
};

// Results go to standard output; questions, progress and errors go to standard error, so piped
// output and --json stay readable by a program.
void print(const QString& line) {
    std::cout << line.toStdString() << '\n';
}

void printJson(const Json& json) {
    std::cout << dump(json) << '\n';
}

// A path from the command line, absolute and in standard form, bytes intact.
std::string absolutePath(const QString& argument, const std::string& home) {
    std::string path = toBytes(argument);
    // Only a relative path needs the working directory: "code" typed in /home/me is joined to it.
    // A leading ~ is left for standardize(), which is given the home folder, and an empty argument
    // is passed on empty.
    if (!path.empty() && path[0] != '/' && path[0] != '~') {
        std::string cwd(4096, '\0');
        while (!::getcwd(cwd.data(), cwd.size()))
            cwd.resize(cwd.size() * 2);
        // getcwd() ends its text with a NUL inside a longer buffer. Without this cut the path
        // would be joined after the leftover NULs.
        cwd.resize(std::strlen(cwd.c_str()));
        path = Paths::join(cwd, path);
    }
    return Paths::standardize(path, home);
}

// A usage error unless `path` is a folder itself. Walks never follow a symbolic link, so a
// link to a folder would silently hold nothing: the message names the folder instead.
void requireFolder(const std::string& path) {
    struct stat st;
    // lstat() looks at the link itself and stat() at what it leads to, so this matches only a link
    // that ends at a folder. Links to files and dangling links fall through to the test below.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        // realpath() allocates the result, which is freed here once displayPath() has made its
        // text. If the target cannot be resolved, `real` stays empty and the link is still
        // refused.
        char* target = ::realpath(path.c_str(), nullptr);
        const QString real = target ? displayPath(target) : QString();
        std::free(target);
        throw UsageError{QStringLiteral("a symbolic link, which Tidbin does not follow: %1 "
                                        "(give the folder itself: %2)")
                             .arg(displayPath(path), real)};
    }
    // Asked again because the stat() above may have overwritten `st` with the link's target. A
    // missing path ends here too.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw UsageError{QStringLiteral("not a folder: %1").arg(displayPath(path))};
}

QString shown(const std::string& path, const std::string& home) {
    return displayPath(Paths::abbreviate(path, home));
}

// Shows "Measuring 3 of 12…" on standard error while the store measures, when that is a
// terminal; erases it when done.
class Progress {
public:
    // With `enabled` false show() writes nothing and shown_ stays false, so clear() and the
    // destructor are silent as well and no escape codes land in a log file.
    explicit Progress(bool enabled)
        : enabled_(enabled) {}
    // Runs on an exception too, so an error message starts on an empty line.
    ~Progress() { clear(); }
    void show(const QString& text) {
        if (!enabled_) return;
        std::cerr << "\r\033[K" << text.toStdString() << std::flush;
        shown_ = true;
    }
    void clear() {
        if (shown_) std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }

private:
    bool enabled_;
    bool shown_ = false;
};

template <typename Signal> void waitFor(CleanupStore& store, Signal signal) {
    // The caller has already started the work, so the signal has to arrive through this loop; one
    // emitted earlier would be missed and exec() would not return. The connection ends with
    // `loop`.
    QEventLoop loop;
    QObject::connect(&store, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs one scan of the store to its end, with progress.
void scanToEnd(CleanupStore& store, bool modulesOnly) {
    Progress progress(::isatty(STDERR_FILENO));
    // Two phases share the line: until the store has scanned, the text says what is looked for,
    // and from then on it counts the measured folders.
    const auto update = [&] {
        if (store.hasScanned())
            progress.show(Format::measuring(store.measuredCount(), store.projects().size()));
        else
            progress.show(Format::lookingFor(modulesOnly));
    };
    const auto connection =
        QObject::connect(&store, &CleanupStore::projectsChanged, &store, update);
    update();
    store.scan();
    waitFor(store, &CleanupStore::scanFinished);
    // The store outlives this call, but `progress`, which `update` refers to, does not.
    QObject::disconnect(connection);
}

// What a command works on. Construction gives the home folder and the settings; list() and clean()
// then call takeKinds() and takeRoots() to fill the rest, which makeStore() reads. folders() and
// kinds() need no more than the home folder and the settings.
struct Session {
    std::string home = Paths::home();
    Preferences prefs;
    std::vector<std::string> roots;
    bool rootsGiven = false;
    // The kinds to look for: --kind, else the settings'.
    std::vector<std::string> kinds;
    bool kindsGiven = false;

    // Read it after takeKinds(). It chooses the wording, "node_modules" or "folders", and not what
    // is scanned.
    bool modulesOnly() const { return !Kinds::Set::of(kinds).beyondNode(); }
};

// The ids named by --kind ("rust,python" or "all"); a usage error for an unknown one.
std::vector<std::string> kindsFromArgument(const QString& argument) {
    // Taken only as the whole argument; in a list such as "rust,all" the word is looked up as an
    // id.
    if (argument == QLatin1String("all")) return Kinds::Set::everything().ids();
    std::vector<std::string> ids;
    // Empty parts are skipped and blanks trimmed, so "rust,, python" names two kinds, while ","
    // names none and is refused below.
    for (const QString& id : argument.split(u',', Qt::SkipEmptyParts)) {
        if (!Kinds::find(id.trimmed().toStdString()))
            throw UsageError{
                QStringLiteral("unknown kind '%1' (see 'tidbin-cli kinds')").arg(id.trimmed())};
        ids.push_back(id.trimmed().toStdString());
    }
    if (ids.empty())
        throw UsageError{QStringLiteral("--kind takes kinds, like rust,python or all")};
    // Going through the set drops repeats and gives the ids in its own order, so makeStore() can
    // compare the list with the settings' one.
    return Kinds::Set::of(ids).ids();
}

void takeKinds(Session& session, const QCommandLineParser& parser) {
    session.kindsGiven = parser.isSet("kind");
    session.kinds =
        session.kindsGiven ? kindsFromArgument(parser.value("kind")) : session.prefs.kinds();
}

// The roots from the command line, or the folders in the settings. A usage error when
// there are none, or when a given root is not a folder itself.
void takeRoots(Session& session, const QStringList& arguments) {
    for (const QString& argument : arguments) {
        std::string root = absolutePath(argument, session.home);
        requireFolder(root);
        session.roots.push_back(std::move(root));
    }
    // Has to be noted before the fallback: afterwards `roots` is filled either way, and
    // makeStore() needs to know which it was.
    session.rootsGiven = !session.roots.empty();
    if (!session.rootsGiven) session.roots = session.prefs.folders();
    if (session.roots.empty())
        throw UsageError{QStringLiteral(
            "no folders to scan: give ROOT folders, or add some with 'tidbin-cli folders add "
            "PATH' or in Tidbin's Settings")};
}

// A store over the session's roots. Given roots read the app's saved sizes but never
// write its saved state.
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
    // Another list of kinds than the app's would leave it a list it does not show.
    if (session.kinds != session.prefs.kinds()) options.writeSaved = false;
    return std::make_unique<CleanupStore>(session.prefs, std::move(options));
}

int list(Session& session, const QCommandLineParser& parser, const QStringList& arguments) {
    // The settings' order holds unless --sort names another. A wrong name throws here, before time
    // is spent on a scan.
    SortOrder order = session.prefs.sort();
    if (parser.isSet("sort")) {
        const auto chosen = sortOrderFromRawValue(parser.value("sort").toStdString());
        if (!chosen)
            throw UsageError{QStringLiteral("--sort takes oldest, largest or name, not '%1'")
                                 .arg(parser.value("sort"))};
        order = *chosen;
    }
    takeKinds(session, parser);
    takeRoots(session, arguments);
    auto store = makeStore(session);
    scanToEnd(*store, session.modulesOnly());

    const std::vector<Project> projects = store->sortedProjects(order);
    const std::vector<DiskUsage::Disk> disks = DiskUsage::disks(session.roots);
    // Tested before the empty case, so a script gets a complete object with an empty project list
    // rather than a sentence.
    if (parser.isSet("json")) {
        printJson(listJson(projects, disks));
        return exitOk;
    }
    if (projects.empty()) {
        QStringList folders;
        for (const std::string& root : session.roots)
            folders << shown(root, session.home);
        print(Format::nothingIn(folders.join(QStringLiteral(", ")), session.modulesOnly()));
        return exitOk;
    }
    for (const QString& line : projectLines(projects, Date::now(), session.home))
        print(line);
    print(totalLine(store->totalSize(), projects.size(), session.modulesOnly()));
    for (const QString& line : sharedLines(projects) + diskLines(disks))
        print(line);
    return exitOk;
}

// "3m" -> 3, "1y" -> 12.
std::optional<int> months(const QString& duration) {
    // Four digits at most keep the arithmetic small: "9999y" is 119988 months, well inside an int.
    // A sign, a space, a missing unit or a capital letter does not match.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,4})([my])$"));
    const auto match = form.match(duration);
    if (!match.hasMatch()) return std::nullopt;
    const int count = match.captured(1).toInt();
    // "0m" has the right form but names no span of time.
    if (count < 1) return std::nullopt;
    return match.captured(2) == QLatin1String("y") ? count * 12 : count;
}

// "move 3 node_modules to the Trash (1.2 GB)" / "delete 3 node_modules (1.2 GB)", or with
// other kinds on "delete 3 folders (1.2 GB)".
QString removal(size_t count, int64_t bytes, Cleaner::Method method, bool modulesOnly) {
    const QString what = modulesOnly  ? QStringLiteral("%1 node_modules").arg(count)
                         : count == 1 ? QStringLiteral("1 folder")
                                      : QStringLiteral("%1 folders").arg(count);
    const QString text = method == Cleaner::Method::Trash
                             ? QStringLiteral("move %1 to the Trash (%2)")
                             : QStringLiteral("delete %1 (%2)");
    // Both values go into one arg() call, which fills the places in a single pass and does not
    // search the inserted text again.
    return text.arg(what, Format::byteCount(bytes));
}

bool confirm(size_t count, int64_t bytes, Cleaner::Method method, bool modulesOnly) {
    QString question = removal(count, bytes, method, modulesOnly);
    // removal() starts in lower case to follow "Would " in the dry run; here it opens the
    // question: "Delete 3 folders (1.2 GB)? [y/N]".
    question[0] = question[0].toUpper();
    std::cerr << question.toStdString() << "? [y/N] " << std::flush;
    std::string answer;
    // End of input counts as no. So does anything but the four answers below, an empty line and
    // "YES" included.
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// Checks the options, scans, selects in the store, and then reports, asks or removes. Folders are
// removed in one place, deleteProjects(), after the checks that can throw a UsageError.
int clean(Session& session, const QCommandLineParser& parser, const QStringList& arguments) {
    // Counts how many ways of choosing were given, so none and several are refused alike. --path
    // given twice is still one way.
    const int modes =
        int(parser.isSet("unused-for")) + int(parser.isSet("all")) + int(parser.isSet("path"));
    if (modes != 1)
        throw UsageError{QStringLiteral("clean takes one of --unused-for, --all or --path")};
    if (parser.isSet("trash") && parser.isSet("delete"))
        throw UsageError{QStringLiteral("--trash and --delete exclude each other")};
    std::optional<int> unusedFor;
    if (parser.isSet("unused-for")) {
        unusedFor = months(parser.value("unused-for"));
        if (!unusedFor)
            throw UsageError{QStringLiteral("--unused-for takes months or years, like 3m or 1y, "
                                            "not '%1'")
                                 .arg(parser.value("unused-for"))};
    }
    const bool dryRun = parser.isSet("dry-run");
    const bool json = parser.isSet("json");
    // The question is read from standard input, so without a terminal there is nobody to answer
    // it. A dry run asks nothing and needs no --yes.
    if (!dryRun && !parser.isSet("yes") && !::isatty(STDIN_FILENO))
        throw UsageError{
            QStringLiteral("input is not a terminal: add --yes to remove without asking")};

    takeKinds(session, parser);
    takeRoots(session, arguments);
    const bool modulesOnly = session.modulesOnly();
    const Cleaner::Method method = parser.isSet("trash")      ? Cleaner::Method::Trash
                                   : parser.isSet("delete")   ? Cleaner::Method::Delete
                                   : session.prefs.useTrash() ? Cleaner::Method::Trash
                                                              : Cleaner::Method::Delete;
    auto store = makeStore(session);
    scanToEnd(*store, modulesOnly);

    if (unusedFor) {
        store->select(*unusedFor, Date::now());
    } else if (parser.isSet("all")) {
        store->selectAll();
    } else {
        // Can be checked only after the scan, as the path has to match a folder that was found;
        // one that exists on disk but was not found is refused. One wrong path throws before the
        // selection is set, and a folder named twice is in the set once.
        std::set<std::string> chosen;
        for (const QString& argument : parser.values("path")) {
            const std::string path = absolutePath(argument, session.home);
            const auto& projects = store->projects();
            if (std::none_of(projects.begin(), projects.end(),
                             [&](const Project& p) { return p.modulesPath == path; }))
                throw UsageError{(modulesOnly
                                      ? QStringLiteral("not a node_modules folder found under the "
                                                       "folders: %1")
                                      : QStringLiteral("not a folder found under the folders: %1"))
                                     .arg(displayPath(path))};
            chosen.insert(path);
        }
        store->setSelection(std::move(chosen));
    }

    // Held by value: the total in the progress text and the count of what is left rely on it not
    // changing during the removal.
    const std::vector<Project> chosen = store->selectedProjects();
    const int64_t bytes = store->selectedSize();
    if (dryRun) {
        if (json) {
            // The same object as list --json, with the chosen projects alone and an empty list of
            // disks, plus the method. An empty choice still gives an object.
            Json out = listJson(chosen);
            out["method"] = std::string(Cleaner::rawValue(method));
            printJson(out);
            return exitOk;
        }
        if (chosen.empty()) {
            print(QStringLiteral("Nothing to remove."));
            return exitOk;
        }
        for (const QString& line : projectLines(chosen, Date::now(), session.home))
            print(line);
        print(QStringLiteral("Would %1.").arg(removal(chosen.size(), bytes, method, modulesOnly)));
        return exitOk;
    }
    // Nothing chosen, or the answer was no: an empty result.
    const auto nothing = [&](const QString& text) {
        // Scripts get a result object with a count of 0 here too, and the status is a success, as
        // declining is not a failure.
        if (json)
            printJson(resultJson(CleanupResult{0, 0, {}, method, {}}));
        else
            print(text);
        return exitOk;
    };
    if (chosen.empty()) return nothing(QStringLiteral("Nothing to remove."));
    if (!parser.isSet("yes") && !confirm(chosen.size(), bytes, method, modulesOnly))
        return nothing(QStringLiteral("Nothing removed."));

    Progress progress(::isatty(STDERR_FILENO));
    size_t finished = 0;
    QObject::connect(store.get(), &CleanupStore::removalFinished, store.get(),
                     [&](const std::string&, bool) {
                         ++finished;
                         // The text names the removal under way: after the first of 3 it says 2 of
                         // 3, and min() keeps it at 3 of 3 after the last.
                         progress.show(QStringLiteral("Removing %1 of %2…")
                                           .arg(std::min(finished + 1, chosen.size()))
                                           .arg(chosen.size()));
                     });
    // Ctrl-C or SIGTERM: the removals under way finish, no other starts, the state is saved
    // and the result shown. A second one ends the process at once.
    StopSignals stopSignals;
    // Connected before deleteProjects() so that a signal early in the removal is already handled.
    QObject::connect(&stopSignals, &StopSignals::received, store.get(),
                     [&] { store->stopDeleting(); });
    progress.show(QStringLiteral("Removing 1 of %1…").arg(chosen.size()));
    store->deleteProjects(chosen, method);
    waitFor(*store, &CleanupStore::deleteFinished);
    // Erased before the results print, or on a shared terminal they would start on the progress
    // line.
    progress.clear();

    const CleanupResult result = store->lastCleanup().value_or(CleanupResult{});
    if (json)
        printJson(resultJson(result));
    else
        for (const QString& line : resultLines(result, session.home))
            print(line);
    // The result has been printed by now, so an interrupted run still tells what was done.
    // `finished` counts failed removals as well: with 12 chosen and 5 ended, 7 are left.
    if (stopSignals.last() != 0) {
        const size_t left = chosen.size() - finished;
        std::cerr << "tidbin-cli: interrupted; " << left
                  << (modulesOnly ? " node_modules"
                      : left == 1 ? " folder"
                                  : " folders")
                  << " left untouched\n";
        // The shell's convention: 130 for SIGINT, 143 for SIGTERM. It takes precedence over
        // failures in the removal.
        return 128 + stopSignals.last();
    }
    return result.failed.empty() ? exitOk : exitFailed;
}

int folders(Session& session, const QStringList& arguments) {
    if (arguments.isEmpty()) {
        for (const std::string& folder : session.prefs.folders())
            print(displayPath(folder));
        return exitOk;
    }
    const QString action = arguments.first();
    const QStringList paths = arguments.mid(1);
    if ((action != QLatin1String("add") && action != QLatin1String("remove")) || paths.isEmpty())
        throw UsageError{QStringLiteral("folders takes 'add PATH...' or 'remove PATH...'")};

    // Filled completely before the settings are touched, so with one bad path among several
    // nothing is changed.
    std::vector<std::string> standard;
    for (const QString& argument : paths) {
        std::string path = absolutePath(argument, session.home);
        if (action == QLatin1String("add")) {
            requireFolder(path);
            // A name that is not UTF-8 changes on the way through QString, as its odd bytes turn
            // into U+FFFD; saved like that, it would name another folder.
            if (QString::fromUtf8(path.data(), qsizetype(path.size())).toUtf8().toStdString() !=
                path)
                throw UsageError{QStringLiteral("the settings can only keep folder names in "
                                                "UTF-8: %1")
                                     .arg(displayPath(path))};
        } else {
            // Removing checks only the list, not the disk, so a folder that is already gone can be
            // dropped. The standard form is tried first.
            const auto& current = session.prefs.folders();
            if (std::find(current.begin(), current.end(), path) == current.end()) {
                // Settings may hold a path written differently; take it as given then.
                path = toBytes(argument);
                if (std::find(current.begin(), current.end(), path) == current.end())
                    throw UsageError{QStringLiteral("not in the folder list: %1").arg(argument)};
            }
        }
        standard.push_back(std::move(path));
    }
    // In the loop removeFolder() is the left side of &&, so each path is tried even after a failed
    // save, and one failure is enough to report.
    bool written = true;
    if (action == QLatin1String("add"))
        written = session.prefs.addFolders(standard);
    else
        for (const std::string& path : standard)
            written = session.prefs.removeFolder(path) && written;
    if (!written) {
        std::cerr << "tidbin-cli: the folder list could not be saved: "
                  << printable(session.prefs.writeError()).toStdString() << '\n';
        return exitFailed;
    }
    return exitOk;
}

// Lists the kinds, or turns some on or off in the settings.
int kinds(Session& session, const QStringList& arguments) {
    if (arguments.isEmpty()) {
        const Kinds::Set enabled = Kinds::Set::of(session.prefs.kinds());
        qsizetype idWidth = 0, nameWidth = 0;
        for (const FolderKind& kind : Kinds::all()) {
            idWidth = std::max(idWidth, qsizetype(kind.id.size()));
            nameWidth = std::max(nameWidth, qsizetype(kind.name.size()));
        }
        // Goes by index because the set is asked by position in Kinds::all(). "on " has a trailing
        // blank to match the width of "off".
        for (size_t i = 0; i < Kinds::all().size(); ++i) {
            const FolderKind& kind = Kinds::all()[i];
            print(QStringLiteral("%1  %2  %3  %4")
                      .arg(enabled.contains(i) ? QStringLiteral("on ") : QStringLiteral("off"))
                      .arg(QString::fromUtf8(kind.id.data(), qsizetype(kind.id.size())),
                           -int(idWidth))
                      .arg(QString::fromUtf8(kind.name.data(), qsizetype(kind.name.size())),
                           -int(nameWidth))
                      .arg(QString::fromStdString(Kinds::folderNames(kind))));
        }
        return exitOk;
    }
    const QString action = arguments.first();
    const QStringList ids = arguments.mid(1);
    if ((action != QLatin1String("enable") && action != QLatin1String("disable")) || ids.isEmpty())
        throw UsageError{QStringLiteral("kinds takes 'enable KIND...' or 'disable KIND...'")};
    std::vector<std::string> chosen;
    for (const QString& id : ids)
        for (std::string& each : kindsFromArgument(id))
            chosen.push_back(std::move(each));
    const bool enable = action == QLatin1String("enable");
    if (!enable) {
        // Tried on a copy before saving: with node and rust on, "disable node rust" leaves nothing
        // and is refused, while "disable node" passes.
        std::vector<std::string> left = session.prefs.kinds();
        std::erase_if(left, [&](const std::string& id) {
            return std::find(chosen.begin(), chosen.end(), id) != chosen.end();
        });
        if (left.empty())
            throw UsageError{QStringLiteral("at least one kind stays on: enable another first")};
    }
    if (!session.prefs.setKindsEnabled(chosen, enable)) {
        std::cerr << "tidbin-cli: the kinds could not be saved: "
                  << printable(session.prefs.writeError()).toStdString() << '\n';
        return exitFailed;
    }
    return exitOk;
}

// Parses the command line, opens the settings and hands over to one command, whose status it
// returns. A UsageError from these steps ends in the one handler at the bottom.
int run(int argc, char** argv) {
    QCommandLineParser parser;
    // Lets "-json" mean --json instead of the separate letters j, s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({
        {{"h", "help"}, "Show the help."},
        {{"V", "version"}, "Show the version."},
        {"sort", "List order.", "ORDER"},
        {"kind", "Kinds to look for.", "KINDS"},
        {"json", "JSON output."},
        {"unused-for", "Choose projects not used in DURATION.", "DURATION"},
        {"all", "Choose every folder found."},
        {"path", "Choose this folder.", "FOLDER"},
        {"trash", "Move to the Trash."},
        {"delete", "Delete outright."},
        {"dry-run", "Remove nothing."},
        {"yes", "Do not ask."},
    });
    parser.addPositionalArgument("command", "list, clean, folders or kinds");

    try {
        // parse() only reports an error, where process() would print it and exit by itself with
        // its own status.
        if (!parser.parse(arguments(argc, argv))) throw UsageError{parser.errorText()};
        // Answered before the command is looked at, so --help works alone, and also beside a wrong
        // command.
        if (parser.isSet("help")) {
            std::cout << usage;
            return exitOk;
        }
        if (parser.isSet("version")) {
            std::cout << "tidbin-cli " TIDBIN_VERSION " (build " TIDBIN_BUILD_NUMBER ")\n";
            return exitOk;
        }
        QStringList positional = parser.positionalArguments();
        if (positional.isEmpty())
            throw UsageError{QStringLiteral("give a command: list, clean, folders or kinds")};
        const QString command = positional.takeFirst();

        // Each command accepts only its own options.
        const QStringList allowed =
            command == QLatin1String("list") ? QStringList{"sort", "json", "kind"}
            : command == QLatin1String("clean")
                ? QStringList{"unused-for", "all", "path", "trash", "delete",
                              "dry-run",    "yes", "json", "kind"}
                : QStringList{};
        // Comes before the option check, whose list is empty for an unknown word and would blame
        // the option instead of the command.
        if (command != QLatin1String("list") && command != QLatin1String("clean") &&
            command != QLatin1String("folders") && command != QLatin1String("kinds"))
            throw UsageError{QStringLiteral("unknown command '%1'").arg(command)};
        // The parser knows one common set of options, so "folders --json" parses; it is refused
        // here, as is --yes on list.
        for (const QString& option : parser.optionNames()) {
            const QString name = option == QLatin1String("h")   ? QStringLiteral("help")
                                 : option == QLatin1String("V") ? QStringLiteral("version")
                                                                : option;
            if (!allowed.contains(name))
                throw UsageError{QStringLiteral("%1 does not take --%2").arg(command, name)};
        }

        Session session;
        // A settings path that holds something else than a settings file is not used, and
        // nothing would be written over it: say so rather than go on without the folders.
        if (const QString why = session.prefs.readError(); !why.isEmpty()) {
            std::cerr << "tidbin-cli: the settings cannot be read: " << printable(why).toStdString()
                      << '\n';
            return exitFailed;
        }
        if (command == QLatin1String("list")) return list(session, parser, positional);
        if (command == QLatin1String("clean")) return clean(session, parser, positional);
        if (command == QLatin1String("kinds")) return kinds(session, positional);
        return folders(session, positional);
    } catch (const UsageError& error) {
        std::cerr << "tidbin-cli: " << error.message.toStdString() << '\n';
        return exitUsage;
    }
}

} // namespace
} // namespace tidbin::cli

int main(int argc, char** argv) {
    // Has to exist before the event loops that waitFor() runs, and to outlive them. Name and
    // version are set before run() makes anything that could ask for them.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tidbin-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDBIN_VERSION));
    return tidbin::cli::run(argc, argv);
}

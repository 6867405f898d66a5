/*
 * Keeps the user's settings in memory, loaded once from an INI file, and carries changes both ways
 * between the two. Construction reads the file and then starts the watcher; a watcher event
 * re-arms the watches and takes over the stored kinds and folders, while the scalar settings stay
 * as loaded. The setters go through `write`, which hands an edit function to the settings file.
 * List edits start from the stored list and fall back to the one in memory when the edit could not
 * run. Memory is updated before signals go out, so a slot reads the new value, even after a failed
 * write.
 */
#include "app/store/Preferences.h"

#include "app/store/QtValues.h"
#include "app/store/SettingsFile.h"
#include "core/Kinds.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaType>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace tidbin {

namespace {

// These names are the on-disk format, used for both reading and writing: changing one makes the
// value already stored under the old name read as missing.
constexpr auto foldersKey = "folders";
constexpr auto kindsKey = "kinds";
constexpr auto sortKey = "sort";
constexpr auto useTrashKey = "useTrash";
constexpr auto hasSeenWelcomeKey = "hasSeenWelcome";

// The INI files of QSettings keep no types: a list of one string reads back as that
// string, and a bool as the text "true" or "false". So a value counts as a string list when
// it is a QStringList, a single QString, or a QVariantList of strings only; anything else
// (a list holding a number, say) reads as the empty list.
std::vector<std::string> readFolders(const QVariant& value) {
    // A missing key gives an invalid QVariant, whose type matches no case below, so it takes the
    // default branch and reads as empty.
    QStringList strings;
    switch (value.metaType().id()) {
    case QMetaType::QStringList:
        strings = value.toStringList();
        break;
    case QMetaType::QString:
        strings = QStringList{value.toString()};
        break;
    case QMetaType::QVariantList:
        for (const QVariant& item : value.toList()) {
            // One item that is not a string rejects the whole list, including the strings already
            // collected.
            if (item.metaType().id() != QMetaType::QString) return {};
            strings.append(item.toString());
        }
        break;
    default:
        return {};
    }
    std::vector<std::string> folders;
    folders.reserve(size_t(strings.size()));
    for (const QString& path : strings)
        folders.push_back(QFile::encodeName(path).toStdString());
    return folders;
}

// The stored kinds: known ids in the table's order; ["node"] when there are none.
std::vector<std::string> readKinds(const QVariant& value) {
    std::vector<std::string> ids;
    // The same type rules serve here, so a single kind that INI reads back as a plain string still
    // counts as a list of one.
    if (value.isValid()) ids = readFolders(value);
    std::vector<std::string> kinds = Kinds::Set::of(ids).ids();
    // The fallback also covers a list whose ids are all unknown, so callers can rely on at least
    // one kind.
    if (kinds.empty()) kinds = {std::string(Kinds::node)};
    return kinds;
}

SortOrder readSort(const QVariant& value) {
    // The type is checked before converting because toString would also turn a number or a bool
    // into text.
    if (value.metaType().id() != QMetaType::QString) return SortOrder::Oldest;
    return sortOrderFromRawValue(value.toString().toStdString()).value_or(SortOrder::Oldest);
}

bool readBool(const QVariant& value) {
    // The text match is exact: "true" gives true, while "1" or "TRUE" gives false.
    if (value.metaType().id() == QMetaType::Bool) return value.toBool();
    // What QSettings' text formats make of a bool.
    return value.metaType().id() == QMetaType::QString && value.toString() == "true";
}

// Goes from path bytes to the text form that the settings file and QML use; `toPaths` goes the
// other way.
QStringList toStringList(const std::vector<std::string>& paths) {
    QStringList list;
    list.reserve(qsizetype(paths.size()));
    for (const std::string& path : paths)
        list.append(decodedPath(path));
    return list;
}

std::vector<std::string> toPaths(const QStringList& list) {
    std::vector<std::string> paths;
    paths.reserve(size_t(list.size()));
    for (const QString& path : list)
        paths.push_back(QFile::encodeName(path).toStdString());
    return paths;
}

// `path` in standard absolute form when it has a `.` or `..` component or a leading `~`
// (which the scan and the remover would otherwise read differently), else as given.
std::string standardFolder(const std::string& path) {
    // A leading `~` settles the answer at once, and the loop is then skipped. Otherwise each
    // component between slashes is tested: "/a/../b" yields "", "a" and then "..", which stops it,
    // while "/a/..b" has no match and is returned unchanged.
    bool dotted = !path.empty() && path.front() == '~';
    for (size_t start = 0; !dotted && start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part = std::string_view(path).substr(start, end - start);
        dotted = part == "." || part == "..";
        // After the last component this is size + 1, which ends the loop; a trailing slash gives
        // start == size, still a valid position for find and substr.
        start = end + 1;
    }
    return dotted ? Paths::standardize(path, Paths::home()) : path;
}

} // namespace

std::string_view rawValue(SortOrder order) {
    switch (order) {
    case SortOrder::Largest:
        return "largest";
    case SortOrder::Name:
        return "name";
    // Oldest leaves the switch for the final return, so the function returns a name for a value
    // outside the enum too. With no default case, compilers can warn when a new order is not
    // handled.
    case SortOrder::Oldest:
        break;
    }
    return "oldest";
}

std::optional<SortOrder> sortOrderFromRawValue(std::string_view raw) {
    // Comparing against `rawValue` keeps the spellings in one place, but a new order must be added
    // to this list or its stored name will not be recognised.
    for (SortOrder order : {SortOrder::Oldest, SortOrder::Largest, SortOrder::Name})
        if (raw == rawValue(order)) return order;
    return std::nullopt;
}

QString Preferences::defaultFileName() {
    // The generic location has no organisation or application name appended by Qt, so the path
    // does not depend on what the running program calls itself.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/dev.tidbin.Tidbin/Tidbin.conf");
}

Preferences::Preferences(QObject* parent)
    : Preferences(defaultFileName(), parent) {}

// The comma operator makes sync run before the file name is taken. Only the name is passed on;
// `settings` itself is not kept.
Preferences::Preferences(QSettings& settings, QObject* parent)
    : Preferences((settings.sync(), settings.fileName()), parent) {}

Preferences::Preferences(const QString& fileName, QObject* parent)
    : QObject(parent)
    , file_(std::make_unique<SettingsFile>(fileName)) {
    const SettingsFile::Contents stored = file_->read();
    // This is set only here, and `write` checks it, so an unreadable file at start blocks writing
    // for the whole life of the object, even if the file becomes readable later.
    readError_ = stored.error;
    if (!readError_.isEmpty())
        qWarning("Tidbin: the settings are not used: %s", qUtf8Printable(readError_));
    folders_ = readFolders(stored.values.value(foldersKey));
    kinds_ = readKinds(stored.values.value(kindsKey));
    sort_ = readSort(stored.values.value(sortKey));
    useTrash_ = readBool(stored.values.value(useTrashKey));
    hasSeenWelcome_ = readBool(stored.values.value(hasSeenWelcomeKey));
    watchSettingsFile();
}

// Defined here because the header only forward-declares SettingsFile and QFileSystemWatcher, and
// unique_ptr needs the complete types to delete them.
Preferences::~Preferences() = default;

const QString& Preferences::fileName() const {
    return file_->path();
}

void Preferences::watchSettingsFile() {
    watcher_ = std::make_unique<QFileSystemWatcher>();
    const auto changed = [this] {
        // Watches are renewed before reading: a change that lands after the read then still raises
        // an event, where the opposite order could miss it.
        updateWatches();
        reloadFolders();
    };
    connect(watcher_.get(), &QFileSystemWatcher::fileChanged, this, changed);
    connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this, changed);
    updateWatches();
}

void Preferences::updateWatches() {
    const QString file = fileName();
    const QString folder = QFileInfo(file).absolutePath();
    // The file's folder too: the file is replaced by renaming a new one over it, after which
    // a watch on the old file sees nothing more. Until the folder exists (the first write
    // makes it), the nearest folder above it that does, which sees the next level appear.
    QString watched = folder;
    // Climbs until a folder exists, and stops at the root, whose parent is itself. With only
    // /home/u/.config present, a file in /home/u/.config/x/ leads to a watch on /home/u/.config;
    // once x appears, the event brings the watch down to it.
    while (!QFileInfo(watched).isDir() && QFileInfo(watched).absolutePath() != watched)
        watched = QFileInfo(watched).absolutePath();
    QStringList wanted{watched};
    if (watched == folder && QFileInfo::exists(file)) wanted << file;
    // Only the differences are applied, so paths that are still wanted keep their watch. A
    // replaced file that the watcher has dropped is missing from `current` and is added again.
    const QStringList current = watcher_->files() + watcher_->directories();
    for (const QString& path : current)
        if (!wanted.contains(path)) watcher_->removePath(path);
    for (const QString& path : wanted)
        if (!current.contains(path)) watcher_->addPath(path);
}

void Preferences::reloadFolders() {
    const SettingsFile::Contents stored = file_->read();
    // On a read error the values in memory stay, so a passing failure does not empty the folder
    // list.
    if (!stored.error.isEmpty()) return;
    // Kinds come before the folder comparison, whose early return would otherwise skip them. This
    // object's own writes also trigger the watcher; both lists then match and no signal goes out.
    takeKinds(readKinds(stored.values.value(kindsKey)));
    std::vector<std::string> folders = readFolders(stored.values.value(foldersKey));
    if (folders == folders_) return;
    folders_ = std::move(folders);
    emit foldersChanged();
    emit foldersAssigned();
}

void Preferences::takeKinds(std::vector<std::string> kinds) {
    if (kinds == kinds_) return;
    // Taken before the assignment, since `onlyNodeKind` computes its answer from kinds_. Going
    // from one set of further kinds to another emits kindsChanged alone.
    const bool wasOnlyNodeKind = onlyNodeKind();
    kinds_ = std::move(kinds);
    emit kindsChanged();
    if (onlyNodeKind() != wasOnlyNodeKind) emit onlyNodeKindChanged();
}

bool Preferences::onlyNodeKind() const {
    return !Kinds::Set::of(kinds_).beyondNode();
}

QVariantList Preferences::kindChoices() const {
    const Kinds::Set enabled = Kinds::Set::of(kinds_);
    QVariantList choices;
    for (size_t i = 0; i < Kinds::all().size(); ++i) {
        // The index is also the key for `enabled.contains`, so a kind's position in the table
        // identifies it here, not its id.
        const FolderKind& kind = Kinds::all()[i];
        choices.append(QVariantMap{
            {QStringLiteral("id"), QString::fromUtf8(kind.id.data(), qsizetype(kind.id.size()))},
            {QStringLiteral("name"),
             QString::fromUtf8(kind.name.data(), qsizetype(kind.name.size()))},
            {QStringLiteral("folders"), QString::fromStdString(Kinds::folderNames(kind))},
            {QStringLiteral("enabled"), enabled.contains(i)},
        });
    }
    return choices;
}

bool Preferences::setKindEnabled(const QString& id, bool enabled) {
    return setKindsEnabled({id.toStdString()}, enabled);
}

bool Preferences::setKindsEnabled(const std::vector<std::string>& ids, bool enabled) {
    // Works on a copy and may return an empty list; both callers below check for that and keep the
    // previous kinds instead.
    const auto edit = [&](std::vector<std::string> kinds) {
        for (const std::string& id : ids) {
            if (!Kinds::find(id)) continue;
            if (enabled)
                kinds.push_back(id);
            else
                std::erase(kinds, id);
        }
        // Restores the table's order after push_back, so that `takeKinds`, which compares lists
        // element by element, does not see a mere reordering as a change.
        kinds = Kinds::Set::of(kinds).ids();
        return kinds;
    };
    // The stored list, read under the lock, is the latest; when it cannot be read, the one
    // this object holds.
    std::optional<std::vector<std::string>> result;
    const bool written = write([&](QVariantMap& values) {
        std::vector<std::string> kinds = edit(readKinds(values.value(kindsKey)));
        // With only "node" stored, turning "node" off empties the list, so the stored kinds are
        // read again and written back as they were.
        if (kinds.empty()) kinds = readKinds(values.value(kindsKey));
        result = kinds;
        QStringList list;
        for (const std::string& id : kinds)
            list.append(QString::fromStdString(id));
        values.insert(QString::fromLatin1(kindsKey), list);
    });
    // No result means that the edit never ran. If it ran but saving failed, `result` is set and is
    // still taken below, with `written` false.
    if (!result) {
        result = edit(kinds_);
        if (result->empty()) result = kinds_;
    }
    takeKinds(std::move(*result));
    return written;
}

void Preferences::fail(const QString& why) {
    // Recorded on each failure, ahead of the check that limits the log to one warning, so
    // `writeError` gives the latest reason.
    writeError_ = why;
    if (warned_) return;
    warned_ = true;
    qWarning("Tidbin: the settings are kept for this session only: %s", qUtf8Printable(why));
}

// `edit` is not called when readError_ is set, so callers must not count on its side effects and
// need their own fallback.
bool Preferences::write(const std::function<void(QVariantMap&)>& edit) {
    // A file that could not be read at start is left as it is.
    const QString error = readError_.isEmpty() ? file_->change(edit) : readError_;
    if (error.isEmpty()) {
        writeError_.clear();
        return true;
    }
    fail(error);
    return false;
}

bool Preferences::writeValue(const char* key, const QVariant& value) {
    return write([&](QVariantMap& values) { values.insert(QString::fromLatin1(key), value); });
}

template <typename Edit> bool Preferences::editFolders(Edit edit) {
    // The stored list, read under the lock, is the latest; when it cannot be read, the one
    // this object holds.
    std::optional<std::vector<std::string>> stored;
    // If memory holds /a and another process has stored /a and /b, adding /c here gives /a, /b,
    // /c, and the other process's folder is published too.
    const bool written = write([&](QVariantMap& values) {
        stored = readFolders(values.value(foldersKey));
        edit(*stored);
        values.insert(QString::fromLatin1(foldersKey), toStringList(*stored));
    });
    if (!stored) {
        stored = folders_;
        edit(*stored);
    }
    // Compared before the move below empties `stored`. The comparison is with the list in memory,
    // so a folder that only another process added also counts as a change.
    const bool changed = *stored != folders_;
    folders_ = std::move(*stored);
    if (changed) emit foldersChanged();
    emit foldersAssigned();
    return written;
}

QStringList Preferences::folderList() const {
    return toStringList(folders_);
}

namespace {

// The folder a symbolic link at `path` reaches, or nothing when it is no link to a folder.
std::optional<std::string> linkedFolder(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself and stat then follows it, so a dangling link or a link to a
    // file gives nothing.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
    // The result has every link in the path resolved, not just the last one.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

} // namespace

QString Preferences::folderProblem(const QString& path) const {
    const std::string bytes = QFile::encodeName(path).toStdString();
    const QString shown = decodedPath(Paths::abbreviate(bytes, Paths::home()));
    struct stat st;
    // errno is read straight after lstat, before another call can change it. A dangling link
    // passes lstat, so it is reported as unreadable, not as gone; a denied lookup also ends in
    // that last message.
    if (::lstat(bytes.c_str(), &st) != 0 && errno == ENOENT)
        return tr("%1 no longer exists.").arg(shown);
    if (const std::optional<std::string> target = linkedFolder(bytes))
        return tr("%1 is a symbolic link (to %2), which the search doesn’t follow.")
            .arg(shown, decodedPath(Paths::abbreviate(*target, Paths::home())));
    return tr("Couldn’t read %1.").arg(shown);
}

QString Preferences::linkTarget(const QString& path) const {
    const std::optional<std::string> target = linkedFolder(QFile::encodeName(path).toStdString());
    return target ? decodedPath(*target) : QString();
}

bool Preferences::addFolders(const std::vector<std::string>& paths) {
    return editFolders([&](std::vector<std::string>& folders) {
        for (const std::string& given : paths) {
            // Standard form comes first because the link check passes the path to the system,
            // which does not expand `~`. With the home folder /home/u, "~/code" becomes
            // "/home/u/code", and a later "/home/u/code" in the same call is found and skipped.
            std::string path = standardFolder(given);
            if (std::optional<std::string> target = linkedFolder(path)) path = std::move(*target);
            if (std::find(folders.begin(), folders.end(), path) == folders.end())
                folders.push_back(std::move(path));
        }
    });
}

bool Preferences::addFolders(const QStringList& paths) {
    return addFolders(toPaths(paths));
}

// No standard form or link lookup is applied here, so `path` must be spelled as it is stored:
// "~/code" does not remove "/home/u/code".
bool Preferences::removeFolder(const std::string& path) {
    return editFolders([&](std::vector<std::string>& folders) { std::erase(folders, path); });
}

bool Preferences::removeFolder(const QString& path) {
    return removeFolder(QFile::encodeName(path).toStdString());
}

void Preferences::setSort(SortOrder sort) {
    // Compared before the assignment, and signalled after the write, so a slot that asks
    // `writeError` gets the outcome of this change. The other two setters follow the same order.
    const bool changed = sort != sort_;
    sort_ = sort;
    writeValue(sortKey, QString::fromUtf8(rawValue(sort)));
    if (changed) emit sortChanged();
}

void Preferences::setUseTrash(bool useTrash) {
    const bool changed = useTrash != useTrash_;
    useTrash_ = useTrash;
    // The result of the write is not returned; a caller learns of a failure through `writeError`,
    // and the new value holds for the session.
    writeValue(useTrashKey, useTrash);
    if (changed) emit useTrashChanged();
}

void Preferences::setHasSeenWelcome(bool seen) {
    const bool changed = seen != hasSeenWelcome_;
    hasSeenWelcome_ = seen;
    writeValue(hasSeenWelcomeKey, seen);
    if (changed) emit hasSeenWelcomeChanged();
}

} // namespace tidbin

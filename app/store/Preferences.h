#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QFileSystemWatcher;
class QSettings;

namespace tidbin {

class SettingsFile;

// The user's settings, kept in a settings file across launches and observable.
//
// Keys and how they are read (construction reads and never writes):
//   "folders"         string list  anything else (or a list holding a non-string) reads as empty
//   "kinds"           string list  the kinds of folder to look for (Kinds::all() ids), in the
//                                  table's order; unknown ids are left out, and a missing
//                                  key, a list of another type or one with no known id read
//                                  as ["node"]
//   "sort"            string       "largest" / "name"; anything else, missing included, is oldest
//   "useTrash"        bool         anything that is not a bool reads as false
//   "hasSeenWelcome"  bool         the same
//
// Every assignment stores the value and writes its key; the key's change signal fires only
// when the value really changed, so a two-way binding cannot loop. foldersAssigned fires on
// every call that assigns the folder list, changed or not: the store's folder watcher
// filters repeats itself and counts the first assignment even when it changes nothing.
// Main thread only.
//
// Writes are checked: each goes to disk at once, and when the settings cannot be written (a
// read-only file or folder, a full disk, a file that cannot be read) the value is kept in
// memory, a warning is logged once per object, and the operations report it.
//
// Several processes share the file (the app and tidbin-cli): each write is a
// read-modify-write of the stored file under a lock (SettingsFile), so no process loses
// another's folder or setting. A change that another process makes to the stored folder
// list is picked up while this object lives, from the first run on (the settings file and
// its folder are watched, or while they do not exist yet the nearest folder above them):
// `folders` takes the stored list, and both folder signals fire.
//
// A settings file that cannot be read (not a regular file, unreadable, too large) is not
// used: the settings start from their defaults, readError() says why, and nothing is
// written over it.
//
// Paths are bytes in C++ (std::string). The settings file and QML see them as QString
// through QFile::decodeName / encodeName; a folder name that is not valid in the locale's
// encoding does not survive that round trip, which is why the saved-state file, not the
// settings, is the place where found paths are kept.
class Preferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList folders READ folderList NOTIFY foldersChanged)
    // One entry per kind of Kinds::all(), in its order: {"id", "name" (for people),
    // "folders" (its folder names as a person reads them), "enabled"}.
    Q_PROPERTY(QVariantList kindChoices READ kindChoices NOTIFY kindsChanged)
    // Only node_modules is looked for: every text speaks of node_modules.
    Q_PROPERTY(bool onlyNodeKind READ onlyNodeKind NOTIFY onlyNodeKindChanged)
    Q_PROPERTY(SortOrder sort READ sort WRITE setSort NOTIFY sortChanged)
    Q_PROPERTY(bool useTrash READ useTrash WRITE setUseTrash NOTIFY useTrashChanged)
    Q_PROPERTY(bool hasSeenWelcome READ hasSeenWelcome WRITE setHasSeenWelcome NOTIFY
                   hasSeenWelcomeChanged)

public:
    // The list order. Raw values "oldest", "largest", "name"; declaration order is the order
    // of the sort menu. Use it as tidbin::SortOrder in C++ (alias below).
    enum class SortOrder { Oldest, Largest, Name };
    Q_ENUM(SortOrder)

    // The application's own settings file, $XDG_CONFIG_HOME/dev.tidbin.Tidbin/Tidbin.conf
    // (where QSettings("dev.tidbin.Tidbin", "Tidbin") keeps its values). The command line
    // opens the same file, so both front ends share one folder list.
    static QString defaultFileName();

    // Reads the application's own settings file.
    explicit Preferences(QObject* parent = nullptr);
    // Reads and writes the INI file at `fileName` (tests give a temporary one).
    explicit Preferences(const QString& fileName, QObject* parent = nullptr);
    // Reads and writes the file behind `settings`, whose unsaved values are saved first.
    explicit Preferences(QSettings& settings, QObject* parent = nullptr);
    ~Preferences() override;

    const QString& fileName() const;

    // Root folders to scan: absolute paths, in the order they were added, no duplicates.
    const std::vector<std::string>& folders() const { return folders_; }
    QStringList folderList() const;

    // Appends each path not yet in the list (compared exactly, including paths appended
    // earlier in the same call), then writes the whole list; emits foldersChanged when
    // the list changed, foldersAssigned always. The list it starts from is the stored one,
    // read again under the lock. A path with a `.` or `..` component or a leading `~` is
    // put in its standard absolute form first (with the home folder); others are kept
    // exactly as given, so /code and /code/ are two entries. A symbolic link to a folder is
    // stored as the folder it reaches (the search never follows a link). Returns whether the
    // list was written.
    bool addFolders(const std::vector<std::string>& paths);
    Q_INVOKABLE bool addFolders(const QStringList& paths);
    // Removes every entry identical to `path` from the stored list, read again under the
    // lock, then writes the list; emits foldersChanged when the list changed,
    // foldersAssigned always. Returns whether the list was written.
    bool removeFolder(const std::string& path);
    Q_INVOKABLE bool removeFolder(const QString& path);
    // Why a folder of the list could not be searched, for the panel: "~/empty no longer
    // exists.", "~/link is a symbolic link (to ~/real), which the search doesn’t follow.",
    // else "Couldn’t read ~/x.". Looks at the disk.
    Q_INVOKABLE QString folderProblem(const QString& path) const;
    // The folder a stored symbolic link reaches, or empty when `path` is no link to a folder.
    Q_INVOKABLE QString linkTarget(const QString& path) const;

    // The kinds of folder to look for: ids of Kinds::all(), in its order, never empty.
    const std::vector<std::string>& kinds() const { return kinds_; }
    bool onlyNodeKind() const;
    QVariantList kindChoices() const;
    // Turns the kind `id` on or off in the stored list, read again under the lock (as the
    // folder list is), then writes it; emits kindsChanged (and onlyNodeKindChanged) when the
    // list changed. An unknown id changes nothing, and neither does turning off the last
    // kind that is on: something must be looked for. Returns whether the list was written.
    Q_INVOKABLE bool setKindEnabled(const QString& id, bool enabled);
    // The same for several kinds at once, in one write.
    bool setKindsEnabled(const std::vector<std::string>& ids, bool enabled);

    // Why the last write failed ("" after one that succeeded), for messages.
    QString writeError() const { return writeError_; }
    // Why the settings file could not be read when this object was made ("" when it could,
    // or when there is none yet).
    QString readError() const { return readError_; }

    SortOrder sort() const { return sort_; }
    void setSort(SortOrder sort);

    bool useTrash() const { return useTrash_; }
    void setUseTrash(bool useTrash);

    // Whether the Welcome window has been shown once.
    bool hasSeenWelcome() const { return hasSeenWelcome_; }
    void setHasSeenWelcome(bool seen);

signals:
    void foldersChanged();
    void foldersAssigned();
    void kindsChanged();
    void onlyNodeKindChanged();
    void sortChanged();
    void useTrashChanged();
    void hasSeenWelcomeChanged();

private:
    // Changes the stored values with `edit` under the lock; on failure records why. Returns
    // whether the file was written.
    bool write(const std::function<void(QVariantMap&)>& edit);
    // Stores `value` under `key`.
    bool writeValue(const char* key, const QVariant& value);
    // Reads the stored folder list under the lock, changes it with `edit`, writes it back
    // and publishes it. Returns whether it was written.
    template <typename Edit> bool editFolders(Edit edit);
    // Records why a write failed and warns, once per object.
    void fail(const QString& why);
    // Takes the stored folder list and kinds when another process changed them.
    void reloadFolders();
    // Publishes a new list of kinds.
    void takeKinds(std::vector<std::string> kinds);
    void watchSettingsFile();
    // Watches the settings file and its folder, or the nearest existing folder above them.
    void updateWatches();

    std::unique_ptr<SettingsFile> file_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    QString writeError_;
    QString readError_;
    bool warned_ = false;
    std::vector<std::string> folders_;
    std::vector<std::string> kinds_;
    SortOrder sort_ = SortOrder::Oldest;
    bool useTrash_ = false;
    bool hasSeenWelcome_ = false;
};

using SortOrder = Preferences::SortOrder;

// "oldest" / "largest" / "name".
std::string_view rawValue(SortOrder order);
// Exactly one of the three raw values (case-sensitive); anything else gives no value.
std::optional<SortOrder> sortOrderFromRawValue(std::string_view raw);

} // namespace tidbin

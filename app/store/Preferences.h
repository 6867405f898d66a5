#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QFileSystemWatcher;
class QSettings;

namespace tidbin {

// The user's three settings, kept in QSettings across launches and observable.
//
// Keys and how they are read (construction reads and never writes):
//   "folders"  string list   anything else (or a list holding a non-string) reads as empty
//   "sort"     string        "largest" / "name"; anything else, missing included, is oldest
//   "useTrash" bool          anything that is not a bool reads as false
//
// Every assignment stores the value and writes its key; the key's change signal fires only
// when the value really changed, so a two-way binding cannot loop. foldersAssigned fires on
// every call that assigns the folder list, changed or not: the store's folder watcher
// filters repeats itself and counts the first assignment even when it changes nothing.
// Main thread only, like the settings object behind it.
//
// Writes are checked: each is flushed to disk at once, and when the settings cannot be
// written (a read-only file or folder, a full disk) the value is kept in memory, a warning
// is logged once per object, and the folder operations report it.
//
// Several processes share the folder list (the app and tidbin-cli): each change of it is
// a read-modify-write of the stored list under a lock file beside the settings file, so no
// process loses another's folder. A change that another process makes to the stored
// folder list is picked up while this object lives (the settings file and its folder are
// watched): `folders` takes the stored list, and both folder signals fire.
//
// Paths are bytes in C++ (std::string). QSettings and QML see them as QString through
// QFile::decodeName / encodeName; a folder name that is not valid in the locale's
// encoding does not survive that round trip, which is why the saved-state file, not the
// settings, is the place where found paths are kept.
class Preferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList folders READ folderList NOTIFY foldersChanged)
    Q_PROPERTY(SortOrder sort READ sort WRITE setSort NOTIFY sortChanged)
    Q_PROPERTY(bool useTrash READ useTrash WRITE setUseTrash NOTIFY useTrashChanged)

public:
    // The list order. Raw values "oldest", "largest", "name"; declaration order is the order
    // of the sort menu. Use it as tidbin::SortOrder in C++ (alias below).
    enum class SortOrder { Oldest, Largest, Name };
    Q_ENUM(SortOrder)

    // The application's own settings: QSettings("dev.tidbin.Tidbin", "Tidbin") in the native
    // format, i.e. $XDG_CONFIG_HOME/dev.tidbin.Tidbin/Tidbin.conf. The command line opens
    // the same file, so both front ends share one folder list.
    static std::unique_ptr<QSettings> openSettings();

    // Reads the application's own settings (openSettings()), which it owns.
    explicit Preferences(QObject* parent = nullptr);
    // Reads `settings`, which must outlive this object (tests pass a temporary INI file).
    explicit Preferences(QSettings& settings, QObject* parent = nullptr);
    ~Preferences() override;

    // The settings behind the preferences; the app shell keeps its own keys there too.
    QSettings& settings() const { return *settings_; }

    // Root folders to scan: absolute paths, in the order they were added, no duplicates.
    const std::vector<std::string>& folders() const { return folders_; }
    QStringList folderList() const;

    // Appends each path not yet in the list (compared exactly, including paths appended
    // earlier in the same call), then writes the whole list; emits foldersChanged when
    // the list changed, foldersAssigned always. The list it starts from is the stored one,
    // read again under the lock. A path with a `.` or `..` component or a leading `~` is
    // put in its standard absolute form first (with the home folder); others are kept
    // exactly as given, so /code and /code/ are two entries. Returns whether the list was
    // written.
    bool addFolders(const std::vector<std::string>& paths);
    Q_INVOKABLE bool addFolders(const QStringList& paths);
    // Removes every entry identical to `path` from the stored list, read again under the
    // lock, then writes the list; emits foldersChanged when the list changed,
    // foldersAssigned always. Returns whether the list was written.
    bool removeFolder(const std::string& path);
    Q_INVOKABLE bool removeFolder(const QString& path);

    // Why the last write failed ("" after one that succeeded), for messages.
    QString writeError() const { return writeError_; }

    SortOrder sort() const { return sort_; }
    void setSort(SortOrder sort);

    bool useTrash() const { return useTrash_; }
    void setUseTrash(bool useTrash);

signals:
    void foldersChanged();
    void foldersAssigned();
    void sortChanged();
    void useTrashChanged();

private:
    Preferences(std::unique_ptr<QSettings> owned, QObject* parent);
    // Reads the stored list under the lock, changes it with `edit`, writes it back and
    // publishes it. Returns whether it was written.
    template <typename Edit> bool editFolders(Edit edit);
    // Flushes the settings to disk; on failure records why and warns (once).
    bool flush();
    // Records why a write failed and warns, once per object.
    void fail(const QString& why);
    // Takes the stored folder list when another process changed it.
    void reloadFolders();
    void watchSettingsFile();

    std::unique_ptr<QSettings> owned_;
    QSettings* settings_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    QString writeError_;
    bool warned_ = false;
    std::vector<std::string> folders_;
    SortOrder sort_ = SortOrder::Oldest;
    bool useTrash_ = false;
};

using SortOrder = Preferences::SortOrder;

// "oldest" / "largest" / "name".
std::string_view rawValue(SortOrder order);
// Exactly one of the three raw values (case-sensitive); anything else gives no value.
std::optional<SortOrder> sortOrderFromRawValue(std::string_view raw);

} // namespace tidbin

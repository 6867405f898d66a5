#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // something was added, foldersAssigned always. No standardisation: /code and /code/
    // are two entries.
    void addFolders(const std::vector<std::string>& paths);
    Q_INVOKABLE void addFolders(const QStringList& paths);
    // Removes every entry identical to `path`, then writes the list; emits foldersChanged
    // when the path was in the list, foldersAssigned always.
    void removeFolder(const std::string& path);
    Q_INVOKABLE void removeFolder(const QString& path);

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
    void assignFolders(std::vector<std::string> folders);

    std::unique_ptr<QSettings> owned_;
    QSettings* settings_;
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

#include "app/store/Preferences.h"

#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLockFile>
#include <QMetaType>
#include <QSettings>
#include <algorithm>

namespace tidbin {

namespace {

constexpr auto foldersKey = "folders";
constexpr auto sortKey = "sort";
constexpr auto useTrashKey = "useTrash";

// The INI files of QSettings keep no types: a list of one string reads back as that
// string, and a bool as the text "true" or "false". So a value counts as a string list when
// it is a QStringList, a single QString, or a QVariantList of strings only; anything else
// (a list holding a number, say) reads as the empty list.
std::vector<std::string> readFolders(const QVariant& value) {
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

SortOrder readSort(const QVariant& value) {
    if (value.metaType().id() != QMetaType::QString) return SortOrder::Oldest;
    return sortOrderFromRawValue(value.toString().toStdString()).value_or(SortOrder::Oldest);
}

bool readUseTrash(const QVariant& value) {
    if (value.metaType().id() == QMetaType::Bool) return value.toBool();
    // What QSettings' text formats make of a bool.
    return value.metaType().id() == QMetaType::QString && value.toString() == "true";
}

QStringList toStringList(const std::vector<std::string>& paths) {
    QStringList list;
    list.reserve(qsizetype(paths.size()));
    for (const std::string& path : paths)
        list.append(QFile::decodeName(QByteArray::fromStdString(path)));
    return list;
}

std::vector<std::string> toPaths(const QStringList& list) {
    std::vector<std::string> paths;
    paths.reserve(size_t(list.size()));
    for (const QString& path : list)
        paths.push_back(QFile::encodeName(path).toStdString());
    return paths;
}

// How long a change of the folder list waits for other processes' changes to end (each
// takes milliseconds; a queue of them on a busy machine takes longer).
constexpr int lockTimeoutMs = 60000;

// `path` in standard absolute form when it has a `.` or `..` component or a leading `~`
// (which the scan and the remover would otherwise read differently), else as given.
std::string standardFolder(const std::string& path) {
    bool dotted = !path.empty() && path.front() == '~';
    for (size_t start = 0; !dotted && start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part = std::string_view(path).substr(start, end - start);
        dotted = part == "." || part == "..";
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
    case SortOrder::Oldest:
        break;
    }
    return "oldest";
}

std::optional<SortOrder> sortOrderFromRawValue(std::string_view raw) {
    for (SortOrder order : {SortOrder::Oldest, SortOrder::Largest, SortOrder::Name})
        if (raw == rawValue(order)) return order;
    return std::nullopt;
}

std::unique_ptr<QSettings> Preferences::openSettings() {
    return std::make_unique<QSettings>(QStringLiteral("dev.tidbin.Tidbin"),
                                       QStringLiteral("Tidbin"));
}

Preferences::Preferences(QObject* parent)
    : Preferences(openSettings(), parent) {}

Preferences::Preferences(std::unique_ptr<QSettings> owned, QObject* parent)
    : Preferences(*owned, parent) {
    owned_ = std::move(owned);
}

Preferences::Preferences(QSettings& settings, QObject* parent)
    : QObject(parent)
    , settings_(&settings)
    , folders_(readFolders(settings.value(foldersKey)))
    , sort_(readSort(settings.value(sortKey)))
    , useTrash_(readUseTrash(settings.value(useTrashKey))) {
    watchSettingsFile();
}

Preferences::~Preferences() = default;

void Preferences::watchSettingsFile() {
    const QString file = settings_->fileName();
    if (file.isEmpty()) return;
    watcher_ = std::make_unique<QFileSystemWatcher>();
    // The folder too: QSettings replaces the file by renaming a new one over it, after which
    // a watch on the old file sees nothing more.
    watcher_->addPath(QFileInfo(file).absolutePath());
    if (QFileInfo::exists(file)) watcher_->addPath(file);
    const auto changed = [this, file] {
        if (!watcher_->files().contains(file) && QFileInfo::exists(file)) watcher_->addPath(file);
        reloadFolders();
    };
    connect(watcher_.get(), &QFileSystemWatcher::fileChanged, this, changed);
    connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this, changed);
}

void Preferences::reloadFolders() {
    settings_->sync(); // reads the file again when it changed on disk
    std::vector<std::string> stored = readFolders(settings_->value(foldersKey));
    if (stored == folders_) return;
    folders_ = std::move(stored);
    emit foldersChanged();
    emit foldersAssigned();
}

bool Preferences::flush() {
    settings_->sync();
    if (settings_->status() == QSettings::NoError) {
        writeError_.clear();
        return true;
    }
    fail(settings_->status() == QSettings::AccessError
             ? QStringLiteral("%1 cannot be written").arg(settings_->fileName())
             : QStringLiteral("%1 is not in a form that can be read back")
                   .arg(settings_->fileName()));
    return false;
}

void Preferences::fail(const QString& why) {
    writeError_ = why;
    if (warned_) return;
    warned_ = true;
    qWarning("Tidbin: the settings are kept for this session only: %s", qUtf8Printable(why));
}

template <typename Edit> bool Preferences::editFolders(Edit edit) {
    const QString file = settings_->fileName();
    // The lock lives beside the settings file, whose folder the first write makes. Where no
    // lock can be made (a read-only folder) the write below fails too, and says so.
    if (!file.isEmpty()) QDir().mkpath(QFileInfo(file).absolutePath());
    QLockFile lock(file + QStringLiteral(".folders-lock"));
    const bool locked = !file.isEmpty() && lock.tryLock(lockTimeoutMs);
    // Still held by another process: writing now could drop its folder, so the change
    // stays in memory.
    const bool busy = !locked && lock.error() == QLockFile::LockFailedError;
    // Under the lock the stored list is the latest; without it, the one this object holds.
    std::vector<std::string> folders = folders_;
    if (locked) {
        settings_->sync();
        if (settings_->status() == QSettings::NoError)
            folders = readFolders(settings_->value(foldersKey));
    }
    edit(folders);
    const bool changed = folders != folders_;
    folders_ = std::move(folders);
    bool written = false;
    if (busy) {
        fail(QStringLiteral("%1 is being changed by another process").arg(file));
    } else {
        settings_->setValue(foldersKey, folderList());
        written = flush();
    }
    if (locked) lock.unlock();
    if (changed) emit foldersChanged();
    emit foldersAssigned();
    return written;
}

QStringList Preferences::folderList() const {
    return toStringList(folders_);
}

bool Preferences::addFolders(const std::vector<std::string>& paths) {
    return editFolders([&](std::vector<std::string>& folders) {
        for (const std::string& given : paths) {
            std::string path = standardFolder(given);
            if (std::find(folders.begin(), folders.end(), path) == folders.end())
                folders.push_back(std::move(path));
        }
    });
}

bool Preferences::addFolders(const QStringList& paths) {
    return addFolders(toPaths(paths));
}

bool Preferences::removeFolder(const std::string& path) {
    return editFolders([&](std::vector<std::string>& folders) { std::erase(folders, path); });
}

bool Preferences::removeFolder(const QString& path) {
    return removeFolder(QFile::encodeName(path).toStdString());
}

void Preferences::setSort(SortOrder sort) {
    const bool changed = sort != sort_;
    sort_ = sort;
    settings_->setValue(sortKey, QString::fromUtf8(rawValue(sort)));
    flush();
    if (changed) emit sortChanged();
}

void Preferences::setUseTrash(bool useTrash) {
    const bool changed = useTrash != useTrash_;
    useTrash_ = useTrash;
    settings_->setValue(useTrashKey, useTrash);
    flush();
    if (changed) emit useTrashChanged();
}

} // namespace tidbin

#include "app/store/Preferences.h"

#include <QFile>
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
    , useTrash_(readUseTrash(settings.value(useTrashKey))) {}

Preferences::~Preferences() = default;

QStringList Preferences::folderList() const {
    return toStringList(folders_);
}

void Preferences::addFolders(const std::vector<std::string>& paths) {
    std::vector<std::string> folders = folders_;
    for (const std::string& path : paths)
        if (std::find(folders.begin(), folders.end(), path) == folders.end())
            folders.push_back(path);
    assignFolders(std::move(folders));
}

void Preferences::addFolders(const QStringList& paths) {
    addFolders(toPaths(paths));
}

void Preferences::removeFolder(const std::string& path) {
    std::vector<std::string> folders = folders_;
    std::erase(folders, path);
    assignFolders(std::move(folders));
}

void Preferences::assignFolders(std::vector<std::string> folders) {
    const bool changed = folders != folders_;
    folders_ = std::move(folders);
    settings_->setValue(foldersKey, folderList());
    if (changed) emit foldersChanged();
    emit foldersAssigned();
}

void Preferences::removeFolder(const QString& path) {
    removeFolder(QFile::encodeName(path).toStdString());
}

void Preferences::setSort(SortOrder sort) {
    const bool changed = sort != sort_;
    sort_ = sort;
    settings_->setValue(sortKey, QString::fromUtf8(rawValue(sort)));
    if (changed) emit sortChanged();
}

void Preferences::setUseTrash(bool useTrash) {
    const bool changed = useTrash != useTrash_;
    useTrash_ = useTrash;
    settings_->setValue(useTrashKey, useTrash);
    if (changed) emit useTrashChanged();
}

} // namespace tidbin

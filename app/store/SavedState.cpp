#include "app/store/SavedState.h"

#include "core/Json.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace tidbin::SavedState {

namespace {

constexpr auto appId = "dev.tidbin.Tidbin";

QString qPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

std::string defaultPath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) return {};
    return Paths::join(Paths::join(QFile::encodeName(base).toStdString(), appId), "projects.json");
}

std::optional<std::string> encode(const Saved& saved) {
    try {
        Json projects = Json::array();
        for (const Project& project : saved.projects)
            projects.push_back(project.toJson());
        Json folders = Json::array();
        for (const std::string& folder : saved.folders)
            folders.push_back(folder);
        Json json = Json::object();
        json["projects"] = std::move(projects);
        json["sizes"] = saved.sizes.toJson();
        json["folders"] = std::move(folders);
        return json.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const EncodeError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::optional<Saved> decode(std::string_view bytes) {
    try {
        Json json = Json::parse(bytes);
        Saved saved;
        const Json& projects = requireMember(json, "projects");
        const Json& sizes = requireMember(json, "sizes");
        const Json& folders = requireMember(json, "folders");
        if (!projects.is_array() || !folders.is_array()) return std::nullopt;
        for (const Json& project : projects)
            saved.projects.push_back(Project::fromJson(project));
        saved.sizes = SizeCache::fromJson(sizes);
        for (const Json& folder : folders)
            saved.folders.push_back(stringFromJson(folder, "folders"));
        return saved;
    } catch (const DecodeError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::optional<Saved> read(const std::string& path) {
    if (path.empty()) return std::nullopt;
    QFile file(qPath(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return decode(std::string_view(bytes.constData(), size_t(bytes.size())));
}

bool write(const std::string& path, const Saved& saved) {
    if (path.empty()) return false;
    std::optional<std::string> bytes = encode(saved);
    if (!bytes) return false;
    // A failure to make the folder shows up as a failed open below.
    QDir().mkpath(qPath(Paths::deletingLastComponent(path)));
    QSaveFile file(qPath(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes->data(), qint64(bytes->size())) != qint64(bytes->size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace tidbin::SavedState

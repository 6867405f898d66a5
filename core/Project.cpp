#include "core/Project.h"

#include "core/Paths.h"

#include <functional>

namespace tidbin {

namespace {

void hashCombine(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

std::string Project::projectPath() const {
    return Paths::deletingLastComponent(modulesPath);
}

std::string Project::displayPath(std::string_view home) const {
    return Paths::abbreviate(projectPath(), home);
}

Json Project::toJson() const {
    Json json = Json::object();
    json["modulesPath"] = modulesPath;
    json["name"] = name;
    json["lastUsed"] = numberToJson(lastUsed.sinceReference, "lastUsed");
    if (size) json["size"] = *size;
    return json;
}

Project Project::fromJson(const Json& json) {
    if (!json.is_object()) throw DecodeError("a project is not an object");
    Project project;
    project.modulesPath = stringFromJson(requireMember(json, "modulesPath"), "modulesPath");
    project.name = stringFromJson(requireMember(json, "name"), "name");
    project.lastUsed = dateFromJson(requireMember(json, "lastUsed"), "lastUsed");
    if (auto it = json.find("size"); it != json.end() && !it->is_null())
        project.size = int64FromJson(*it, "size");
    return project;
}

Date dateFromJson(const Json& json, const char* what) {
    return Date{doubleFromJson(json, what)};
}

} // namespace tidbin

size_t std::hash<tidbin::Project>::operator()(const tidbin::Project& project) const noexcept {
    size_t seed = std::hash<std::string>{}(project.modulesPath);
    tidbin::hashCombine(seed, std::hash<std::string>{}(project.name));
    tidbin::hashCombine(seed, std::hash<double>{}(project.lastUsed.sinceReference));
    if (project.size) {
        tidbin::hashCombine(seed, 1);
        tidbin::hashCombine(seed, std::hash<int64_t>{}(*project.size));
    } else {
        tidbin::hashCombine(seed, 0);
    }
    return seed;
}

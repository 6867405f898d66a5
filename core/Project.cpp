/*
 * Derives a found folder's project path, name and display path from its one stored path, and
 * carries the record to and from JSON. Writing leaves out absent values and defaults, and reading
 * starts from a default Project, so what was left out comes back as it was.
 */
#include "core/Project.h"

#include "core/Paths.h"

namespace tidbin {

std::string Project::projectPath() const {
    return Paths::deletingLastComponent(folderPath);
}

std::string Project::folderName() const {
    return Paths::lastComponent(folderPath);
}

std::string Project::displayPath(std::string_view home) const {
    // Shows the project and not the folder found: "/Users/me/app/target" with the home "/Users/me"
    // gives "~/app".
    return Paths::abbreviate(projectPath(), home);
}

Json Project::toJson() const {
    Json json = Json::object();
    json["modulesPath"] = folderPath;
    json["name"] = name;
    json["lastUsed"] = numberToJson(lastUsed.sinceReference, "lastUsed");
    if (size) json["size"] = *size;
    if (identity) {
        json["device"] = identity->device;
        json["inode"] = identity->inode;
    }
    // The defaults omitted here must stay those of the member initialisers, or older saved records
    // would change meaning when read.
    if (kind != "node") json["kind"] = kind;
    if (shared != 0) json["shared"] = shared;
    return json;
}

Project Project::fromJson(const Json& json) {
    if (!json.is_object()) throw DecodeError("a project is not an object");
    Project project;
    project.folderPath = stringFromJson(requireMember(json, "modulesPath"), "modulesPath");
    project.name = stringFromJson(requireMember(json, "name"), "name");
    project.lastUsed = dateFromJson(requireMember(json, "lastUsed"), "lastUsed");
    if (auto it = json.find("size"); it != json.end() && !it->is_null())
        project.size = int64FromJson(*it, "size");
    const auto device = json.find("device");
    const auto inode = json.find("inode");
    // Half an identity counts as none, and the lone value is then not checked for its type.
    if (device != json.end() && !device->is_null() && inode != json.end() && !inode->is_null()) {
        // Checked before get(), which would convert a negative or fractional number instead of
        // refusing it.
        if (!device->is_number_unsigned() || !inode->is_number_unsigned())
            throw DecodeError("\"device\" and \"inode\" are not unsigned integers");
        project.identity = FolderIdentity{device->get<uint64_t>(), inode->get<uint64_t>()};
    }
    // A null is not skipped here as it is for "size": it goes to the string reader.
    if (auto it = json.find("kind"); it != json.end()) project.kind = stringFromJson(*it, "kind");
    if (auto it = json.find("shared"); it != json.end() && !it->is_null())
        project.shared = int64FromJson(*it, "shared");
    return project;
}

Date dateFromJson(const Json& json, const char* what) {
    return Date{doubleFromJson(json, what)};
}

} // namespace tidbin

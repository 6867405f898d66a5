#pragma once

#include "core/Date.h"
#include "core/FolderIdentity.h"
#include "core/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidbin {

// One folder that discovery found (a node_modules, a Rust target, a Python virtual
// environment...), with the project that owns it.
struct Project {
    // Absolute path of the folder, exactly as discovery produced it (the name keeps its
    // history: it is not always a node_modules).
    // The project's identity everywhere (selection, deleting set, size cache keys).
    std::string folderPath;
    // Display name: the project folder's name, "repo › folder" inside a larger repository.
    std::string name;
    // When the project was last worked on.
    Date lastUsed;
    // Bytes that removing the folder frees; absent until measured or taken from the cache.
    std::optional<int64_t> size;
    // The folder the path reached when discovery listed it, so that a removal can refuse a
    // path that now reaches another one. Absent when the folder was gone by then.
    std::optional<FolderIdentity> identity = std::nullopt;
    // The id of the folder's kind (Kinds::all()): "node" for a node_modules.
    std::string kind = "node";
    // Bytes beside `size` that the folder shares with other files (DiskUsage::Usage::shared):
    // freed only when the other users of the data go too. 0 while the size is absent.
    int64_t shared = 0;

    // The folder that holds it.
    std::string projectPath() const;
    // Its own name: "node_modules", "target", ".venv".
    std::string folderName() const;
    // projectPath() abbreviated with `~` for display.
    std::string displayPath(std::string_view home) const;

    // All fields equal; dates compared exactly.
    friend bool operator==(const Project&, const Project&) = default;

    // {"modulesPath","name","lastUsed"[,"size"][,"device","inode"][,"kind"][,"shared"]}, in that
    // order; "size" and the identity only when present, "kind" only when it is not "node",
    // "shared" only when it is not 0. "lastUsed"
    // is seconds since the reference instant. Throws EncodeError when lastUsed is not finite.
    Json toJson() const;
    // Reads the form above in any member order, ignoring unknown members; "size" may be
    // missing or null, and so may "device" and "inode" (the identity is absent unless both
    // are there), "kind" (a missing one is "node") and "shared" (0). Throws DecodeError when a
    // required member is missing or mistyped ("kind" must be a string; "size" and "shared" must
    // name 64-bit integers: 1.5 or "12" fail; "device" and "inode" unsigned integers).
    static Project fromJson(const Json& json);
};

// Reads a date written as seconds since the reference instant. Throws DecodeError unless
// `json` is a number.
Date dateFromJson(const Json& json, const char* what);

} // namespace tidbin

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace tidbin {

// Which folder a path reached: its device and inode numbers. Noted when a folder is listed,
// so that a removal can tell that the path still reaches that same folder.
struct FolderIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;

    static FolderIdentity of(const struct stat& status) {
        return {uint64_t(status.st_dev), uint64_t(status.st_ino)};
    }
    // The identity of the folder at `path` itself (a symbolic link there is not followed);
    // none when there is no folder there.
    static std::optional<FolderIdentity> of(const std::string& path) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
        return of(status);
    }

    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

} // namespace tidbin

#include "core/Cleaner.h"

#include "core/Paths.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tidbin::Cleaner {

namespace {

constexpr std::string_view modulesName = "node_modules";

Failure failed(std::string message) {
    return Failure{Failure::Kind::Failed, std::move(message)};
}

Failure failedWithErrno(int error) {
    return failed(std::error_code(error, std::generic_category()).message());
}

// Opens the folder `name` inside `parent` without following a symbolic link in its place.
int openFolder(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int emptyFolder(int fd);

// Removes `entry` of the open folder `dir`, a folder with everything in it. Returns 0 or
// the errno of the step that failed.
int removeEntry(DIR* dir, const dirent& entry) {
    const int parent = ::dirfd(dir);
    bool isFolder = entry.d_type == DT_DIR;
    if (entry.d_type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(parent, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        isFolder = S_ISDIR(st.st_mode);
    }
    if (!isFolder) return ::unlinkat(parent, entry.d_name, 0) == 0 ? 0 : errno;
    int child = openFolder(parent, entry.d_name);
    if (child < 0) return errno;
    if (int error = emptyFolder(child)) return error;
    return ::unlinkat(parent, entry.d_name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Empties the open folder `fd` (which it takes over) item by item, relative to the open
// folder itself, so no path is ever resolved again and no symbolic link is followed: a link
// is removed as a link. Returns 0 or the errno of the first step that failed; it stops there.
int emptyFolder(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int error = errno;
        ::close(fd);
        return error;
    }
    // Whether entries removed during a listing shift others out of it is up to the file
    // system, so the listing is read again until a pass finds nothing left to remove.
    int error = 0;
    for (bool removedAny = true; removedAny && !error;) {
        removedAny = false;
        ::rewinddir(dir);
        while (!error) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                error = errno;
                break;
            }
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            error = removeEntry(dir, *entry);
            removedAny = true;
        }
    }
    ::closedir(dir);
    return error;
}

// Deletes the folder at `path`, which lstat found to be the folder `checked`.
std::optional<Failure> deleteFolder(const std::string& path, const struct stat& checked) {
    int fd = openFolder(AT_FDCWD, path.c_str());
    if (fd < 0) return failedWithErrno(errno);
    // Something else may have been put in its place since the check.
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_dev != checked.st_dev ||
        opened.st_ino != checked.st_ino) {
        ::close(fd);
        return failed("The folder changed while it was being removed.");
    }
    if (int error = emptyFolder(fd)) return failedWithErrno(error);
    if (::rmdir(path.c_str()) != 0) return failedWithErrno(errno);
    return std::nullopt;
}

// Moves the item at `path` to the user's Trash the freedesktop.org way: the home Trash for
// the home mount, a Trash at the top of other mounts, with a .trashinfo that lets any file
// manager restore it.
std::optional<Failure> trash(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    bool ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok) return std::nullopt;
    Failure failure = failed(error && error->message ? error->message : "The Trash failed.");
    g_clear_error(&error);
    return failure;
}

} // namespace

std::string_view rawValue(Method method) {
    switch (method) {
    case Method::Delete:
        return "delete";
    case Method::Trash:
        return "trash";
    }
    return "delete";
}

std::optional<Method> methodFromRawValue(std::string_view raw) {
    if (raw == "delete") return Method::Delete;
    if (raw == "trash") return Method::Trash;
    return std::nullopt;
}

std::optional<Failure> remove(const std::string& path, Method method) {
    const std::string target = Paths::standardize(path, Paths::home());

    // A relative path would act on whatever the working directory happens to be.
    if (target.empty() || target.front() != '/' || Paths::lastComponent(target) != modulesName)
        return Failure{Failure::Kind::NotNodeModules, {}};
    // Refuses /node_modules itself.
    if (target.size() <= modulesName.size() + 1) return Failure{Failure::Kind::NotNodeModules, {}};

    struct stat st;
    if (::lstat(target.c_str(), &st) != 0) return Failure{Failure::Kind::NotFound, {}};
    if (!S_ISDIR(st.st_mode)) return Failure{Failure::Kind::NotNodeModules, {}};

    return method == Method::Trash ? trash(target) : deleteFolder(target, st);
}

} // namespace tidbin::Cleaner

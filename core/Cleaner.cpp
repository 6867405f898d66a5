#include "core/Cleaner.h"

#include "core/Descriptor.h"
#include "core/GitProof.h"
#include "core/KindProof.h"
#include "core/Kinds.h"
#include "core/Paths.h"
#include "core/Walk.h"

#include <cerrno>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tidbin::Cleaner {

namespace {

constexpr std::string_view modulesName = "node_modules";

// Why a removal did not end with the folder removed by it, before the disk is looked at
// again (see settle).
struct Failure {
    enum class Kind {
        Failed,         // `message` says why
        NotNodeModules, // refused by the path's form or the item's type; nothing touched
        NotOfKind,      // a folder of another kind than the one named: `message` says so
        NotFound,       // nothing at the path (ENOENT), or another removal took it
    };
    Kind kind;
    std::string message;
};

Failure failed(std::string message) {
    return Failure{Failure::Kind::Failed, std::move(message)};
}

std::string systemMessage(int error) {
    return std::error_code(error, std::generic_category()).message();
}

Failure notNodeModules() {
    return Failure{Failure::Kind::NotNodeModules, {}};
}

Failure notFound() {
    return Failure{Failure::Kind::NotFound, {}};
}

std::string mountPointMessage(const std::string& path) {
    return path + " is a mount point";
}

// The components of an absolute path, or none when it is not absolute or holds "." or "..".
std::optional<std::vector<std::string_view>> components(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty()) continue;
        if (Paths::isDotOrDotDot(part)) return std::nullopt;
        parts.push_back(part);
    }
    return parts;
}

// The folder that holds the last of `parts`, opened one component at a time from "/" the way
// discovery reached it (symbolic links above the listed folder are the kernel's to follow).
// A failure when a component cannot be opened.
std::optional<Failure> openParent(const std::vector<std::string_view>& parts, Descriptor& out) {
    Descriptor fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return failed(systemMessage(errno));
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string name(parts[i]);
        Descriptor next(::openat(fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (next.get() < 0) return errno == ENOENT ? notFound() : failed(systemMessage(errno));
        fd = std::move(next);
    }
    out = std::move(fd);
    return std::nullopt;
}

// Whether the folder `name` in `parent`, whose status is `st`, is the root of a mount: on
// another device than its parent, or a bind mount.
bool isMountPoint(int parent, const std::string& name, const struct stat& st) {
    struct statx x;
    if (::statx(parent, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS,
                &x) == 0 &&
        (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
        (x.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return true;
    struct stat parentStatus;
    return ::fstat(parent, &parentStatus) == 0 && parentStatus.st_dev != st.st_dev;
}

// Empties and removes the folder `folder` (open, the folder `name` in `parent`) with one
// post-order walk that stays on its file system.
std::optional<Failure> deleteTree(int parent, const std::string& name, Descriptor folder,
                                  const std::string& path) {
    std::optional<Failure> first;
    const auto fail = [&](std::string message) {
        if (!first) first = failed(std::move(message));
    };
    // ENOENT: another removal took it first, which is no error.
    const auto failWith = [&](int error) {
        if (error != ENOENT) fail(systemMessage(error));
    };

    Walk walk(folder.release(), path, Walk::Mode::Discover,
              {.oneFileSystem = true, .postOrder = true});
    while (const Walk::Entry* entry = walk.next()) {
        if (entry->level == 0) {
            if (entry->afterChildren && entry->error) failWith(entry->error);
            continue;
        }
        const int in = walk.parentDescriptor();
        const std::string name(entry->name);
        switch (entry->kind) {
        case Walk::Kind::MountPoint:
            fail(mountPointMessage(walk.path()));
            break;
        case Walk::Kind::Unknown:
            failWith(entry->error);
            break;
        case Walk::Kind::Other:
            if (::unlinkat(in, name.c_str(), 0) != 0) failWith(errno);
            break;
        case Walk::Kind::Folder:
            if (!entry->afterChildren) break;
            if (entry->error)
                failWith(entry->error);
            else if (in < 0)
                fail("The folder changed while it was being removed.");
            else if (::unlinkat(in, name.c_str(), AT_REMOVEDIR) != 0)
                failWith(errno);
            break;
        }
    }
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) return first;
    const int error = errno;
    if (first) return first;
    // The other removal finished it.
    if (error == ENOENT) return notFound();
    return failed(systemMessage(error));
}

// Moves the item at `path` to the user's Trash the freedesktop.org way: the home Trash for
// the home mount, a Trash at the top of other mounts, with a .trashinfo that lets any file
// manager restore it. GIO takes the path again, so a swap in the instant since the checks
// is not seen.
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

namespace {

Failure notOfKind(const FolderKind& kind) {
    return Failure{Failure::Kind::NotOfKind, "Not a folder of " + std::string(kind.name) + "."};
}

// Whether some match of `kind` takes a folder called `name`.
bool nameFits(const FolderKind& kind, std::string_view name) {
    for (const KindMatch& match : kind.matches) {
        if (match.names.empty()) return true;
        for (std::string_view each : match.names)
            if (each == name) return true;
    }
    return false;
}

// The proof, taken again on the disk just before removing, that the folder `name` in
// `parent` (at `path`) is a folder of `kind`: its rule, no repository inside it at any depth, and
// git's word where it lies in a work tree.
bool isOfKind(const FolderKind& kind, int parent, const std::string& name,
              const std::string& path) {
    const KindProof::Place beside(parent, {});
    const KindProof::Place inside(parent, name);
    bool recognised = false;
    for (const KindMatch& match : kind.matches)
        recognised = recognised || KindProof::recognises(match, name, beside, inside);
    if (!recognised || inside.mayHave(".git")) return false;
    if (!kind.provenByGit) return true;
    if (KindProof::repositoryInside(parent, name)) return false;
    const std::optional<std::string> workTree =
        GitProof::workTreeAbove(Paths::deletingLastComponent(path));
    GitProof git;
    return !workTree || git.allows(*workTree, path);
}

std::optional<Failure> removeFolder(const std::string& path, Method method,
                                    const std::optional<FolderIdentity>& listed,
                                    std::string_view kindId) {
    const FolderKind* kind = Kinds::find(kindId);
    if (!kind) return notNodeModules();
    const bool modules = kind->id == Kinds::node;
    // A relative path would act on whatever the working directory happens to be, and "." or
    // ".." would have to be read one way or another; the path is used as it was listed.
    const auto parts = components(path);
    // At least one folder above it: /node_modules itself is refused.
    if (!parts || parts->size() < 2) return modules ? notNodeModules() : notOfKind(*kind);
    const std::string name(parts->back());
    if (modules ? name != modulesName : !nameFits(*kind, name))
        return modules ? notNodeModules() : notOfKind(*kind);

    Descriptor parent;
    if (auto failure = openParent(*parts, parent)) return failure;
    struct stat st;
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? notFound() : failed(systemMessage(errno));
    if (!S_ISDIR(st.st_mode)) return modules ? notNodeModules() : notOfKind(*kind);
    if (listed && *listed != FolderIdentity::of(st))
        return failed("The folder changed since it was listed.");
    if (isMountPoint(parent.get(), name, st)) return failed(mountPointMessage(path));
    if (!modules && !isOfKind(*kind, parent.get(), name, path)) return notOfKind(*kind);

    if (method == Method::Trash) return trash(path);

    Descriptor folder(
        ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) return errno == ENOENT ? notFound() : failed(systemMessage(errno));
    // Something else may have been put in its place since the check.
    struct stat opened;
    if (::fstat(folder.get(), &opened) != 0 || FolderIdentity::of(opened) != FolderIdentity::of(st))
        return failed("The folder changed while it was being removed.");
    return deleteTree(parent.get(), name, std::move(folder), path);
}

// The outcome of a removal that ended with `failure` (none: this call removed the folder).
Outcome settle(const std::string& path, const std::optional<Failure>& failure) {
    if (!failure) return {};
    if (failure->kind == Failure::Kind::NotNodeModules)
        return {Outcome::Kind::Failed, std::string(notNodeModulesMessage)};
    if (failure->kind == Failure::Kind::NotOfKind) return {Outcome::Kind::Failed, failure->message};
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        // Something is there: the folder itself, or one put in its place since it was found
        // gone.
        if (failure->kind == Failure::Kind::NotFound)
            return {Outcome::Kind::Failed, "The folder changed while it was being removed."};
        return {Outcome::Kind::Failed, failure->message};
    }
    const int error = errno;
    if (error != ENOENT)
        return {Outcome::Kind::Failed,
                failure->message.empty() ? systemMessage(error) : failure->message};
    // Gone without this call, or gone after an error on the way: nothing is left either way.
    if (failure->kind == Failure::Kind::NotFound) return {Outcome::Kind::AlreadyGone, {}};
    return {};
}

} // namespace

Outcome remove(const std::string& path, Method method, const std::optional<FolderIdentity>& listed,
               std::string_view kind) {
    return settle(path, removeFolder(path, method, listed, kind));
}

bool isGone(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

} // namespace tidbin::Cleaner

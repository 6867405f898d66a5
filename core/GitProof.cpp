#include "core/GitProof.h"

#include "core/GitIndex.h"
#include "core/Paths.h"

#include <chrono>
#include <git2.h>
#include <mutex>
#include <sys/stat.h>

namespace tidbin {

struct GitProof::Repository {
    git_repository* repository = nullptr;
    // Its index, once the first folder is ignored, is read by GitIndex into one of the
    // proof's few (again when others took its place), else by libgit2 (an index GitIndex
    // does not understand in full), once.
    bool byLibgit2 = false;
    git_index* index = nullptr;
    // The work tree as libgit2 names it, with its trailing "/".
    std::string workdir;

    ~Repository() {
        if (index) git_index_free(index);
        if (repository) git_repository_free(repository);
    }
};

GitProof::GitProof() = default;

GitProof::~GitProof() = default;

GitProof::Repository* GitProof::open(const std::string& workTree) {
    auto [it, added] = repositories_.try_emplace(workTree);
    if (!added) return it->second.get();
    static std::once_flag started;
    // Never shut down: other proofs may run on other threads at any time. Timed apart, as the
    // one start of the process.
    std::call_once(started, [this] {
        const auto begun = std::chrono::steady_clock::now();
        git_libgit2_init();
        startSeconds_ =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    });
    ++opened_;
    auto repository = std::make_unique<Repository>();
    // Exactly this folder's repository: no search above it, none across file systems.
    if (git_repository_open_ext(&repository->repository, workTree.c_str(),
                                GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0 ||
        git_repository_is_bare(repository->repository) ||
        !git_repository_workdir(repository->repository))
        return nullptr; // it->second stays null: refused for the rest of the scan
    repository->workdir = git_repository_workdir(repository->repository);
    it->second = std::move(repository);
    return it->second.get();
}

bool GitProof::allows(const std::string& workTree, std::string_view folder) {
    const auto started = std::chrono::steady_clock::now();
    const auto done = [&](bool allowed) {
        seconds_ +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return allowed;
    };
    Repository* repository = open(workTree);
    if (!repository) return done(false);
    const std::string& workdir = repository->workdir;
    if (folder.size() <= workdir.size() || !folder.starts_with(workdir)) return done(false);
    const std::string relative(folder.substr(workdir.size()));
    // With its "/", the ignore rules read the path as a folder ("target/" rules match).
    const std::string asFolder = relative + "/";
    int ignored = 0;
    if (git_ignore_path_is_ignored(&ignored, repository->repository, asFolder.c_str()) != 0 ||
        !ignored)
        return done(false);
    // The index is the costly part of a repository: read only once a folder is ignored. An
    // index that cannot be read refuses the folder.
    if (!repository->byLibgit2) {
        if (const GitIndex* index = ownIndex(*repository))
            return done(!index->holdsUnder(relative) && !index->holds(relative));
        repository->byLibgit2 = true;
        git_repository_index(&repository->index, repository->repository);
    }
    if (!repository->index) return done(false);
    size_t at;
    if (git_index_find_prefix(&at, repository->index, asFolder.c_str()) == 0) return done(false);
    // The folder itself in the index: a submodule.
    if (git_index_get_bypath(repository->index, relative.c_str(), 0)) return done(false);
    return done(true);
}

const GitIndex* GitProof::ownIndex(const Repository& repository) {
    Loaded* slot = &loaded_.front();
    for (Loaded& loaded : loaded_) {
        if (loaded.owner == &repository) {
            loaded.lastUse = ++uses_;
            return &loaded.index;
        }
        if (loaded.lastUse < slot->lastUse) slot = &loaded;
    }
    // The least recently used one makes room.
    slot->owner = nullptr;
    if (!slot->index.load(std::string(git_repository_path(repository.repository)) + "index",
                          indexBytes_))
        return nullptr;
    slot->owner = &repository;
    slot->lastUse = ++uses_;
    return &slot->index;
}

std::optional<std::string> GitProof::workTreeAbove(const std::string& folder) {
    std::string current = folder;
    for (;;) {
        struct stat st;
        if (::lstat(Paths::join(current, ".git").c_str(), &st) == 0) return current;
        std::string parent = Paths::deletingLastComponent(current);
        if (parent == current || parent.empty()) return std::nullopt;
        current = std::move(parent);
    }
}

} // namespace tidbin

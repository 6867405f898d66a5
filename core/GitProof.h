#pragma once

#include "core/GitIndex.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tidbin {

// Git's word on a folder inside a work tree: it may go only when git ignores it and tracks
// nothing under it. Repositories are read with libgit2, each at most once per object (one
// object per scan), and a repository that cannot be read refuses every folder in it.
//
// A few indexes are held at a time, those of the repositories last asked about: a walk asks
// about one repository's folders in a row (coming back to the outer one after a repository
// nested in it), and a scan of a thousand repositories does not hold a thousand indexes
// (each a megabyte in a large one). Another repository's index takes the room of the one
// used longest ago, and a repository asked about again later has its index read again.
// Not thread-safe: one object belongs to one thread.
class GitProof {
public:
    GitProof();
    ~GitProof();
    GitProof(const GitProof&) = delete;
    GitProof& operator=(const GitProof&) = delete;

    // Whether the folder at `folder` (an absolute path below `workTree`, the folder that
    // holds the repository's .git) is ignored by the repository's rules, with no file under
    // it, nor the folder itself, in the index. False when the repository, its index or its
    // ignore rules cannot be read, or `folder` is not below `workTree`.
    bool allows(const std::string& workTree, std::string_view folder);

    // How many repositories this object opened, and the seconds it spent in git; of those,
    // the seconds libgit2 took to start, when this object started it (once per process:
    // loading the system's certificates among others).
    size_t repositoriesOpened() const { return opened_; }
    double seconds() const { return seconds_; }
    double startSeconds() const { return startSeconds_; }

    // The nearest folder at or above `folder` that holds a .git entry (a folder, a file or a
    // link), tested up to "/"; absent when there is none.
    static std::optional<std::string> workTreeAbove(const std::string& folder);

private:
    struct Repository;
    Repository* open(const std::string& workTree);

    std::unordered_map<std::string, std::unique_ptr<Repository>> repositories_;
    // The indexes held, each with the repository it belongs to; the bytes of the last one
    // read.
    struct Loaded {
        const Repository* owner = nullptr;
        GitIndex index;
        uint64_t lastUse = 0;
    };
    const GitIndex* ownIndex(const Repository& repository);
    std::array<Loaded, 4> loaded_;
    uint64_t uses_ = 0;
    std::string indexBytes_;
    size_t opened_ = 0;
    double seconds_ = 0;
    double startSeconds_ = 0;
};

} // namespace tidbin

#include "core/GitProof.h"

#include "core/GitFiles.h"
#include "core/GitIndex.h"
#include "core/KindProof.h"
#include "core/Paths.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <git2.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tidbin {

namespace {

double secondsSince(std::chrono::steady_clock::time_point begun) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
}

} // namespace

class GitProof::Answerer {
public:
    Verdict allows(const std::string& workTree, std::string_view folder, bool searchInside) {
        const auto begun = std::chrono::steady_clock::now();
        Verdict verdict = workTree.empty() ? Verdict{true, {}} : answer(workTree, folder);
        if (verdict.allowed && searchInside)
            if (std::optional<std::string> inside =
                    KindProof::repositoryInside(AT_FDCWD, std::string(folder)))
                verdict = {false, std::move(*inside)};
        counts_.busySeconds += secondsSince(begun);
        return verdict;
    }
    const Counts& counts() const { return counts_; }

private:
    struct Repository {
        git_repository* repository = nullptr;
        // Why every folder in it is refused, once it is.
        std::string refused;
        // Its index, once the first folder is ignored, is read by GitIndex into one of the
        // answerer's few (again when others took its place), else by libgit2 (an index
        // GitIndex does not understand in full), once.
        bool byLibgit2 = false;
        git_index* index = nullptr;
        // The work tree as libgit2 names it, with its trailing "/".
        std::string workdir;
        // The ignore files outside the work tree: info/exclude, core.excludesFile.
        std::vector<std::string> outerIgnoreFiles;

        ~Repository() {
            if (index) git_index_free(index);
            if (repository) git_repository_free(repository);
        }
    };
    // The indexes held, each with the repository it belongs to.
    struct Loaded {
        const Repository* owner = nullptr;
        GitIndex index;
        uint64_t lastUse = 0;
    };

    Verdict answer(const std::string& workTree, std::string_view folder);
    Repository& open(const std::string& workTree);
    // Why the repository opened in `repository` cannot answer for its folders, if it cannot.
    static std::string refusal(Repository& repository);
    Verdict byLibgit2(Repository& repository, const std::string& relative);
    const GitIndex* ownIndex(const Repository& repository);

    std::unordered_map<std::string, std::unique_ptr<Repository>> repositories_;
    std::array<Loaded, 4> loaded_;
    uint64_t uses_ = 0;
    // The bytes of the last index read.
    std::string indexBytes_;
    Counts counts_;
};

namespace {

std::string libgit2Message(std::string_view what) {
    const git_error* error = git_error_last();
    std::string message(what);
    if (error && error->message) message.append(": ").append(error->message);
    return message;
}

// What the index says of the folder at `relative`, through `holds(path)`: the folder itself
// (a submodule's gitlink), an entry that holds it (a file or gitlink on the way down: the
// folder lies in a submodule's work tree; a sparse-index folder entry "sub/" standing for
// everything under it), or anything under it.
template <typename Holds>
std::string trackedReason(const std::string& relative, Holds holds, bool holdsUnder) {
    if (holds(relative)) return "git tracks it (a submodule)";
    if (holdsUnder) return "git tracks files in it";
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
        const std::string above = relative.substr(0, slash);
        if (holds(above)) return "it lies in " + above + ", which git tracks (a submodule)";
        if (holds(above + "/"))
            return "git's sparse index holds all of " + above + "/, which holds it";
    }
    return {};
}

} // namespace

GitProof::Answerer::Repository& GitProof::Answerer::open(const std::string& workTree) {
    auto [it, added] = repositories_.try_emplace(workTree);
    if (!added) return *it->second;
    static std::once_flag started;
    // Never shut down: other proofs may run on other threads at any time. Timed apart, as the
    // one start of the process.
    std::call_once(started, [this] {
        const auto begun = std::chrono::steady_clock::now();
        git_libgit2_init();
        counts_.startSeconds = secondsSince(begun);
    });
    ++counts_.opened;
    it->second = std::make_unique<Repository>();
    Repository& repository = *it->second;
    // Nothing libgit2 would block on or read where git does not: looked at first.
    repository.refused = GitFiles::unsafeRepository(workTree);
    if (!repository.refused.empty()) return repository;
    // Exactly this folder's repository: no search above it, none across file systems.
    if (git_repository_open_ext(&repository.repository, workTree.c_str(),
                                GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
        repository.refused = libgit2Message("the repository cannot be read");
        return repository;
    }
    repository.refused = refusal(repository);
    return repository;
}

std::string GitProof::Answerer::refusal(Repository& repository) {
    git_repository* opened = repository.repository;
    if (git_repository_is_bare(opened) || !git_repository_workdir(opened))
        return "the repository has no work tree";
    repository.workdir = git_repository_workdir(opened);
    // The user's own ignore file, read along with the repository's.
    git_config* config = nullptr;
    if (git_repository_config_snapshot(&config, opened) != 0)
        return libgit2Message("the repository's configuration cannot be read");
    git_buf excludes = GIT_BUF_INIT;
    std::string excludesFile;
    if (git_config_get_path(&excludes, config, "core.excludesfile") == 0) {
        excludesFile = excludes.ptr;
    } else {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        excludesFile = Paths::join(
            xdg && *xdg ? std::string(xdg) : Paths::join(Paths::home(), ".config"), "git/ignore");
    }
    git_buf_dispose(&excludes);
    git_config_free(config);
    if (std::string reason = GitFiles::unsafeFile(excludesFile); !reason.empty()) return reason;
    repository.outerIgnoreFiles = {std::string(git_repository_commondir(opened)) + "info/exclude",
                                   excludesFile};
    // Without an index, git takes every file of HEAD for a staged deletion: they are still
    // the user's, and the index cannot say where.
    const std::string indexFile = std::string(git_repository_path(opened)) + "index";
    struct stat st;
    if (::lstat(indexFile.c_str(), &st) != 0 && errno == ENOENT &&
        git_repository_head_unborn(opened) != 1)
        return "its index is missing while HEAD names a commit";
    return {};
}

GitProof::Verdict GitProof::Answerer::answer(const std::string& workTree, std::string_view folder) {
    Repository& repository = open(workTree);
    if (!repository.refused.empty()) return {false, repository.refused};
    const std::string& workdir = repository.workdir;
    if (folder.size() <= workdir.size() || !folder.starts_with(workdir))
        return {false, "it lies outside its repository's work tree"};
    const std::string relative(folder.substr(workdir.size()));
    if (std::string reason = GitFiles::unsafeIgnoreFiles(workdir, relative); !reason.empty())
        return {false, std::move(reason)};
    // With its "/", the ignore rules read the path as a folder ("target/" rules match).
    const std::string asFolder = relative + "/";
    int ignored = 0;
    if (git_ignore_path_is_ignored(&ignored, repository.repository, asFolder.c_str()) != 0)
        return {false, libgit2Message("its ignore rules cannot be read")};
    if (!ignored) return {false, "git does not ignore it"};
    if (std::string reason =
            GitFiles::reincludingRule(workdir, relative, repository.outerIgnoreFiles);
        !reason.empty())
        return {false, std::move(reason)};
    // The index is the costly part of a repository: read only once a folder is ignored. An
    // index that cannot be read refuses the folder.
    if (!repository.byLibgit2) {
        if (const GitIndex* index = ownIndex(repository)) {
            std::string reason = trackedReason(
                relative, [index](const std::string& path) { return index->holds(path); },
                index->holdsUnder(relative));
            return {reason.empty(), std::move(reason)};
        }
        repository.byLibgit2 = true;
        git_repository_index(&repository.index, repository.repository);
    }
    return byLibgit2(repository, relative);
}

GitProof::Verdict GitProof::Answerer::byLibgit2(Repository& repository,
                                                const std::string& relative) {
    git_index* index = repository.index;
    if (!index) return {false, libgit2Message("its index cannot be read")};
    size_t at;
    std::string reason = trackedReason(
        relative,
        [index](const std::string& path) {
            size_t found;
            return git_index_find(&found, index, path.c_str()) == 0;
        },
        git_index_find_prefix(&at, index, (relative + "/").c_str()) == 0);
    return {reason.empty(), std::move(reason)};
}

const GitIndex* GitProof::Answerer::ownIndex(const Repository& repository) {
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

struct GitProof::Ahead {
    struct Question {
        Ticket ticket;
        std::string workTree;
        std::string folder;
        bool searchInside;
    };

    std::mutex mutex;
    std::condition_variable asked;
    std::condition_variable answered;
    std::deque<Question> queue;
    // By ticket: the answer, once worked out.
    std::vector<std::optional<Verdict>> answers;
    // The answerer's counts as of its last answer.
    Counts counts;
    bool stopping = false;
    std::thread thread;

    void run(Answerer& answerer) {
        std::unique_lock lock(mutex);
        for (;;) {
            asked.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping) return;
            Question question = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            Verdict verdict =
                answerer.allows(question.workTree, question.folder, question.searchInside);
            lock.lock();
            counts = answerer.counts();
            answers[question.ticket] = std::move(verdict);
            answered.notify_all();
        }
    }
};

GitProof::GitProof()
    : answerer_(std::make_unique<Answerer>()) {}

GitProof::~GitProof() {
    if (!ahead_) return;
    {
        std::lock_guard lock(ahead_->mutex);
        ahead_->stopping = true;
    }
    ahead_->asked.notify_all();
    ahead_->thread.join();
}

bool GitProof::allows(const std::string& workTree, std::string_view folder, std::string* reason) {
    if (ahead_) return answer(ask(workTree, folder), reason);
    const auto begun = std::chrono::steady_clock::now();
    Verdict verdict = answerer_->allows(workTree, folder, false);
    seconds_ += secondsSince(begun);
    if (reason) *reason = std::move(verdict.reason);
    return verdict.allowed;
}

GitProof::Ticket GitProof::ask(const std::string& workTree, std::string_view folder,
                               bool searchInside) {
    const auto begun = std::chrono::steady_clock::now();
    if (!ahead_ && !withoutThread_) {
        auto ahead = std::make_unique<Ahead>();
        try {
            ahead->thread = std::thread([ahead = ahead.get(), this] { ahead->run(*answerer_); });
            ahead_ = std::move(ahead);
        } catch (const std::system_error&) {
            withoutThread_ = true;
        }
    }
    if (!ahead_) {
        // No thread to spare: every answer is worked out when the question is put.
        const Ticket ticket = inline_.size();
        inline_.push_back(answerer_->allows(workTree, folder, searchInside));
        seconds_ += secondsSince(begun);
        return ticket;
    }
    std::lock_guard lock(ahead_->mutex);
    const Ticket ticket = ahead_->answers.size();
    ahead_->answers.emplace_back();
    ahead_->queue.push_back({ticket, workTree, std::string(folder), searchInside});
    ahead_->asked.notify_one();
    seconds_ += secondsSince(begun);
    return ticket;
}

bool GitProof::answer(Ticket ticket, std::string* reason) {
    if (!ahead_) {
        const Verdict& verdict = inline_.at(ticket);
        if (reason) *reason = verdict.reason;
        return verdict.allowed;
    }
    const auto begun = std::chrono::steady_clock::now();
    std::unique_lock lock(ahead_->mutex);
    ahead_->answered.wait(lock, [&] { return ahead_->answers.at(ticket).has_value(); });
    const Verdict& verdict = *ahead_->answers[ticket];
    if (reason) *reason = verdict.reason;
    const bool allowed = verdict.allowed;
    lock.unlock();
    seconds_ += secondsSince(begun);
    return allowed;
}

GitProof::Counts GitProof::counts() const {
    if (!ahead_) return answerer_->counts();
    std::lock_guard lock(ahead_->mutex);
    return ahead_->counts;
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

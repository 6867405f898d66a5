#include "core/GitProof.h"

#include "core/GitIndex.h"
#include "core/Paths.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
    bool allows(const std::string& workTree, std::string_view folder) {
        const auto begun = std::chrono::steady_clock::now();
        const bool allowed = answer(workTree, folder);
        counts_.busySeconds += secondsSince(begun);
        return allowed;
    }
    const Counts& counts() const { return counts_; }

private:
    struct Repository {
        git_repository* repository = nullptr;
        // Its index, once the first folder is ignored, is read by GitIndex into one of the
        // answerer's few (again when others took its place), else by libgit2 (an index
        // GitIndex does not understand in full), once.
        bool byLibgit2 = false;
        git_index* index = nullptr;
        // The work tree as libgit2 names it, with its trailing "/".
        std::string workdir;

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

    bool answer(const std::string& workTree, std::string_view folder);
    Repository* open(const std::string& workTree);
    const GitIndex* ownIndex(const Repository& repository);

    std::unordered_map<std::string, std::unique_ptr<Repository>> repositories_;
    std::array<Loaded, 4> loaded_;
    uint64_t uses_ = 0;
    // The bytes of the last index read.
    std::string indexBytes_;
    Counts counts_;
};

GitProof::Answerer::Repository* GitProof::Answerer::open(const std::string& workTree) {
    auto [it, added] = repositories_.try_emplace(workTree);
    if (!added) return it->second.get();
    static std::once_flag started;
    // Never shut down: other proofs may run on other threads at any time. Timed apart, as the
    // one start of the process.
    std::call_once(started, [this] {
        const auto begun = std::chrono::steady_clock::now();
        git_libgit2_init();
        counts_.startSeconds = secondsSince(begun);
    });
    ++counts_.opened;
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

bool GitProof::Answerer::answer(const std::string& workTree, std::string_view folder) {
    Repository* repository = open(workTree);
    if (!repository) return false;
    const std::string& workdir = repository->workdir;
    if (folder.size() <= workdir.size() || !folder.starts_with(workdir)) return false;
    const std::string relative(folder.substr(workdir.size()));
    // With its "/", the ignore rules read the path as a folder ("target/" rules match).
    const std::string asFolder = relative + "/";
    int ignored = 0;
    if (git_ignore_path_is_ignored(&ignored, repository->repository, asFolder.c_str()) != 0 ||
        !ignored)
        return false;
    // The index is the costly part of a repository: read only once a folder is ignored. An
    // index that cannot be read refuses the folder.
    if (!repository->byLibgit2) {
        if (const GitIndex* index = ownIndex(*repository))
            return !index->holdsUnder(relative) && !index->holds(relative);
        repository->byLibgit2 = true;
        git_repository_index(&repository->index, repository->repository);
    }
    if (!repository->index) return false;
    size_t at;
    if (git_index_find_prefix(&at, repository->index, asFolder.c_str()) == 0) return false;
    // The folder itself in the index: a submodule.
    if (git_index_get_bypath(repository->index, relative.c_str(), 0)) return false;
    return true;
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
    };

    std::mutex mutex;
    std::condition_variable asked;
    std::condition_variable answered;
    std::deque<Question> queue;
    // By ticket: the answer, once worked out.
    std::vector<std::optional<bool>> answers;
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
            const bool allowed = answerer.allows(question.workTree, question.folder);
            lock.lock();
            counts = answerer.counts();
            answers[question.ticket] = allowed;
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

bool GitProof::allows(const std::string& workTree, std::string_view folder) {
    if (ahead_) return answer(ask(workTree, folder));
    const auto begun = std::chrono::steady_clock::now();
    const bool allowed = answerer_->allows(workTree, folder);
    seconds_ += secondsSince(begun);
    return allowed;
}

GitProof::Ticket GitProof::ask(const std::string& workTree, std::string_view folder) {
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
        inline_.push_back(answerer_->allows(workTree, folder));
        seconds_ += secondsSince(begun);
        return ticket;
    }
    std::lock_guard lock(ahead_->mutex);
    const Ticket ticket = ahead_->answers.size();
    ahead_->answers.emplace_back();
    ahead_->queue.push_back({ticket, workTree, std::string(folder)});
    ahead_->asked.notify_one();
    seconds_ += secondsSince(begun);
    return ticket;
}

bool GitProof::answer(Ticket ticket) {
    if (!ahead_) return ticket < inline_.size() && inline_[ticket];
    const auto begun = std::chrono::steady_clock::now();
    std::unique_lock lock(ahead_->mutex);
    ahead_->answered.wait(lock, [&] { return ahead_->answers.at(ticket).has_value(); });
    const bool allowed = *ahead_->answers[ticket];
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

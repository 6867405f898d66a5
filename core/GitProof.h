#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
//
// Questions can also be put without waiting (ask()): a thread of the proof's own works them
// out in turn while the caller goes on, and answer() waits for one. Once a question was put
// that way, every answer comes from that thread; before, allows() answers on the calling
// thread. The object itself belongs to one thread, as before.
class GitProof {
public:
    GitProof();
    ~GitProof();
    GitProof(const GitProof&) = delete;
    GitProof& operator=(const GitProof&) = delete;

    // Whether the folder at `folder` (an absolute path below `workTree`, the folder that
    // holds the repository's .git) is ignored by the repository's rules, with no file under
    // it, nor the folder itself, in the index, nor an entry of the index that holds it (it lies
    // in a submodule, or under a sparse index's folder entry). False when the repository, its
    // index or its ignore rules cannot be read or may not be (GitFiles: a FIFO, a linked
    // .gitignore...), when a negated ignore rule may take it back (which libgit2 does not
    // always read as git does: GitFiles::reincludingRule), when HEAD names a commit but the
    // index is missing, or when `folder` is not below `workTree`. `reason`, when given, receives
    // why it is refused (empty when it is not), in words for the user.
    bool allows(const std::string& workTree, std::string_view folder,
                std::string* reason = nullptr);

    // The same question, put without waiting for its answer: the proof's thread (started by
    // the first question) works it out meanwhile; answer() waits for it. With `searchInside`,
    // a folder git allows is refused also when it holds a repository anywhere inside
    // (KindProof::repositoryInside, looked for on the proof's thread too); an empty
    // `workTree` (a folder in no work tree) then asks only that.
    using Ticket = size_t;
    Ticket ask(const std::string& workTree, std::string_view folder, bool searchInside = false);
    bool answer(Ticket ticket, std::string* reason = nullptr);

    // How many repositories this object opened, and the seconds its caller spent in it
    // (answering, putting questions, waiting for answers); the seconds libgit2 took to
    // start, when this object started it (once per process: loading the system's
    // certificates among others); and the seconds the proof's own thread spent answering.
    size_t repositoriesOpened() const { return counts().opened; }
    double seconds() const { return seconds_; }
    double startSeconds() const { return counts().startSeconds; }
    double aheadSeconds() const { return ahead_ ? counts().busySeconds : 0; }

    // The nearest folder at or above `folder` that holds a .git entry (a folder, a file or a
    // link), tested up to "/"; absent when there is none.
    static std::optional<std::string> workTreeAbove(const std::string& folder);

private:
    struct Verdict {
        bool allowed = false;
        std::string reason;
    };
    // The repositories, their indexes and the answers worked out from them: used by one
    // thread at a time (the caller's until the first ask(), the proof's own after).
    class Answerer;
    // What answering cost so far, read safely while the proof's thread answers.
    struct Counts {
        size_t opened = 0;
        double startSeconds = 0;
        double busySeconds = 0;
    };
    Counts counts() const;
    std::unique_ptr<Answerer> answerer_;
    double seconds_ = 0;
    // Answers to questions put when no thread could be started.
    bool withoutThread_ = false;
    std::vector<Verdict> inline_;

    // The proof's thread and the questions put to it.
    struct Ahead;
    std::unique_ptr<Ahead> ahead_;
};

} // namespace tidbin

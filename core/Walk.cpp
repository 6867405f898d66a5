#include "core/Walk.h"

#include <fcntl.h>
#include <fts.h>
#include <unistd.h>

namespace tidbin {

struct Walk::State {
    Mode mode;
    std::string root;
    FTS* fts = nullptr;
    FTSENT* current = nullptr;
    Entry entry;
};

Walk::Walk(std::string root, Mode mode)
    : state_(std::make_unique<State>()) {
    state_->mode = mode;
    state_->root = std::move(root);
    // fts reports an unlistable root as a folder first; rule it out before walking.
    int fd = ::open(state_->root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    ::close(fd);
    char* paths[] = {state_->root.data(), nullptr};
    int options = FTS_NOCHDIR | FTS_PHYSICAL | (mode == Mode::Discover ? FTS_NOSTAT : 0);
    state_->fts = ::fts_open(paths, options, nullptr);
}

Walk::~Walk() {
    if (state_->fts) ::fts_close(state_->fts);
}

const Walk::Entry* Walk::next() {
    State& s = *state_;
    if (!s.fts) return nullptr;
    while (FTSENT* e = ::fts_read(s.fts)) {
        if (e->fts_info == FTS_DP || e->fts_info == FTS_DNR) continue;
        if (e->fts_level == 0 && e->fts_info != FTS_D) break;
        s.current = e;
        s.entry.level = e->fts_level;
        s.entry.name = std::string_view(e->fts_name, e->fts_namelen);
        s.entry.status = s.mode == Mode::Measure ? e->fts_statp : nullptr;
        switch (e->fts_info) {
        case FTS_D:
            s.entry.kind = Kind::Folder;
            break;
        case FTS_NS:
        case FTS_ERR:
            s.entry.kind = Kind::Unknown;
            s.entry.status = nullptr;
            break;
        default:
            s.entry.kind = Kind::Other;
        }
        return &s.entry;
    }
    ::fts_close(s.fts);
    s.fts = nullptr;
    return nullptr;
}

void Walk::skip() {
    if (state_->fts && state_->current && state_->current->fts_info == FTS_D)
        ::fts_set(state_->fts, state_->current, FTS_SKIP);
}

std::string Walk::path() const {
    return state_->current ? std::string(state_->current->fts_path, state_->current->fts_pathlen)
                           : std::string();
}

} // namespace tidbin

#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which of a repository's files may be handed to libgit2. libgit2 opens every file it reads
// blocking, and follows symbolic links: a FIFO at .git/index or .gitignore would hold the
// reading thread for good, and a linked .gitignore would be read where git itself refuses to
// read it. These checks look at each file without opening it (lstat or stat), so nothing here
// can block on a FIFO or a device; a file that fails them refuses the repository (or the
// folder) with the reason they give.
//
// Each function returns why the file may not be read, or an empty string when it may: it is
// absent, or a regular file (through links where git follows them). Stateless; any thread.
namespace tidbin::GitFiles {

// The files libgit2 reads to open the repository of `workTree` (the folder holding its
// .git) and to read its index and its HEAD: the .git entry itself (a folder, or a file
// naming one, read here without blocking), commondir, HEAD, index, packed-refs, config and
// config.worktree with every file they include, and the user's and the system's
// configuration (~/.gitconfig, $XDG_CONFIG_HOME/git/config, /etc/gitconfig).
std::string unsafeRepository(const std::string& workTree);

// The ignore files git reads for the folder at `relative` ("/"-separated, below the work
// tree `workdir`, which ends in "/"): the .gitignore of the work tree and of each folder on
// the way down to the folder's parent. Git never follows a link there ("Too many levels of
// symbolic links"), so a linked .gitignore is refused as well.
std::string unsafeIgnoreFiles(const std::string& workdir, std::string_view relative);

// Why git and libgit2 may not agree on whether the folder at `relative` (below `workdir`) is
// ignored: a negated rule ("!vendor/", "!*/") whose last component matches a component of the
// folder's path, in the .gitignore files on its way down or in `outerFiles` (info/exclude,
// core.excludesFile). libgit2 does not always take a folder back as git does (after
// "c/**" it kept "c/vendor" ignored against a later "!vendor/"), so such a rule refuses the
// folder. Empty when there is none. The files were checked first (unsafeIgnoreFiles,
// unsafeFile): they are read without blocking all the same.
std::string reincludingRule(const std::string& workdir, std::string_view relative,
                            const std::vector<std::string>& outerFiles);

// One file outside the work tree that git reads through links (info/exclude,
// core.excludesFile): absent, or a regular file once links are followed.
std::string unsafeFile(const std::string& path);

} // namespace tidbin::GitFiles

#pragma once

#include "app/store/CleanupResult.h"
#include "core/Date.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string_view>

// The texts every front end shows for sizes, ages, folders and the result of a delete run,
// so the panel and the command line always agree.
namespace tidbin::Format {

// A byte count in decimal file style: "Zero KB", "1 byte", "999 bytes", "1 KB", "12 KB",
// "1.5 MB", "123.5 MB", "1.23 GB", "5 GB". KB whole, MB one decimal, GB and above two,
// trailing zeros dropped, in the locale's decimal separator (QLocale() by default).
QString byteCount(int64_t bytes);
// A size that is a lower bound (a folder that could not be read): "at least 8 KB".
QString atLeast(int64_t bytes);

// How long ago `date` was, seen from `now`: "just now" below an hour (and for a date in
// the future), else "1 hour ago", "3 days ago", "2 weeks ago", "1 year ago": the largest
// calendar unit that is at least 1, rounded down, in the user's locale.
QString age(Date date, Date now);
// The same for Qt's dates; empty when either is invalid.
QString age(const QDateTime& date, const QDateTime& now);

// `path` with `~` for the user's home folder (Paths::home()): ~/code, /Volumes/work.
QString abbreviate(const QString& path);
// Each folder abbreviated, joined with ", ": "~/code, /Volumes/work".
QString folderList(const QStringList& folders);

// Where a text depends on the kinds of folder looked for, `onlyNodeKind` says that only
// node_modules is: the text is then the one Tidbin always showed, and otherwise it speaks of
// folders. Counted texts take their plural through QCoreApplication::translate (context
// "Format").

// Progress of a scan: "Looking for node_modules…" (or "Looking for rebuildable folders…")
// while discovery runs, then "Measuring 3 of 12…" while sizes come in.
QString lookingFor(bool onlyNodeKind = true);
QString measuring(int64_t measured, int64_t total);

// The totals: "in 3 node_modules" (or "in 3 folders") after the panel's total size, and the
// whole line the command line prints, "3.3 MB in 3 node_modules". With nothing found the
// line says so without a size: "No node_modules" / "No folders".
QString countText(int64_t count, bool onlyNodeKind = true);
QString totals(int64_t bytes, int64_t count);
QString inFolders(int64_t bytes, int64_t count, bool onlyNodeKind);

// Data that the folders share with other files (reflinked copies, clones, snapshots), set
// apart from their sizes: "4 MB shared" beside a size, and the sentence that explains it,
// "4 MB more is shared with other files: it is freed only when they go too."
QString sharedPart(int64_t bytes);
QString sharedDetail(int64_t bytes);

// Free space on a file system: "61 GB free on /home" (the mount point as given).
QString freeSpace(int64_t freeBytes, const QString& mountPoint);

// Nothing found in the folders `where` (already joined, Format::folderList):
// "No node_modules in ~/code." / "No rebuildable folders in ~/code.".
QString nothingIn(const QString& where, bool onlyNodeKind);

// Why a scan could not walk `root`, one of the folders it was given, as the disk is now:
// "~/empty no longer exists", "~/link is a symbolic link, which Tidbin does not follow (its
// folder: ~/code)", "~/notes.txt is not a folder", "Couldn't read ~/locked: Permission
// denied".
QString unreadableRoot(const std::string& root);

// The question before a removal. `single` names the project when exactly one is chosen:
// "Move cra-app’s node_modules to the Trash?", "Delete cra-app’s node_modules?"; otherwise
// "Move 3 node_modules to the Trash?", "Delete 3 node_modules?".
QString confirmation(int64_t count, bool trash, const QString& single = {});
// The same with the chosen folder's own name (`folderName`, for a single one):
// "Delete api’s target?"; with other kinds on, "Delete 3 folders?", "Move 3 folders to the
// Trash?".
QString confirmTitle(int64_t count, bool trash, const QString& single, const QString& folderName,
                     bool onlyNodeKind);
// What brings the `count` chosen folders back: "cargo build brings it back." (one folder),
// "npm install brings them back.", "npm install and cargo build bring them back.", "npm
// install, cargo build and pip install bring them back." `commands` as
// CleanupStore::selectedCommands gives them (restoreCommand); none reads as npm install.
// A "{it}" in a command reads "it" or "them" likewise.
QString confirmDetail(const QStringList& commands, int64_t count);
// The whole explanation under the question: "This frees 1.2 GB right away. Your code isn’t
// touched; npm install brings them back." or "1.2 GB comes back when you empty the Trash.
// Your code isn’t touched; …".
QString confirmExplanation(int64_t bytes, bool trash, const QStringList& commands, int64_t count);
// The command that brings back a folder called `folderName` of the kind `kind`, as typed in
// its project's folder: the kinds table's, with "{folder}" replaced by the folder's name
// ("cmake -S . -B build"). Empty for an unknown kind.
QString restoreCommand(std::string_view kind, std::string_view folderName);
// A row's own removal action: "Delete node_modules…", "Move target to Trash…".
QString removeAction(const QString& folderName, bool trash);

// The command line's removal texts, counted as the totals are ("3 node_modules", "1 folder",
// "3 folders"):
//   removalQuestion  "Move 3 node_modules to the Trash (1.2 GB)?", "Delete 1 folder (5 KB)?"
//   removalPreview   "Would move 3 node_modules to the Trash (1.2 GB).", "Would delete …"
//   removing         "Removing 2 of 3…", the progress while it runs
//   leftUntouched    "3 node_modules left untouched", after an interruption
//   removalFailure   "Couldn't delete api: Permission denied (~/code/api/node_modules)"
//   nothingToRemove  "Nothing to remove."; nothingRemoved  "Nothing removed." (the answer
//                    was no)
QString removalQuestion(int64_t count, int64_t bytes, bool trash, bool onlyNodeKind);
QString removalPreview(int64_t count, int64_t bytes, bool trash, bool onlyNodeKind);
QString removing(int64_t current, int64_t total);
QString leftUntouched(int64_t count, bool onlyNodeKind);
QString removalFailure(const QString& name, const QString& message, const QString& path);
QString nothingToRemove();
QString nothingRemoved();

// The application's version as the windows and the command line show it: "1.2 (34)".
QString version(const QString& shortVersion, const QString& build);

// The result banner's texts, each empty when it does not apply:
//   headline  "Freed 1.2 GB" (delete) or "Moved 3 node_modules to the Trash" (trash),
//             when at least one folder went ("Moved 3 folders to the Trash" unless the
//             result's onlyNodeKind)
//   detail    "Deleted 3 node_modules." (or "Deleted 3 folders.") or "Empty the Trash to
//             free 1.2 GB.", likewise
//   failures  "Couldn’t delete: a, b", the failed names in order, when any failed
//   reason    the first failure's name, the system's reason and a hint where one helps:
//             "web: Permission denied. Part of it is owned by another user or is read-only."
// A Trash run's failures read "Couldn’t move to the Trash: a, b"; a Delete run that freed
// space only from folders it removed in part still has its "Freed" headline, and its detail
// says so ("Part of 2 folders went; their rows show what is left.").
QString cleanupHeadline(const CleanupResult& result);
QString cleanupDetail(const CleanupResult& result);
QString cleanupFailures(const CleanupResult& result);
QString cleanupReason(const CleanupResult& result);
// What may help after a removal failed with the system's `message`; empty when nothing does.
QString failureHint(const QString& message, Cleaner::Method method);

} // namespace tidbin::Format

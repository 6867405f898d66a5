#pragma once

#include "app/store/CleanupResult.h"
#include "core/Date.h"
#include "core/DiskUsage.h"
#include "core/Json.h"
#include "core/Project.h"

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// What tidbin-cli prints: the same texts the panel shows, laid out for a terminal, and
// the JSON forms scripts read. JSON output is always valid UTF-8: bytes of a path or name
// that are not UTF-8 come out as U+FFFD.
namespace tidbin::cli {

// One line per project (size, age, name, folder), columns aligned. A size still unknown
// (the folder could not be measured) shows as "—"; a shared part follows the size:
// "1.2 MB + 4 MB shared". A folder that is not a node_modules has its own name after the
// project's: "api (target)". With a `width` (terminal columns; 0 for
// none), lines that would be wider have their name and folder cut in the middle to fit.
QStringList projectLines(const std::vector<Project>& projects, Date now, const std::string& home,
                         int width = 0);

// The width of `text` on a terminal, in columns: East Asian wide and fullwidth characters
// take two, combining marks and other zero-width characters none, the rest one.
int columns(const QString& text);
// `text` in at most `width` columns, cut in the middle with "…" when it is wider.
QString fitted(const QString& text, int width);
// The width in columns of the terminal on `fd`, or 0 when `fd` is not a terminal.
int terminalWidth(int fd);

// "1.2 GB in 12 node_modules", or with other kinds on "1.2 GB in 12 folders".
QString totalLine(int64_t bytes, size_t count, bool onlyNodeKind = true);
// The lines under the total: the shared part of `projects` when there is one (Format::
// sharedDetail). Empty when nothing is shared.
QStringList sharedLines(const std::vector<Project>& projects);
// One line per file system: "61 GB free on /home".
QStringList diskLines(const std::vector<DiskUsage::Disk>& disks);

// The result banner's texts, one per line: "Freed 1.2 GB" / "Deleted 3 node_modules.", or
// "Moved 3 node_modules to the Trash" / "Empty the Trash to free 1.2 GB.", then one line
// per failure: "Couldn't delete api: Permission denied (~/code/api/node_modules)".
QStringList resultLines(const CleanupResult& result, const std::string& home);

// "2026-12-01T10:00:00.123Z".
std::string isoDate(Date date);

// {"modulesPath","projectPath","name","lastUsed","size"|null,"kind","shared"|null};
// "modulesPath" is the folder's path whatever its kind; "shared" is null with the size.
Json projectJson(const Project& project);
// {"projects":[...],"totalSize":N,"totalShared":N,"disks":[{"mountPoint","freeBytes",
// "totalBytes"}...]}; the totals saturate rather than overflowing.
Json listJson(const std::vector<Project>& projects, const std::vector<DiskUsage::Disk>& disks = {});
// {"count","bytes","failed":[names],"errors":[{"name","path","message"}],"method"}.
Json resultJson(const CleanupResult& result);

// The compact text of `json`, invalid UTF-8 replaced.
std::string dump(const Json& json);

// --- Printing ----------------------------------------------------------------------------

// `line` and a newline on standard output.
void print(const QString& line);
// dump(json) and a newline on standard output.
void printJson(const Json& json);
// "tidbin-cli: " + `message` and a newline on standard error.
void printError(const QString& message);

// `path` for a person: abbreviated with `~`, printable.
QString shown(const std::string& path, const std::string& home);

// A line of progress ("Measuring 3 of 12…") on standard error when that is a terminal,
// each replacing the last; erased by clear() and at the end of its life.
class Progress {
public:
    explicit Progress(bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void show(const QString& text);
    void clear();

private:
    bool enabled_;
    bool shown_ = false;
};

} // namespace tidbin::cli

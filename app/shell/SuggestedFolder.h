#pragma once

#include <QList>
#include <QUrl>
#include <string>
#include <vector>

// The pure half of folder choosing: where the folder dialog starts, and what becomes of
// the folders chosen in it.
namespace tidbin::FolderChoice {

// The first of "Developer", "Projects", "projects", "Code", "code", "dev", "src", "GitHub",
// "repos", "workspace", "Sites" that is a folder in `home` (a symbolic link to a folder
// counts, a file does not), else `home` itself.
std::string suggestedFolder(const std::string& home);

// The chosen folders, in the dialog's order, as standard absolute paths (no `.` or `..`
// components, no trailing `/`). Non-local URLs are dropped.
std::vector<std::string> standardizedPaths(const QList<QUrl>& chosen, const std::string& home);

} // namespace tidbin::FolderChoice

/*
 * Probes the disk for a starting folder and turns the dialog's URLs into path strings, with no
 * state shared between the two functions.
 */
#include "app/shell/SuggestedFolder.h"

#include "core/Paths.h"

#include <QFile>
#include <array>
#include <sys/stat.h>

namespace tidbin::FolderChoice {

std::string suggestedFolder(const std::string& home) {
    static constexpr std::array names{"Developer", "Projects",  "projects", "Code",
                                      "code",      "dev",       "src",      "GitHub",
                                      "repos",     "workspace", "Sites"};
    for (const char* name : names) {
        std::string candidate = Paths::join(home, name);
        struct stat st {};
        // stat() follows links, so a link to a folder passes; a missing or unreachable candidate
        // just moves the search on to the next name.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return candidate;
    }
    return home;
}

std::vector<std::string> standardizedPaths(const QList<QUrl>& chosen, const std::string& home) {
    std::vector<std::string> paths;
    for (const QUrl& url : chosen) {
        if (!url.isLocalFile()) continue;
        std::string path = QFile::encodeName(url.toLocalFile()).toStdString();
        // An empty or relative path is skipped as well, so the result can be shorter than
        // `chosen`.
        if (path.empty() || path.front() != '/') continue;
        paths.push_back(Paths::standardize(path, home));
    }
    return paths;
}

} // namespace tidbin::FolderChoice

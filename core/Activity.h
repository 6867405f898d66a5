#pragma once

#include "core/Date.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Dating from modification times alone: no file is opened and no tree is walked.
// Stateless and synchronous; safe on any thread. Nothing here reports an error: a failed
// lstat or listing is skipped and the running value stays.
namespace tidbin::Activity {

// The files that package installers leave at the top of an installed node_modules: the node
// kind's stamps (Kinds.h).
const std::vector<std::string_view>& installMarkers();

// The item's own modification time (lstat: a link's own time), seconds since 1970 with
// nanoseconds as fraction; absent when lstat fails.
std::optional<double> modificationTime(const std::string& path);

// The newest modification time among the node_modules folder itself and its install
// markers; 0 when none of them can be dated. The size cache's validity key: it changes
// whenever an install adds or removes top-level entries or rewrites a marker.
double installFingerprint(const std::string& folderPath);

// The fingerprint of a folder of any kind (Kinds::all()): for "node" installFingerprint;
// for the others the newest modification time among the folder itself and its kind's stamp
// files (a "*" component stands for every entry there); 0 when none can be dated. A rebuild
// or reinstall changes it.
double fingerprint(const std::string& path, std::string_view kind);

// A folder of a project that discovery listed: its name in the project folder and its kind.
struct Listed {
    std::string name;
    std::string kind;
};

// The nearest folder at or above `folder` holding a `.git` entry (file or folder, links
// followed), testing at most 12 folders and never above `home` or `/`; absent otherwise.
std::optional<std::string> gitRoot(const std::string& folder, std::string_view home);

// When the project was last worked on: the newest of the project folder, its top-level
// entries (except node_modules and .DS_Store), its node_modules folder and install markers,
// and the repository's .git, .git/index and .git/logs/HEAD; never later than now. The 1970
// epoch when nothing can be dated.
Date lastUsed(const std::string& projectPath, std::string_view home);
// The same, also leaving the project's other listed folders out of its top-level entries and
// folding in each one's fingerprint instead, as node_modules is.
Date lastUsed(const std::string& projectPath, std::string_view home,
              const std::vector<Listed>& listed);

} // namespace tidbin::Activity

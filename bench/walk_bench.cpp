// Runs the core's walks once, for timing against du and find.
//
//   tidbin-walk-bench discover ROOT...        prints every node_modules found, one a line
//   tidbin-walk-bench measure PATH...         prints each folder's reclaimable bytes
//   tidbin-walk-bench measure --from LIST     the same for the NUL-separated paths in LIST
//
// One thread, like du and find; the home folder is $HOME.

#include "core/DiskUsage.h"
#include "core/ProjectFinder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: tidbin-walk-bench discover ROOT...\n"
                         "       tidbin-walk-bench measure PATH... | --from LIST\n");
    return 2;
}

std::vector<std::string> readList(const char* file) {
    std::ifstream in(file, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> paths;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        if (end > start) paths.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    std::vector<std::string> paths(argv + 2, argv + argc);
    auto never = [] { return false; };

    if (command == "discover") {
        const char* home = std::getenv("HOME");
        for (const std::string& path :
             tidbin::ProjectFinder::modulesFolders(paths, home ? home : "/", never))
            std::printf("%s\n", path.c_str());
        return 0;
    }
    if (command == "measure") {
        if (paths[0] == "--from") {
            if (paths.size() != 2) return usage();
            paths = readList(paths[1].c_str());
        }
        for (const std::string& path : paths) {
            if (auto bytes = tidbin::DiskUsage::reclaimable(path, never))
                std::printf("%lld\t%s\n", static_cast<long long>(*bytes), path.c_str());
            else
                std::printf("-\t%s\n", path.c_str());
        }
        return 0;
    }
    return usage();
}

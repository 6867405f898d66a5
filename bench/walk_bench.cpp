// Runs the core's walks once, for timing against du and find.
//
//   tidbin-walk-bench discover [--kinds K,K|all] [--stats] ROOT...
//                                             prints every folder found, one a line:
//                                             node_modules alone by default, or the folders
//                                             of the given kinds; --stats adds to standard
//                                             error the repositories the git proof opened,
//                                             the seconds the walk spent on it, libgit2's
//                                             start, the seconds the proof's own thread
//                                             worked beside the walk, and the whole
//                                             discovery's;
//                                             --measure also measures every folder found,
//                                             one after another, as a scan does, and adds
//                                             the whole scan's seconds
//   tidbin-walk-bench measure PATH...         prints each folder's reclaimable bytes
//   tidbin-walk-bench measure --from LIST     the same for the NUL-separated paths in LIST
//   tidbin-walk-bench measure --helpers N PATH...
//                                             the same, each folder on N more threads
//   tidbin-walk-bench bare --threads N PATH   the least a walk can do: getdents64 and fstatat
//                                             alone, PATH's subfolders shared out among N
//                                             threads; prints the allocated bytes (no hard
//                                             link or mount handling)
//
// One thread, like du and find, unless told; the home folder is $HOME.

#include "core/DiskUsage.h"
#include "core/ProjectFinder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: tidbin-walk-bench discover [--kinds K,K|all] [--stats] ROOT...\n"
                         "       tidbin-walk-bench measure [--helpers N] PATH... | --from LIST\n"
                         "       tidbin-walk-bench bare --threads N PATH\n");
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

// Calls `each(name, status)` for every entry of the open folder `fd` but "." and "..", by
// getdents64 and fstatat.
template <typename Each> void forEachEntry(int fd, Each each) {
    alignas(8) char buffer[32 * 1024];
    for (long n; (n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0;) {
        for (long at = 0; at < n;) {
            auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += d->d_reclen;
            if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
            struct stat st;
            if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) each(d->d_name, st);
        }
    }
}

// The allocated bytes below the open folder `fd` (closed here).
long long bareTree(int fd) {
    long long total = 0;
    forEachEntry(fd, [&](const char* name, const struct stat& st) {
        total += static_cast<long long>(st.st_blocks) * 512;
        if (!S_ISDIR(st.st_mode)) return;
        const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (child >= 0) total += bareTree(child);
    });
    ::close(fd);
    return total;
}

// bareTree over `root`, its subfolders shared out among `threads` threads.
long long bareWalk(const std::string& root, int threads) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::vector<std::string> names;
    long long total = 0;
    forEachEntry(fd, [&](const char* name, const struct stat& st) {
        total += static_cast<long long>(st.st_blocks) * 512;
        if (S_ISDIR(st.st_mode)) names.emplace_back(name);
    });
    std::atomic<size_t> next = 0;
    std::atomic<long long> sum = total;
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&] {
            long long mine = 0;
            for (size_t at; (at = next++) < names.size();) {
                const int child =
                    ::openat(fd, names[at].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (child >= 0) mine += bareTree(child);
            }
            sum += mine;
        });
    for (std::thread& worker : workers)
        worker.join();
    ::close(fd);
    return sum;
}

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    std::vector<std::string> paths(argv + 2, argv + argc);
    auto never = [] { return false; };

    if (command == "discover") {
        tidbin::Kinds::Set kinds = tidbin::Kinds::Set::onlyNode();
        bool stats = false;
        bool measure = false;
        while (!paths.empty() && paths[0].starts_with("--")) {
            if (paths[0] == "--stats") {
                stats = true;
                paths.erase(paths.begin());
            } else if (paths[0] == "--measure") {
                measure = true;
                paths.erase(paths.begin());
            } else if (paths[0] == "--kinds" && paths.size() >= 2) {
                std::vector<std::string> ids;
                for (size_t start = 0; start <= paths[1].size();) {
                    size_t comma = paths[1].find(',', start);
                    if (comma == std::string::npos) comma = paths[1].size();
                    ids.push_back(paths[1].substr(start, comma - start));
                    start = comma + 1;
                }
                kinds = ids == std::vector<std::string>{"all"} ? tidbin::Kinds::Set::everything()
                                                               : tidbin::Kinds::Set::of(ids);
                paths.erase(paths.begin(), paths.begin() + 2);
            } else {
                return usage();
            }
        }
        if (paths.empty()) return usage();
        const char* home = std::getenv("HOME");
        tidbin::ProjectFinder::Stats cost;
        const auto started = std::chrono::steady_clock::now();
        const auto found =
            tidbin::ProjectFinder::folders(paths, home ? home : "/", kinds, never, &cost);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        for (const auto& item : found)
            std::printf("%s\n", item.path.c_str());
        double scan = seconds;
        if (measure) {
            for (const auto& item : found)
                (void)tidbin::DiskUsage::reclaimable(item.path, never);
            scan =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        }
        if (stats)
            std::fprintf(stderr,
                         "found %zu, repositories opened %zu, git %.6f s, discovery %.6f s, "
                         "scan %.6f s, libgit2 start %.6f s, git beside the walk %.6f s\n",
                         found.size(), cost.repositoriesOpened, cost.gitSeconds, seconds, scan,
                         cost.gitStartSeconds, cost.gitAheadSeconds);
        return 0;
    }
    if (command == "bare") {
        if (paths.size() != 3 || paths[0] != "--threads") return usage();
        std::printf("%lld\t%s\n",
                    static_cast<long long>(bareWalk(paths[2], std::atoi(paths[1].c_str()))),
                    paths[2].c_str());
        return 0;
    }
    if (command == "measure") {
        int helpers = 0;
        if (paths.size() >= 3 && paths[0] == "--helpers") {
            helpers = std::atoi(paths[1].c_str());
            paths.erase(paths.begin(), paths.begin() + 2);
        }
        if (helpers > 0) {
            for (const std::string& path : paths) {
                std::vector<std::thread> threads;
                const tidbin::DiskUsage::Helpers lent{[&](std::function<void()> work) {
                                                          threads.emplace_back(std::move(work));
                                                          return true;
                                                      },
                                                      helpers};
                const auto usage = tidbin::DiskUsage::measure(path, never, lent);
                for (std::thread& thread : threads)
                    thread.join();
                std::printf("%lld\t%s\n", usage ? static_cast<long long>(usage->size) : -1LL,
                            path.c_str());
            }
            return 0;
        }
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

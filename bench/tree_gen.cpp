// Generates a synthetic tree of JavaScript projects for the walk benchmarks.
//
//   tidbin-tree-gen [options] DIR
//     --projects N     projects to make (200)
//     --files N        files in each node_modules, nested packages included (1500)
//     --links SHARE    share of node_modules files that are hard links into a shared store
//                      DIR/.store, as a package manager's content store makes them (0.3)
//     --depth N        grouping folders above each project (3)
//     --sources N      source files in each project, outside node_modules (200)
//     --seed N         seed of the pseudo-random shape (1)
//
// Each project holds sources in nested folders, a .git folder, a node_modules of packages
// (some with a node_modules of their own), and now and then folders that discovery prunes:
// .cache, Tool.app, Design.xcodeproj. About a quarter of the files hold a few hundred
// bytes; the rest are empty. The same seed and options give the same tree.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

struct Options {
    long projects = 200;
    long files = 1500;
    double links = 0.3;
    long depth = 3;
    long sources = 200;
    unsigned long seed = 1;
    std::string dir;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "tidbin-tree-gen: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

class Generator {
public:
    explicit Generator(const Options& options)
        : o_(options)
        , random_(options.seed) {}

    void run() {
        makeFolder(o_.dir);
        makeFolder(o_.dir + "/.store");
        for (long p = 0; p < o_.projects; ++p)
            project(p);
    }

private:
    void makeFolder(const std::string& path) {
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir " + path);
    }
    void makeFolders(const std::string& path) {
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            makeFolder(path.substr(0, slash));
        makeFolder(path);
    }
    bool chance(double share) { return std::uniform_real_distribution<>(0, 1)(random_) < share; }
    long pick(long below) { return std::uniform_int_distribution<long>(0, below - 1)(random_); }

    void file(const std::string& path) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) fail("create " + path);
        if (chance(0.25)) {
            std::string text(size_t(50 + pick(700)), 'x');
            if (::write(fd, text.data(), text.size()) != ssize_t(text.size()))
                fail("write " + path);
        }
        ::close(fd);
    }
    // A file of a package: a hard link into the store for a share of them, keyed by the
    // package and the file so that projects share store files as real installs do.
    void packageFile(const std::string& path, const std::string& storeKey) {
        if (!chance(o_.links)) {
            file(path);
            return;
        }
        std::string stored =
            o_.dir + "/.store/" + std::to_string(std::hash<std::string>()(storeKey));
        if (stored_.insert(stored).second) file(stored);
        if (::link(stored.c_str(), path.c_str()) != 0) fail("link " + path);
    }

    void project(long index) {
        std::string path = o_.dir;
        for (long level = 0; level < o_.depth; ++level)
            path += "/area" + std::to_string(pick(4));
        path += "/project-" + std::to_string(index);
        makeFolders(path);
        file(path + "/package.json");
        file(path + "/README.md");
        sources(path, o_.sources);
        folderOfFiles(path + "/.git", 20);
        if (chance(0.2)) folderOfFiles(path + "/.cache", 30);
        if (chance(0.1)) folderOfFiles(path + "/Tool.app", 20);
        if (chance(0.1)) folderOfFiles(path + "/Design.xcodeproj", 10);
        modules(path + "/node_modules", o_.files, 0);
    }

    // `count` files spread over nested source folders.
    void sources(const std::string& project, long count) {
        std::string folder = project + "/src";
        makeFolder(folder);
        for (long i = 0; i < count; ++i) {
            if (i > 0 && i % 12 == 0) {
                folder = project + "/src/module" + std::to_string(i / 12);
                makeFolder(folder);
                if (chance(0.5)) {
                    folder += "/parts";
                    makeFolder(folder);
                }
            }
            file(folder + "/file" + std::to_string(i) + ".ts");
        }
    }

    void folderOfFiles(const std::string& folder, long count) {
        makeFolder(folder);
        std::string sub = folder + "/objects";
        makeFolder(sub);
        for (long i = 0; i < count; ++i)
            file((i % 2 ? sub : folder) + "/item" + std::to_string(i));
    }

    // A node_modules of about `count` files in packages of 4 to 20 files.
    void modules(const std::string& folder, long count, int nesting) {
        makeFolder(folder);
        long made = 0;
        while (made < count) {
            long package = pick(5000);
            std::string name = "pkg" + std::to_string(package);
            std::string path = folder + "/";
            if (package % 7 == 0) {
                path += "@scope" + std::to_string(package % 5);
                makeFolder(path);
                path += "/";
            }
            path += name;
            if (::mkdir(path.c_str(), 0755) != 0) {
                if (errno == EEXIST) continue;
                fail("mkdir " + path);
            }
            long files = std::min(count - made, 4 + pick(17));
            makeFolder(path + "/lib");
            for (long i = 0; i < files; ++i) {
                std::string file = i < 3 ? path + "/f" + std::to_string(i) + ".js"
                                         : path + "/lib/m" + std::to_string(i) + ".js";
                packageFile(file, name + "/" + std::to_string(i));
            }
            made += files;
            if (nesting == 0 && made < count && chance(0.1)) {
                long nested = std::min(count - made, 10 + pick(30));
                modules(path + "/node_modules", nested, nesting + 1);
                made += nested;
            }
        }
    }

    const Options& o_;
    std::mt19937_64 random_;
    std::unordered_set<std::string> stored_;
};

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tidbin-tree-gen: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--projects")
            o.projects = std::atol(value());
        else if (arg == "--files")
            o.files = std::atol(value());
        else if (arg == "--links")
            o.links = std::atof(value());
        else if (arg == "--depth")
            o.depth = std::atol(value());
        else if (arg == "--sources")
            o.sources = std::atol(value());
        else if (arg == "--seed")
            o.seed = std::strtoul(value(), nullptr, 10);
        else if (!arg.empty() && arg[0] != '-' && o.dir.empty())
            o.dir = arg;
        else {
            std::fprintf(stderr,
                         "usage: tidbin-tree-gen [--projects N] [--files N] [--links SHARE] "
                         "[--depth N] [--sources N] [--seed N] DIR\n");
            return 2;
        }
    }
    if (o.dir.empty()) {
        std::fprintf(stderr, "tidbin-tree-gen: no folder given\n");
        return 2;
    }
    Generator(o).run();
    return 0;
}

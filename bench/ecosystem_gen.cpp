// Generates a synthetic tree of git repositories holding projects of many ecosystems, for
// the discovery benchmarks with every kind of folder on.
//
//   tidbin-ecosystem-gen [options] DIR
//     --repositories N  git repositories to make (100)
//     --projects N      projects in each repository (6)
//     --sources N       source files in each project (80)
//     --outputs N       files in each build output, cache or environment (200)
//     --seed N          seed of the pseudo-random shape (1)
//
// Each repository ignores its build outputs in a .gitignore and commits its sources (git must
// be on the PATH). Its projects cycle through Rust (target), Python (.venv), Maven (target),
// Gradle (build, .gradle), .NET (bin, obj), CMake (a build folder of any name) and web
// projects (node_modules, .next), and every repository holds traps that must not be listed:
// a target with one file git tracks, a committed build folder beside nothing, a vendor
// without composer.lock, a bin without obj, a .venv without pyvenv.cfg.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The defaults make 100 x 6 = 600 projects, besides the traps. An empty `dir` means that none was
// given yet.
struct Options {
    long repositories = 100;
    long projects = 6;
    long sources = 80;
    long outputs = 200;
    unsigned long seed = 1;
    std::string dir;
};

// Ends the whole run at the first error and leaves what was already written in place.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "tidbin-ecosystem-gen: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// Makes one shell word of `text`. Nothing is special between single quotes but the quote itself,
// which has to close the word, add an escaped quote and open it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Writes the whole tree from one random engine, so the order of the calls is part of the result:
// one more draw anywhere shifts the shape of all that follows. The same options and seed repeat
// the same tree with the same standard library, whose distributions are not fixed by the C++
// standard.
class Generator {
public:
    explicit Generator(const Options& options)
        : o_(options)
        , random_(options.seed) {}

    // Spreads the repositories over up to ten groups by the last digit of their number: repo23
    // lands in group3.
    void run() {
        folders(o_.dir);
        for (long r = 0; r < o_.repositories; ++r)
            repository(o_.dir + "/group" + std::to_string(r % 10) + "/repo" + std::to_string(r));
    }

private:
    void folder(const std::string& path) {
        // An existing folder is fine, because many paths share their parents.
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir " + path);
    }
    // Makes `path` and its missing parents, outermost first. The search starts at 1 to step over
    // the leading slash, which would otherwise ask for a folder with an empty name.
    void folders(const std::string& path) {
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            folder(path.substr(0, slash));
        folder(path);
    }
    // A number from 0 to below - 1; `below` must be at least 1.
    long pick(long below) { return std::uniform_int_distribution<long>(0, below - 1)(random_); }

    // Writes `text`, or, when there is none, leaves about three files in four empty and fills the
    // others with 50 to 749 bytes. The parent folder must exist. Only a call without text draws
    // from the random engine.
    void file(const std::string& path, const std::string& text = {}) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) fail("create " + path);
        std::string body =
            text.empty() && pick(4) == 0 ? std::string(size_t(50 + pick(700)), 'x') : text;
        if (!body.empty() && ::write(fd, body.data(), body.size()) != ssize_t(body.size()))
            fail("write " + path);
        ::close(fd);
    }
    // `count` files spread over nested folders below `base`, named after `stem`.
    void tree(const std::string& base, const std::string& stem, long count) {
        folders(base);
        // Starts with `base`, so there is a folder to pick from the first round on.
        std::vector<std::string> places{base};
        for (long i = 0; i < count; ++i) {
            // Every twelfth file first opens a new folder inside a random earlier one, so the
            // depth varies. 200 files make 17 folders, numbered 0 to 16; a count of 0 leaves just
            // `base`.
            if (i % 12 == 0) {
                std::string place = places[size_t(pick(long(places.size())))] + "/" + stem + "s" +
                                    std::to_string(i / 12);
                folder(place);
                places.push_back(place);
            }
            // The running number keeps names unique within the tree, so no file overwrites another
            // wherever it lands.
            file(places[size_t(pick(long(places.size())))] + "/" + stem + std::to_string(i));
        }
    }

    void rust(const std::string& p) {
        file(p + "/Cargo.toml", "[package]\nname = \"app\"\n");
        tree(p + "/src", "mod", o_.sources);
        tree(p + "/target/debug/deps", "lib", o_.outputs);
        // Written after the tree above, which creates target on the way; file() makes no folders.
        file(p + "/target/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
        file(p + "/target/.rustc_info.json", "{}");
    }
    void python(const std::string& p) {
        file(p + "/pyproject.toml", "[project]\n");
        tree(p + "/app", "module", o_.sources);
        tree(p + "/.venv/lib/python3.11/site-packages", "package", o_.outputs);
        // The file that marks a virtual environment; the trap in py/.venv goes without it.
        file(p + "/.venv/pyvenv.cfg", "home = /usr/bin\n");
    }
    void maven(const std::string& p) {
        file(p + "/pom.xml", "<project/>");
        tree(p + "/src/main/java", "Class", o_.sources);
        tree(p + "/target/classes", "Class", o_.outputs);
    }
    void gradle(const std::string& p) {
        file(p + "/build.gradle.kts", "plugins {}\n");
        tree(p + "/src/main/kotlin", "Source", o_.sources);
        tree(p + "/build/classes", "Class", o_.outputs);
        // A quarter on top of the full count in build: 200 outputs give 250 files in all.
        tree(p + "/.gradle/8.5", "hash", o_.outputs / 4);
    }
    void dotnet(const std::string& p) {
        file(p + "/App.csproj", "<Project/>");
        tree(p + "/Services", "Service", o_.sources);
        // The count is split between bin and obj, 100 each by default. A count of 1 rounds down to
        // 0 and still makes both folders.
        tree(p + "/bin/Debug/net8.0", "Assembly", o_.outputs / 2);
        tree(p + "/obj/Debug", "Object", o_.outputs / 2);
    }
    void cmake(const std::string& p) {
        file(p + "/CMakeLists.txt", "project(app)\n");
        tree(p + "/src", "unit", o_.sources);
        tree(p + "/build-release/CMakeFiles", "object", o_.outputs);
        // CMake records the source folder here, which ties the build folder to this project
        // whatever its name.
        file(p + "/build-release/CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=" + p + "\n");
    }
    void web(const std::string& p) {
        file(p + "/package.json", "{}");
        tree(p + "/src/components", "Component", o_.sources);
        tree(p + "/node_modules/pkg", "index", o_.outputs);
        tree(p + "/.next/cache", "chunk", o_.outputs / 2);
    }

    // Fills one repository and commits it. The git commands come last, because they take in only
    // what is already on the disk.
    void repository(const std::string& r) {
        folders(r);
        // The last matching pattern wins, so !docs/build/ has to follow build/. It brings back
        // that one folder for the commit, while the build folders of the Gradle projects stay
        // ignored.
        file(r + "/.gitignore", "target/\n.venv/\nbuild/\n!docs/build/\n.gradle/\nbin/\nobj/\n"
                                "build-release/\nnode_modules/\n.next/\n");
        file(r + "/README.md", "# repository\n");
        for (long i = 0; i < o_.projects; ++i) {
            const std::string p = r + "/project" + std::to_string(i);
            folders(p);
            // Drawn anew for each project, so a repository may hold one kind twice and another not
            // at all.
            switch ((i + pick(7)) % 7) {
            case 0:
                rust(p);
                break;
            case 1:
                python(p);
                break;
            case 2:
                maven(p);
                break;
            case 3:
                gradle(p);
                break;
            case 4:
                dotnet(p);
                break;
            case 5:
                cmake(p);
                break;
            default:
                web(p);
                break;
            }
        }
        // Traps: folders a name alone would take.
        for (const char* place : {"/traps", "/docs", "/php", "/tool", "/py"})
            folder(r + place);
        file(r + "/traps/Cargo.toml", "[package]\n");
        // These files stay ignored through target/; only tracked.txt gets into the commit, by the
        // forced add below.
        tree(r + "/traps/target", "kept", 20);
        file(r + "/traps/target/.rustc_info.json", "{}");
        file(r + "/traps/target/tracked.txt", "kept on purpose\n");
        tree(r + "/docs/build", "page", 30);
        file(r + "/php/composer.json", "{}");
        // No ignore pattern names vendor, so this folder is committed.
        tree(r + "/php/vendor", "lib", 30);
        file(r + "/tool/Tool.csproj", "<Project/>");
        // Ignored like a real build output, but with no obj beside it.
        tree(r + "/tool/bin", "script", 10);
        file(r + "/py/requirements.txt", "requests\n");
        tree(r + "/py/.venv/bin", "python", 5);

        // The identity is passed along because git refuses to commit without one, and a benchmark
        // machine may have none set.
        const std::string git = "git -C " + quoted(r) + " -c user.name=bench -c user.email=b@b ";
        // The && chain stops at the first command that fails. tracked.txt needs add -f, since add
        // -A passes over the ignored target.
        if (std::system((git + "init -q && " + git + "add -A && " + git + "add -f " +
                         "traps/target/tracked.txt && " + git + "commit -qm init")
                            .c_str()) != 0)
            fail("git in " + r);
    }

    // A reference, so the options must outlive the generator.
    const Options& o_;
    std::mt19937_64 random_;
};

bool number(const char* text, long& out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so an older error would look
    // like a bad number.
    errno = 0;
    out = std::strtol(text, &end, 10);
    // The end check refuses "12x", and the last one refuses "-1"; "0" is accepted.
    return errno == 0 && end && *end == '\0' && out >= 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long value = 0;
        const bool hasValue = i + 1 < argc;
        // The ++i runs only once the name has matched and a value follows. If the value is
        // refused, `arg` still holds the option's name, so no later branch takes it and the usage
        // text ends the run. An unknown option or a second DIR ends there too.
        if (arg == "--repositories" && hasValue && number(argv[++i], value))
            options.repositories = value;
        else if (arg == "--projects" && hasValue && number(argv[++i], value))
            options.projects = value;
        else if (arg == "--sources" && hasValue && number(argv[++i], value))
            options.sources = value;
        else if (arg == "--outputs" && hasValue && number(argv[++i], value))
            options.outputs = value;
        else if (arg == "--seed" && hasValue && number(argv[++i], value))
            options.seed = static_cast<unsigned long>(value);
        else if (!arg.starts_with("--") && options.dir.empty())
            options.dir = arg;
        else {
            std::fprintf(stderr, "usage: tidbin-ecosystem-gen [--repositories N] [--projects N] "
                                 "[--sources N] [--outputs N] [--seed N] DIR\n");
            return 2;
        }
    }
    // folders() skips the first character as the leading slash, so a relative path would not do.
    // The empty check comes first because front() needs a character.
    if (options.dir.empty() || options.dir.front() != '/') {
        std::fprintf(stderr, "tidbin-ecosystem-gen: give an absolute DIR\n");
        return 2;
    }
    Generator(options).run();
    return 0;
}

// Generates one project whose node_modules is a single huge folder, as a monorepo's hoisted
// install makes it, for the benchmark of measuring one folder on every core.
//
//   tidbin-big-folder-gen [--packages N] [--files N] DIR
//     --packages N   packages in DIR/app/node_modules (300)
//     --files N      files in each package, in folders of 100 (1000)
//
// A quarter of the files hold 300 bytes; the rest are empty. Every tenth package has a
// hard-linked copy of its first file in the next package, so hard links cross packages.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void fail(const std::string& what) {
    std::perror(what.c_str());
    std::exit(1);
}

void folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir " + path);
}

void file(const std::string& path, size_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail("open " + path);
    static const std::string data(300, 'x');
    if (bytes > 0 && ::write(fd, data.data(), bytes) != ssize_t(bytes)) fail("write " + path);
    ::close(fd);
}

} // namespace

int main(int argc, char** argv) {
    long packages = 300, files = 1000;
    int at = 1;
    for (; at + 1 < argc && std::strncmp(argv[at], "--", 2) == 0; at += 2) {
        if (std::strcmp(argv[at], "--packages") == 0)
            packages = std::atol(argv[at + 1]);
        else if (std::strcmp(argv[at], "--files") == 0)
            files = std::atol(argv[at + 1]);
        else
            break;
    }
    if (at + 1 != argc || packages < 1 || files < 1) {
        std::fprintf(stderr, "usage: tidbin-big-folder-gen [--packages N] [--files N] DIR\n");
        return 2;
    }
    const std::string root = argv[at];
    folder(root);
    folder(root + "/app");
    file(root + "/app/package.json", 20);
    const std::string modules = root + "/app/node_modules";
    folder(modules);
    for (long p = 0; p < packages; ++p) {
        const std::string package = modules + "/pkg" + std::to_string(p);
        folder(package);
        file(package + "/package.json", 100);
        for (long f = 0; f + 1 < files; ++f) {
            const std::string sub = package + "/lib" + std::to_string(f / 100);
            if (f % 100 == 0) folder(sub);
            file(sub + "/f" + std::to_string(f) + ".js", f % 4 == 0 ? 300 : 0);
        }
        if (p % 10 == 0 && p + 1 < packages) {
            const std::string next = modules + "/pkg" + std::to_string(p + 1);
            folder(next);
            if (::link((package + "/package.json").c_str(), (next + "/linked.json").c_str()) != 0)
                fail("link");
        }
    }
    return 0;
}

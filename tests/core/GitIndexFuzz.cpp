// Mutation fuzzing of the index reader against libgit2 and git. Indexes that git writes (every
// version, extended flags, conflicts, a gitlink, a sparse index, the untracked cache, a split
// index, no checksum) are changed at random, most given their checksum again so the change
// reaches the entries, and each is handed to GitIndex, to libgit2 and, where they disagree or
// now and then, to git itself. The reader must never crash (run under AddressSanitizer), and
// whatever it accepts must be what libgit2 reads, or else what git reads: never an index git
// calls corrupt, never other paths.
//
//   tidbin-git-index-fuzz [--seconds N] [--mutants N] [--seed N] [--git-every N] [--keep DIR]
//
// It stops after N seconds or N mutants (the first reached; default 10 seconds), consults git
// on every N-th index the reader accepts (default 25) and on every disagreement, and writes
// each fault to DIR (default the working folder) as fault-K.index. Exit status 1 on a fault.
// For a few minutes under AddressSanitizer and UBSan:
//   cmake --preset asan && cmake --build --preset asan --target tidbin-git-index-fuzz
//   build/asan/tests/core/tidbin-git-index-fuzz --seconds 300

#include "core/GitIndex.h"
#include "support/Fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <git2.h>
#include <openssl/sha.h>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace tidbin;

namespace {

using test::runQuietly;
using test::shellQuoted;

struct Options {
    double seconds = 10;
    size_t mutants = SIZE_MAX;
    uint64_t seed = std::random_device{}();
    size_t gitEvery = 25;
    std::string keep = ".";
};

bool git(const std::string& repo, const std::string& arguments) {
    return runQuietly("git -C " + shellQuoted(repo) + " -c user.name=t -c user.email=t@t " +
                      arguments);
}

// The output of a command, and whether it exited 0.
bool capture(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return false;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, n);
    return ::pclose(pipe) == 0;
}

std::string withChecksum(std::string bytes) {
    if (bytes.size() < 20) return bytes;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size() - 20, digest);
    bytes.replace(bytes.size() - 20, 20, reinterpret_cast<const char*>(digest), 20);
    return bytes;
}

// Indexes git writes, in as many of its layouts as it has: the seeds of every mutant.
std::vector<std::string> seeds(const std::string& base) {
    std::vector<std::string> found;
    const auto keep = [&](const std::string& repo) {
        found.push_back(test::readText(repo + "/.git/index"));
    };
    const std::string repo = base + "/repo";
    std::filesystem::create_directories(repo);
    git(repo, "init -q -b main");
    for (int length = 1; length <= 24; ++length)
        test::writeText(repo + "/" + std::string(size_t(length), char('a' + length % 26)), "x");
    for (const char* path : {"src/main.rs", "src/lib/deep/x.rs", "target/keep.txt", "web/a b",
                             "sub/Cargo.toml", "sub/src/lib.rs", "cone/readme.txt"})
        test::writeText(repo + "/" + path, path);
    git(repo, "add -A");
    git(repo, "update-index --add --cacheinfo 160000,1111111111111111111111111111111111111111,"
              "vendor/lib");
    git(repo, "commit -qm one");
    keep(repo); // version 2, with a tree cache
    test::writeText(repo + "/later.txt", "x");
    git(repo, "add -N later.txt");
    git(repo, "update-index --skip-worktree src/main.rs");
    keep(repo); // version 3: intent to add, skip worktree
    git(repo, "update-index --index-version 4");
    keep(repo);
    git(repo, "update-index --index-version 2");
    git(repo, "-c core.untrackedCache=true status -uall");
    keep(repo); // the untracked cache
    // A conflict: stages 1 to 3 of one name.
    git(repo, "reset -q --hard");
    git(repo, "checkout -q -b other");
    test::writeText(repo + "/a", "other");
    git(repo, "commit -qam other");
    git(repo, "checkout -q main");
    test::writeText(repo + "/a", "main");
    git(repo, "commit -qam main");
    git(repo, "merge -q other");
    keep(repo);
    git(repo, "reset -q --hard");
    // A sparse index: sub/ and src/ stand for what they hold.
    git(repo, "sparse-checkout init --cone --sparse-index");
    git(repo, "sparse-checkout set cone");
    keep(repo);
    git(repo, "sparse-checkout disable");
    git(repo, "update-index --split-index");
    keep(repo);
    // Git is asked in a repository of its own, with the sparse checkout the sparse index was
    // written for: such an index is read as it stands, neither expanded from trees (which
    // that repository does not have) nor folded further (gitPaths tells it which it reads).
    const std::string oracle = base + "/oracle";
    std::filesystem::create_directories(oracle);
    git(oracle, "init -q");
    git(oracle, "config core.sparseCheckoutCone true");
    test::writeText(oracle + "/.git/info/sparse-checkout", "/*\n!/*/\n/cone/\n");
    // No checksum (index.skipHash).
    const std::string last = found.front();
    found.push_back(last.substr(0, last.size() - 20) + std::string(20, '\0'));
    return found;
}

class Mutator {
public:
    explicit Mutator(uint64_t seed)
        : random_(seed) {}

    std::string mutate(const std::vector<std::string>& seeds) {
        std::string bytes = seeds[below(seeds.size())];
        const bool skipHash = bytes.size() >= 20 &&
                              bytes.find_first_not_of('\0', bytes.size() - 20) == std::string::npos;
        const size_t changes = 1 + below(4);
        for (size_t i = 0; i < changes && !bytes.empty(); ++i)
            change(bytes, seeds);
        // Mostly a checksum that matches, so the change reaches the entries.
        if (below(10) != 0 && bytes.size() >= 20)
            bytes = skipHash ? bytes.substr(0, bytes.size() - 20) + std::string(20, '\0')
                             : withChecksum(bytes);
        return bytes;
    }

private:
    size_t below(size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_);
    }

    // A place among the entries' fixed parts more often than anywhere: flags and lengths.
    size_t place(const std::string& bytes) { return below(bytes.size()); }

    void change(std::string& bytes, const std::vector<std::string>& seeds) {
        static const uint32_t interesting[] = {
            0,      1,      2,      3,       4,          0x7f,       0x80,
            0xff,   0x100,  0xfff,  0x1000,  0x2000,     0x4000,     0x6000,
            0x7fff, 0x8000, 0xffff, 0x10000, 0x7fffffff, 0x80000000, 0xffffffff};
        const size_t at = place(bytes);
        switch (below(9)) {
        case 0: // a bit
            bytes[at] = char(bytes[at] ^ (1 << below(8)));
            break;
        case 1: // a byte
            bytes[at] = char(below(256));
            break;
        case 2: { // a 16-bit field
            const uint32_t value = interesting[below(std::size(interesting))];
            if (at + 2 <= bytes.size()) {
                bytes[at] = char(value >> 8);
                bytes[at + 1] = char(value);
            }
            break;
        }
        case 3: { // a 32-bit field
            const uint32_t value = interesting[below(std::size(interesting))];
            if (at + 4 <= bytes.size())
                for (int i = 0; i < 4; ++i)
                    bytes[at + size_t(i)] = char(value >> (24 - 8 * i));
            break;
        }
        case 4: // cut short
            bytes.resize(at);
            break;
        case 5: // a range gone
            bytes.erase(at, below(64));
            break;
        case 6: // a range twice
            bytes.insert(at, bytes.substr(at, below(96)));
            break;
        case 7: { // bytes of another index
            const std::string& other = seeds[below(seeds.size())];
            const size_t from = below(other.size());
            bytes.replace(at, below(128), other.substr(from, below(128)));
            break;
        }
        case 8: // the entry count
            if (bytes.size() >= 12) {
                const uint32_t value = interesting[below(std::size(interesting))];
                for (int i = 0; i < 4; ++i)
                    bytes[8 + size_t(i)] = char(value >> (24 - 8 * i));
            }
            break;
        }
    }

    std::mt19937_64 random_;
};

// The paths of an index as libgit2 reads it, or false when it does not.
bool libgit2Paths(const std::string& file, std::vector<std::string>& paths) {
    paths.clear();
    git_index* index = nullptr;
    if (git_index_open(&index, file.c_str()) != 0) return false;
    for (size_t i = 0; i < git_index_entrycount(index); ++i)
        paths.emplace_back(git_index_get_byindex(index, i)->path);
    git_index_free(index);
    return true;
}

// The same as git reads it (sparse folder entries as they stand), or false when git refuses.
bool gitPaths(const std::string& repo, const std::string& file, std::vector<std::string>& paths) {
    paths.clear();
    std::string output;
    // A full index is read as it is only outside a sparse checkout, a sparse one only inside.
    const bool sparse = test::readText(file).find("sdir") != std::string::npos;
    const std::string setting = sparse ? "true" : "false";
    if (!capture("GIT_INDEX_FILE=" + shellQuoted(file) + " git -C " + shellQuoted(repo) +
                     " -c core.sparseCheckout=" + setting + " -c index.sparse=" + setting +
                     " ls-files -s -z --sparse",
                 output))
        return false;
    for (size_t at = 0; at < output.size();) {
        const size_t end = output.find('\0', at);
        const std::string line = output.substr(at, end - at);
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) paths.push_back(line.substr(tab + 1));
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return true;
}

// Whether `index` holds exactly `paths` (one entry each, as many entries in all).
bool holdsExactly(const GitIndex& index, const std::vector<std::string>& paths) {
    if (index.size() != paths.size()) return false;
    for (const std::string& path : paths)
        if (!index.holds(path)) return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    bool secondsGiven = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--seconds") {
            options.seconds = std::atof(value);
            secondsGiven = true;
        } else if (name == "--mutants") {
            options.mutants = std::strtoull(value, nullptr, 10);
            if (!secondsGiven) options.seconds = 1e9;
        } else if (name == "--seed") {
            options.seed = std::strtoull(value, nullptr, 10);
        } else if (name == "--git-every") {
            options.gitEvery = std::max<size_t>(1, std::strtoull(value, nullptr, 10));
        } else if (name == "--keep") {
            options.keep = value;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    git_libgit2_init();
    test::TempDir t("tidbin-index-fuzz");
    const std::vector<std::string> seedIndexes = seeds(t.path());
    const std::string repo = t / "oracle";
    const std::string file = t / "mutant.index";
    std::printf("seed %llu, %zu seed indexes\n", static_cast<unsigned long long>(options.seed),
                seedIndexes.size());
    for (const std::string& seed : seedIndexes)
        if (!GitIndex::parse(seed))
            std::printf("note: a seed index of %zu bytes is not read (split index)\n", seed.size());

    Mutator mutator(options.seed);
    GitIndex reused;
    size_t mutants = 0, accepted = 0, libgit2Agreed = 0, gitAsked = 0, gitAgreed = 0,
           refusedLibgit2Read = 0, libgit2GitRead = 0, libgit2GitRefused = 0, faults = 0;
    std::vector<std::string> byLibgit2, byGit;
    const auto begun = std::chrono::steady_clock::now();
    while (mutants < options.mutants &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count() <
               options.seconds) {
        const std::string bytes = mutator.mutate(seedIndexes);
        ++mutants;
        // Both ways in: a fresh object, and one used again (its storage kept).
        const std::optional<GitIndex> ours = GitIndex::parse(bytes);
        if (reused.assign(bytes) != bool(ours) || (ours && reused.size() != ours->size())) {
            std::printf("fault: a reused reader answers otherwise\n");
            ++faults;
        }
        test::writeText(file, bytes);
        // libgit2 makes room for the count in the header before it reads a byte (seconds
        // for two billion): such a count, more entries than the file could hold, is left to
        // the reader alone.
        const uint64_t count = bytes.size() < 12
                                   ? 0
                                   : uint64_t(uint8_t(bytes[8])) << 24 |
                                         uint64_t(uint8_t(bytes[9])) << 16 |
                                         uint64_t(uint8_t(bytes[10])) << 8 | uint8_t(bytes[11]);
        const bool countFits = count <= bytes.size() / 62;
        const bool libgit2Read = countFits && libgit2Paths(file, byLibgit2);
        if (!ours) {
            // What the git proof would then read through libgit2: does git read it too?
            if (libgit2Read) {
                ++refusedLibgit2Read;
                if (gitPaths(repo, file, byGit))
                    libgit2GitRead += byGit == byLibgit2 ? 1 : 0;
                else
                    ++libgit2GitRefused;
            }
            continue;
        }
        ++accepted;
        const bool sameAsLibgit2 = libgit2Read && holdsExactly(*ours, byLibgit2);
        libgit2Agreed += sameAsLibgit2;
        if (sameAsLibgit2 && accepted % options.gitEvery != 0) continue;
        ++gitAsked;
        const bool gitRead = gitPaths(repo, file, byGit);
        if (gitRead && holdsExactly(*ours, byGit)) {
            ++gitAgreed;
            continue;
        }
        const std::string kept = options.keep + "/fault-" + std::to_string(faults) + ".index";
        test::writeText(kept, bytes);
        std::printf("fault: the reader takes %zu entries where libgit2 %s and git %s: %s\n",
                    ours->size(),
                    libgit2Read ? (sameAsLibgit2 ? "agrees" : "reads others") : "refuses",
                    gitRead ? "reads others" : "refuses", kept.c_str());
        ++faults;
    }
    std::printf("%zu mutants in %.0f s: the reader took %zu (libgit2 read the same in %zu; git "
                "asked on %zu, read the same in %zu) and refused %zu (%zu of them read by "
                "libgit2, git reading %zu the same and refusing %zu); %zu faults\n",
                mutants,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(),
                accepted, libgit2Agreed, gitAsked, gitAgreed, mutants - accepted,
                refusedLibgit2Read, libgit2GitRead, libgit2GitRefused, faults);
    return faults == 0 ? 0 : 1;
}

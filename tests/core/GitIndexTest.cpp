// The index reader against indexes that git itself writes, in each of its layouts, and
// against damaged ones.
#include "core/GitIndex.h"

#include "core/GitProof.h"
#include "support/Fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <openssl/sha.h>

using namespace tidbin;
using tidbin::test::readText;
using tidbin::test::TempDir;
using tidbin::test::writeText;

namespace {

bool git(const std::string& repository, const std::string& arguments) {
    const std::string command = "git -C '" + repository + "' -c user.name=t -c user.email=t@t " +
                                arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A repository with files at several depths, long names (over 0xfff bytes in all is not
// possible on Linux, but names of every padding length are), a file beside a folder of
// similar name, and a submodule-like entry.
void fill(const std::string& repo) {
    std::filesystem::create_directories(repo);
    ASSERT_TRUE(git(repo, "init -q"));
    for (const char* path :
         {"a.txt", "src/main.rs", "src/lib/deep/x.rs", "target-notes.txt", "targetx/y",
          "web/build/keep.txt", "b", "bb", "bbb", "bbbb", "bbbbb", "bbbbbb", "bbbbbbb", "bbbbbbbb"})
        writeText(repo + "/" + path, "x");
    writeText(repo + "/" + std::string(200, 'n') + "/f", "x");
    ASSERT_TRUE(git(repo, "add -A"));
    ASSERT_TRUE(git(repo, "commit -qm one"));
    // A gitlink: what a submodule is in its parent's index.
    ASSERT_TRUE(git(repo, "update-index --add --cacheinfo "
                          "160000,1111111111111111111111111111111111111111,vendor/sub"));
}

void expectTheFilledRepository(const GitIndex& index) {
    EXPECT_TRUE(index.holdsUnder("src"));
    EXPECT_TRUE(index.holdsUnder("src/lib"));
    EXPECT_TRUE(index.holdsUnder("web/build"));
    EXPECT_TRUE(index.holdsUnder(std::string(200, 'n')));
    EXPECT_TRUE(index.holds("a.txt"));
    EXPECT_TRUE(index.holds("bbbbbbbb"));
    EXPECT_TRUE(index.holds("vendor/sub"));
    // Names that only begin like a folder are not under it.
    EXPECT_FALSE(index.holdsUnder("target"));
    EXPECT_FALSE(index.holdsUnder("src/lib/deep/x.rs"));
    EXPECT_FALSE(index.holdsUnder("web/buil"));
    EXPECT_FALSE(index.holdsUnder("vendor/sub"));
    EXPECT_FALSE(index.holds("src"));
    EXPECT_FALSE(index.holds("target"));
}

} // namespace

// Each layout git writes: version 2; version 3 (an entry with extended flags, here one added
// with intent to add); version 4 (names prefix-compressed); and with zeros for a checksum, as
// git 2.40 and later write it when told to skip it (index.skipHash).
TEST(GitIndex, ReadsEveryLayoutGitWrites) {
    struct Case {
        const char* name;
        const char* command; // what turns the default index into this layout
        int version;
        bool skipHash = false;
    };
    for (const Case& c : {Case{"version 2", nullptr, 2}, Case{"version 3", "add -N later.txt", 3},
                          Case{"version 4", "update-index --index-version 4", 4},
                          Case{"no checksum", nullptr, 2, true}}) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string repo = t / "repo";
        fill(repo);
        writeText(repo + "/later.txt", "x");
        if (c.command) {
            ASSERT_TRUE(git(repo, c.command));
        }
        const std::string bytes = readText(repo + "/.git/index");
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(bytes[7], c.version);
        std::optional<GitIndex> index = GitIndex::read(repo + "/.git/index");
        if (c.skipHash)
            index = GitIndex::parse(bytes.substr(0, bytes.size() - 20) + std::string(20, '\0'));
        ASSERT_TRUE(index);
        expectTheFilledRepository(*index);
    }
}

TEST(GitIndex, AMissingFileIsEmptyAndAnythingElseUnreadIsRefused) {
    TempDir t;
    const std::optional<GitIndex> missing = GitIndex::read(t / "none");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->size(), 0u);
    EXPECT_FALSE(missing->holdsUnder("src"));

    EXPECT_FALSE(GitIndex::read(t.mkdirs("a-folder")));
    writeText(t / "text", "not an index, but long enough to have a checksum's room");
    EXPECT_FALSE(GitIndex::read(t / "text"));

    // A split index keeps most entries in a second file: not read.
    const std::string repo = t / "split";
    fill(repo);
    ASSERT_TRUE(git(repo, "update-index --split-index"));
    EXPECT_FALSE(GitIndex::read(repo + "/.git/index"));
}

// A damaged file is refused: every cut short, and every single byte changed.
TEST(GitIndex, DamageIsRefused) {
    TempDir t;
    for (const char* layout :
         {"update-index --index-version 2", "update-index --index-version 4"}) {
        SCOPED_TRACE(layout);
        const std::string repo = t / (std::string("r") + layout[strlen(layout) - 1]);
        fill(repo);
        ASSERT_TRUE(git(repo, layout));
        const std::string bytes = readText(repo + "/.git/index");
        const std::optional<GitIndex> whole = GitIndex::parse(bytes);
        ASSERT_TRUE(whole);
        for (size_t size = 0; size < bytes.size(); ++size) {
            const std::optional<GitIndex> cut = GitIndex::parse(bytes.substr(0, size));
            EXPECT_FALSE(cut) << "cut to " << size << " bytes";
        }
        for (size_t at = 0; at < bytes.size(); ++at) {
            std::string changed = bytes;
            changed[at] = static_cast<char>(changed[at] ^ 0x20);
            EXPECT_FALSE(GitIndex::parse(changed)) << "byte " << at << " changed";
        }
    }
}

// What git checks beyond the lengths: an extended flag it does not define, and (in version 4,
// where names are prefix-compressed) a name whose length in the flags is not its own. Each
// file is changed and given its checksum again, so only that check can refuse it; git itself
// refuses the first two.
TEST(GitIndex, WhatGitCallsCorruptIsRefused) {
    TempDir t;
    const std::string repo = t / "repo";
    fill(repo);
    writeText(repo + "/later.txt", "x");
    ASSERT_TRUE(git(repo, "add -N later.txt")); // an extended flag: intent to add
    const std::string v3 = readText(repo + "/.git/index");
    ASSERT_TRUE(git(repo, "update-index --index-version 4"));
    const std::string v4 = readText(repo + "/.git/index");
    const auto withChecksum = [](std::string bytes) {
        unsigned char digest[20];
        SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size() - 20, digest);
        bytes.replace(bytes.size() - 20, 20, reinterpret_cast<const char*>(digest), 20);
        return bytes;
    };
    ASSERT_TRUE(GitIndex::parse(v3));
    ASSERT_TRUE(GitIndex::parse(v4));

    // The extended flags lie just before the name.
    const size_t later = v3.find(std::string("later.txt") + '\0');
    ASSERT_NE(later, std::string::npos);
    ASSERT_EQ(v3.substr(later - 2, 2), std::string("\x20\x00", 2));
    for (const char* flags : {"\x21\x00", "\x20\x01", "\xa0\x00"}) {
        std::string changed = v3;
        changed.replace(later - 2, 2, flags, 2);
        changed = withChecksum(changed);
        EXPECT_FALSE(GitIndex::parse(changed)) << "extended flags " << int(flags[0]);
        writeText(repo + "/.git/index", changed);
        EXPECT_FALSE(git(repo, "ls-files")) << "git reads it";
    }

    // A folder entry ("a.tx/") where no sparse index says there are any: git warns and reads
    // it its own way.
    std::string folderEntry = v3;
    const size_t name = folderEntry.find(std::string("a.txt\0", 6));
    ASSERT_NE(name, std::string::npos);
    folderEntry[name + 4] = '/';
    EXPECT_FALSE(GitIndex::parse(withChecksum(folderEntry)));

    // Version 4: the first entry's name ("a.txt", nothing to strip) follows its flags and the
    // varint 0.
    const size_t first = v4.find(std::string("\0a.txt\0", 7));
    ASSERT_NE(first, std::string::npos);
    ASSERT_EQ(static_cast<unsigned char>(v4[first - 1]), 5u); // the length in the flags
    for (const unsigned char length : {4, 6, 0}) {
        std::string changed = v4;
        changed[first - 1] = static_cast<char>(length);
        EXPECT_FALSE(GitIndex::parse(withChecksum(changed))) << "length " << int(length);
    }
}

// One object loaded again and again, as the git proof does with one index for all its
// repositories: each load holds that file's paths alone, whatever the one before held, and
// a failed load holds nothing.
TEST(GitIndex, LoadingAgainReplacesWhatWasHeld) {
    TempDir t;
    const std::string large = t / "large";
    fill(large);
    const std::string small = t / "small";
    std::filesystem::create_directories(small);
    ASSERT_TRUE(git(small, "init -q"));
    writeText(small + "/target/keep.txt", "x");
    ASSERT_TRUE(git(small, "add -A"));

    GitIndex index;
    std::string buffer;
    ASSERT_TRUE(index.load(large + "/.git/index", buffer));
    expectTheFilledRepository(index);
    ASSERT_TRUE(index.load(small + "/.git/index", buffer));
    EXPECT_EQ(index.size(), 1u);
    EXPECT_TRUE(index.holdsUnder("target"));
    EXPECT_FALSE(index.holdsUnder("src"));
    ASSERT_TRUE(index.load(large + "/.git/index", buffer));
    expectTheFilledRepository(index);

    writeText(t / "damaged", readText(large + "/.git/index").substr(0, 100));
    EXPECT_FALSE(index.load(t / "damaged", buffer));
    EXPECT_EQ(index.size(), 0u);
    EXPECT_FALSE(index.holdsUnder("src"));
}

// The git proof holds a few indexes at a time: asked about more repositories than that in
// turn, each answer comes from that repository's own index. Each tracks a file under one
// folder that its neighbours leave untracked, so an answer from the wrong index flips.
TEST(GitIndex, TheProofAnswersFromEachRepositorysOwnIndexInTurn) {
    TempDir t;
    std::vector<std::string> repositories;
    for (int i = 0; i < 6; ++i) {
        const std::string repo = t / ("repo" + std::to_string(i));
        std::filesystem::create_directories(repo);
        ASSERT_TRUE(git(repo, "init -q"));
        writeText(repo + "/.gitignore", "target/\n");
        const std::string tracked = i % 2 ? "x" : "y";
        writeText(repo + "/" + tracked + "/target/keep.txt", "x");
        ASSERT_TRUE(git(repo, "add -f .gitignore " + tracked + "/target/keep.txt"));
        repositories.push_back(repo);
    }
    GitProof proof;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < repositories.size(); ++i) {
            SCOPED_TRACE(repositories[i]);
            const std::string& repo = repositories[i];
            EXPECT_EQ(proof.allows(repo, repo + "/x/target"), i % 2 == 0);
            EXPECT_EQ(proof.allows(repo, repo + "/y/target"), i % 2 == 1);
        }
    }
    EXPECT_EQ(proof.repositoriesOpened(), repositories.size());
}

/*
 * Exercises a cache of folder sizes that maps a path to one entry with a fingerprint, a size and
 * the time of measuring. A lookup answers when the path is stored, the fingerprint is equal and
 * the entry is under three days old, and gives nullopt otherwise. The later tests take the cache
 * through JSON text and back. Reading treats bad input in two ways: a whole number outside the
 * allowed range costs its own entry, while a missing key or wrong type throws DecodeError for the
 * whole read.
 */
#include "core/SizeCache.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace tidbin;

namespace {

// A quarter is exact in binary, so adding 259200 gives exactly three days and the boundary checks
// do not hang on rounding.
const Date measuredAt{700000000.25};
// Doubles of this magnitude lie about 0.00000024 apart, so the one microsecond added in a test
// below still gives a different value.
constexpr double fingerprint = 1700000000.123456789;

// Goes through text, not just the Json tree, so the printing and parsing of numbers are tested
// too.
SizeCache roundTrip(const SizeCache& cache) {
    return SizeCache::fromJson(Json::parse(cache.toJson().dump()));
}

} // namespace

TEST(SizeCacheTest, ValidForThreeDaysWithTheSameFingerprint) {
    SizeCache cache;
    cache.store(1234, "/a/node_modules", fingerprint, measuredAt);

    EXPECT_EQ(cache.size("/a/node_modules", fingerprint, measuredAt + 259199), 1234);
    EXPECT_EQ(cache.size("/a/node_modules", fingerprint, measuredAt + 259199.999), 1234);
    // The limit is exclusive: 3 * 86400 = 259200 seconds is already too old, while 259199.999
    // still counts.
    EXPECT_EQ(cache.size("/a/node_modules", fingerprint, measuredAt + 259200), std::nullopt);
    EXPECT_EQ(cache.size("/a/node_modules", fingerprint, measuredAt + -1e6), 1234); // future
    EXPECT_EQ(cache.size("/a/node_modules", fingerprint + 0.000001, measuredAt), std::nullopt);
    EXPECT_EQ(cache.size("/b/node_modules", fingerprint, measuredAt), std::nullopt);
    // Paths are compared as plain text, so a trailing slash makes another key.
    EXPECT_EQ(cache.size("/a/node_modules/", fingerprint, measuredAt), std::nullopt);

    // Lookups never drop a stale entry.
    EXPECT_EQ(cache.entries.size(), 1u);

    // A newer measurement replaces the old one.
    cache.store(99, "/a/node_modules", 5, measuredAt + 10);
    EXPECT_EQ(cache.size("/a/node_modules", 5, measuredAt + 10), 99);
    EXPECT_EQ(cache.size("/a/node_modules", fingerprint, measuredAt), std::nullopt);
}

// NaN is unequal even to itself, so an entry stored with it is never found again and a lookup with
// it misses a real fingerprint.
TEST(SizeCacheTest, NotANumberNeverMatches) {
    SizeCache cache;
    const double nan = std::nan("");
    cache.store(1, "/nan", nan, measuredAt);
    cache.store(2, "/real", 3, measuredAt);
    EXPECT_EQ(cache.size("/nan", nan, measuredAt), std::nullopt);
    EXPECT_EQ(cache.size("/real", nan, measuredAt), std::nullopt);
}

TEST(SizeCacheTest, RemoveAndKeep) {
    SizeCache cache;
    for (const char* path : {"/a", "/b", "/c"})
        cache.store(1, path, 1, measuredAt);
    const SizeCache full = cache;

    cache.remove("/unknown");
    EXPECT_EQ(cache, full);
    // Paths without an entry are ignored: "/d" is neither an error nor added.
    cache.keep({"/a", "/b", "/c", "/d"});
    EXPECT_EQ(cache, full);

    cache.keep({"/a", "/c", "/d"});
    EXPECT_EQ(cache.entries.size(), 2u);
    EXPECT_TRUE(cache.entries.contains("/a") && cache.entries.contains("/c"));

    cache.remove("/a");
    EXPECT_EQ(cache.entries.size(), 1u);
    EXPECT_TRUE(cache.entries.contains("/c"));

    cache.keep({});
    EXPECT_TRUE(cache.entries.empty());
}

TEST(SizeCacheTest, JsonFormAndExactRoundTrip) {
    SizeCache cache;
    cache.store(7, "/one/node_modules", 0.1 + 0.2, Date{0.1 + 0.2});
    // Comparing the text pins the key order and the 17 digits that 0.1 + 0.2 needs to read back as
    // the same double.
    EXPECT_EQ(cache.toJson().dump(),
              R"({"entries":{"/one/node_modules":)"
              R"({"fingerprint":0.30000000000000004,"size":7,"measured":0.30000000000000004}}})");

    // Includes a subnormal, the next double above 1700000000, a negative number and the largest
    // finite double, each of which must come back bit for bit.
    const std::vector<double> awkward{fingerprint,
                                      0.1 + 0.2,
                                      0,
                                      1e-320,
                                      std::nextafter(1700000000.0, 2e9),
                                      -978307200.5,
                                      1.7976931348623157e308};
    const std::vector<int64_t> sizes{0, 1, SizeCache::largestSize};
    cache = SizeCache();
    // Each date is the next value in the list, wrapping at the end, so every awkward number is
    // used both as fingerprint and as date.
    for (size_t i = 0; i < awkward.size(); ++i)
        cache.store(sizes[i % sizes.size()], "/p" + std::to_string(i), awkward[i],
                    Date{awkward[(i + 1) % awkward.size()]});
    cache.store(5, "/with space/\u00e9/node_modules", fingerprint, measuredAt);

    // The shared part, 1048576, is larger than the size, 4096, and must come back uncapped.
    cache.store(DiskUsage::Usage{4096, 1 << 20}, "/shared/node_modules", fingerprint, measuredAt);

    SizeCache read = roundTrip(cache);
    EXPECT_EQ(read, cache);
    // A stored size of 0 is a hit and must not be mistaken for a missing entry.
    EXPECT_EQ(read.size("/p0", fingerprint, Date{0.1 + 0.2}), 0);
    EXPECT_EQ(read.usage("/shared/node_modules", fingerprint, measuredAt),
              (DiskUsage::Usage{4096, 1 << 20}));
}

// The shared part is written only where there is one, and a cache written before it was
// kept reads as sharing nothing.
TEST(SizeCacheTest, SharedPartIsOptional) {
    SizeCache shared, unshared;
    shared.store(DiskUsage::Usage{7, 3}, "/s", 1.5, Date{2.5});
    unshared.store(DiskUsage::Usage{7, 0}, "/o", 1.5, Date{2.5});
    EXPECT_EQ(shared.toJson().dump(),
              R"({"entries":{"/s":{"fingerprint":1.5,"size":7,"measured":2.5,"shared":3}}})");
    EXPECT_EQ(unshared.toJson().dump(),
              R"({"entries":{"/o":{"fingerprint":1.5,"size":7,"measured":2.5}}})");
    const SizeCache old = SizeCache::fromJson(
        Json::parse(R"({"entries":{"/o":{"fingerprint":1,"measured":2,"size":7}}})"));
    EXPECT_EQ(old.usage("/o", 1, Date{2}), (DiskUsage::Usage{7, 0}));
}

// A size no folder can have drops its entry alone; a size that is no whole number is
// malformed.
TEST(SizeCacheTest, SizesFromDiskAreChecked) {
    // Stops right after the size key, so each case below appends its value and the closing braces.
    const std::string entry = R"({"fingerprint":1,"measured":2,"size":)";
    // Just outside 0 to 9007199254740992 at both ends, then past the int64 and uint64 ranges. 1e30
    // is written as a float but is still whole, so it drops the entry and does not throw.
    for (const char* size : {"-1", "9007199254740993", "9223372036854775807",
                             "18446744073709551615", "1e30", "-1e30"}) {
        // As the size, and as the shared part beside a good size.
        for (const std::string& bad : {std::string(size), "5,\"shared\":" + std::string(size)}) {
            SizeCache read = SizeCache::fromJson(Json::parse(
                R"({"entries":{"/bad":)" + entry + bad + R"(},"/good":)" + entry + "5}}}"));
            EXPECT_EQ(read.entries.size(), 1u) << bad;
            EXPECT_EQ(read.entries.count("/good"), 1u) << bad;
        }
    }
    // The upper limit itself is allowed.
    EXPECT_EQ(
        SizeCache::fromJson(Json::parse(R"({"entries":{"/x":)" + entry + "9007199254740992}}}"))
            .entries.at("/x")
            .size,
        SizeCache::largestSize);
    for (const char* malformed : {"1.5", "5,\"shared\":1.5", "5,\"shared\":\"1\""})
        EXPECT_THROW(
            SizeCache::fromJson(Json::parse(R"({"entries":{"/x":)" + entry + malformed + "}}}")),
            DecodeError)
            << malformed;
}

TEST(SizeCacheTest, ReadingRequiresEntriesAndEveryKeyWithItsType) {
    EXPECT_TRUE(SizeCache::fromJson(Json::parse(R"({"entries":{}})")).entries.empty());

    // Unknown keys are ignored at both levels, and the order of keys does not matter.
    SizeCache read = SizeCache::fromJson(Json::parse(
        R"({"other":1,"entries":{"/a":{"measured":2,"size":3,"fingerprint":4,"x":null}}})"));
    EXPECT_EQ(read.entries.at("/a"), (SizeCache::Entry{4, 3, Date{2}}));

    // In the last case "/a" is good and "/b" lacks its keys: one malformed entry fails the whole
    // read.
    const std::vector<std::string> bad{
        R"({})",
        R"([])",
        R"({"entries":[]})",
        R"({"entries":null})",
        R"({"entries":{"/a":{"size":3,"measured":2}}})",
        R"({"entries":{"/a":{"fingerprint":4,"measured":2}}})",
        R"({"entries":{"/a":{"fingerprint":4,"size":3}}})",
        R"({"entries":{"/a":{"fingerprint":"4","size":3,"measured":2}}})",
        R"({"entries":{"/a":{"fingerprint":4,"size":3.5,"measured":2}}})",
        R"({"entries":{"/a":{"fingerprint":4,"size":"3","measured":2}}})",
        R"({"entries":{"/a":{"fingerprint":4,"size":3,"measured":null}}})",
        R"({"entries":{"/a":[4,3,2]}})",
        R"({"entries":{"/a":{"fingerprint":4,"size":3,"measured":2},"/b":{}}})",
    };
    for (const auto& text : bad)
        EXPECT_THROW(SizeCache::fromJson(Json::parse(text)), DecodeError) << text;
}

TEST(SizeCacheTest, RefusesToWriteNumbersJsonCannotHold) {
    SizeCache cache;
    // Storing accepts the value; the error comes when the cache is written.
    cache.store(1, "/a", std::numeric_limits<double>::infinity(), measuredAt);
    EXPECT_THROW(cache.toJson(), EncodeError);
    // Starts afresh so that the second throw can come only from the date.
    cache = SizeCache();
    cache.store(1, "/a", 1, Date{std::nan("")});
    EXPECT_THROW(cache.toJson(), EncodeError);
}

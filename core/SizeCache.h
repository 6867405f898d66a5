#pragma once

#include "core/Date.h"
#include "core/DiskUsage.h"
#include "core/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tidbin {

// Measured sizes by folder path, valid while the folder's kind and fingerprint are
// unchanged and the measurement is less than three days old. A plain value: the store keeps
// the live copy on its thread and hands copies to background work.
struct SizeCache {
    struct Entry {
        double fingerprint = 0; // compared exactly
        int64_t size = 0;
        Date measured;
        // The folder's kind when it was measured (Kinds::all()).
        std::string kind = "node";
        // The shared part beside the size (DiskUsage::Usage::shared).
        int64_t shared = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // A cached size is reused only while younger than this many seconds.
    static constexpr double validity = 259200;
    // The largest size taken from a saved cache (2^53 bytes, 8 PiB): a larger or negative
    // one belongs to no real folder.
    static constexpr int64_t largestSize = int64_t(1) << 53;

    std::unordered_map<std::string, Entry> entries;

    // The cached size when there is an entry with exactly this fingerprint (NaN never
    // matches) measured less than `validity` seconds before `now`; a measurement in the
    // future passes. Never changes the cache.
    std::optional<int64_t> size(const std::string& path, double fingerprint, Date now) const;
    // The same for a folder of the kind `kind`: an entry of another kind never matches.
    std::optional<int64_t> size(const std::string& path, double fingerprint, Date now,
                                std::string_view kind) const;
    // The whole cached measurement, on the same terms.
    std::optional<DiskUsage::Usage> usage(const std::string& path, double fingerprint, Date now,
                                          std::string_view kind = "node") const;
    // Records a measurement, replacing any earlier one for the path.
    void store(int64_t size, const std::string& path, double fingerprint, Date now,
               std::string_view kind = "node");
    void store(DiskUsage::Usage usage, const std::string& path, double fingerprint, Date now,
               std::string_view kind = "node");
    // Forgets the path; nothing happens when it is unknown.
    void remove(const std::string& path);
    // Forgets every path not in `only`.
    void keep(const std::unordered_set<std::string>& only);

    friend bool operator==(const SizeCache&, const SizeCache&) = default;

    // {"entries":{path:{"fingerprint","size","measured"[,"kind"][,"shared"]}}}, "kind" only
    // when it is not "node", "shared" only when it is not 0; doubles in shortest round-trip
    // form, so a fingerprint reads back as the identical double; "measured" is seconds since
    // the reference instant. Throws EncodeError for a fingerprint or date that is not finite.
    Json toJson() const;
    // "entries" and all three keys of every entry are required with their types ("size" a
    // whole number, the others numbers); "kind" is a string, "node" when missing; "shared" a
    // whole number, 0 when missing (files written before it was kept); unknown keys are
    // ignored. Throws DecodeError otherwise: {} fails, {"entries":{}} is an empty cache. An
    // entry whose size or shared part is negative or above largestSize is left out. Linear in the
    // number of entries (toJson too).
    static SizeCache fromJson(const Json& json);
};

} // namespace tidbin

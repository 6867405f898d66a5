/*
 * Keeps folder measurements by path and decides at lookup whether one may still be used. Both
 * size() overloads go through usage(), which holds all the checks, and both store() overloads end
 * in a single whole-entry write. A stale entry is a miss but stays in the map until it is
 * overwritten, removed or dropped by keep(). Nothing here locks, so calls that change a cache must
 * not overlap other calls on the same object. toJson() and fromJson() carry the entries to and
 * from their saved form, leaving out defaults on the way.
 */
#include "core/SizeCache.h"

#include <cmath>

namespace tidbin {

namespace {

// A byte count read from the cache; absent when it is whole but no folder's (the entry is
// then dropped, the rest of the cache kept). Throws DecodeError when it is not a whole number.
std::optional<int64_t> byteCount(const Json& json, const char* what) {
    const double value = doubleFromJson(json, what);
    if (value != std::trunc(value))
        throw DecodeError("\"" + std::string(what) + "\" is not a whole number");
    // Checked on the double first, so a huge whole number such as 1e300 is dropped before the
    // integer read below.
    if (value < 0 || value > double(SizeCache::largestSize)) return std::nullopt;
    const int64_t bytes = int64FromJson(json, what);
    if (bytes > SizeCache::largestSize) return std::nullopt; // 2^53 + 1 rounds to 2^53
    return bytes;
}

} // namespace

std::optional<int64_t> SizeCache::size(const std::string& path, double fingerprint,
                                       Date now) const {
    return size(path, fingerprint, now, "node");
}

std::optional<int64_t> SizeCache::size(const std::string& path, double fingerprint, Date now,
                                       std::string_view kind) const {
    if (std::optional<DiskUsage::Usage> found = usage(path, fingerprint, now, kind))
        return found->size;
    return std::nullopt;
}

std::optional<DiskUsage::Usage> SizeCache::usage(const std::string& path, double fingerprint,
                                                 Date now, std::string_view kind) const {
    auto it = entries.find(path);
    if (it == entries.end()) return std::nullopt;
    const Entry& entry = it->second;
    if (entry.kind != kind) return std::nullopt;
    // == is false for NaN on either side, as wanted.
    if (!(entry.fingerprint == fingerprint)) return std::nullopt;
    // Exactly `validity` seconds is already too old: measured at 1000, an entry still answers at
    // 260199 (259199 seconds) but not at 260200.
    if (now - entry.measured >= validity) return std::nullopt;
    return DiskUsage::Usage{entry.size, entry.shared};
}

void SizeCache::store(int64_t size, const std::string& path, double fingerprint, Date now,
                      std::string_view kind) {
    store(DiskUsage::Usage{size, 0}, path, fingerprint, now, kind);
}

void SizeCache::store(DiskUsage::Usage usage, const std::string& path, double fingerprint, Date now,
                      std::string_view kind) {
    // The whole entry is replaced, so no kind or shared part of an earlier measurement survives.
    entries.insert_or_assign(path,
                             Entry{fingerprint, usage.size, now, std::string(kind), usage.shared});
}

void SizeCache::remove(const std::string& path) {
    entries.erase(path);
}

void SizeCache::keep(const std::unordered_set<std::string>& only) {
    // An empty `only` empties the cache.
    std::erase_if(entries, [&](const auto& item) { return !only.contains(item.first); });
}

Json SizeCache::toJson() const {
    Json list = Json::object();
    // Appended directly: the paths are distinct already, and an ordered object's own
    // insertion looks each key up by walking all members before it.
    auto& members = static_cast<Json::object_t::Container&>(list.get_ref<Json::object_t&>());
    members.reserve(entries.size());
    // Members follow the hash map's order, so equal caches may be written in different orders.
    for (const auto& [path, entry] : entries) {
        Json item = Json::object();
        item["fingerprint"] = numberToJson(entry.fingerprint, "fingerprint");
        item["size"] = entry.size;
        item["measured"] = numberToJson(entry.measured.sinceReference, "measured");
        // Leaving these two out relies on Entry's defaults, "node" and 0, which fromJson() starts
        // from; changing a default would change what saved files mean.
        if (entry.kind != "node") item["kind"] = entry.kind;
        if (entry.shared != 0) item["shared"] = entry.shared;
        members.emplace_back(path, std::move(item));
    }
    Json json = Json::object();
    json["entries"] = std::move(list);
    return json;
}

SizeCache SizeCache::fromJson(const Json& json) {
    const Json& list = requireMember(json, "entries");
    // Iterating an array would yield its indexes as keys, which would pass for paths.
    if (!list.is_object()) throw DecodeError("\"entries\" is not an object");
    SizeCache cache;
    cache.entries.reserve(list.size());
    for (const auto& [path, item] : list.items()) {
        Entry entry;
        entry.fingerprint = doubleFromJson(requireMember(item, "fingerprint"), "fingerprint");
        entry.measured = Date{doubleFromJson(requireMember(item, "measured"), "measured")};
        if (auto kind = item.find("kind"); kind != item.end())
            entry.kind = stringFromJson(*kind, "kind");
        // A size of -1 skips just this entry, while 1.5 throws and fails the whole load. The
        // fields above are decoded first, so a wrong type there throws even when the size would
        // have dropped the entry.
        const std::optional<int64_t> size = byteCount(requireMember(item, "size"), "size");
        if (!size) continue;
        entry.size = *size;
        if (auto shared = item.find("shared"); shared != item.end()) {
            const std::optional<int64_t> bytes = byteCount(*shared, "shared");
            // The size is not kept without its shared part: the entry goes as a whole.
            if (!bytes) continue;
            entry.shared = *bytes;
        }
        cache.entries.insert_or_assign(path, entry);
    }
    return cache;
}

} // namespace tidbin

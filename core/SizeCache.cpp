#include "core/SizeCache.h"

#include <cmath>

namespace tidbin {

std::optional<int64_t> SizeCache::size(const std::string& path, double fingerprint,
                                       Date now) const {
    auto it = entries.find(path);
    if (it == entries.end()) return std::nullopt;
    const Entry& entry = it->second;
    // == is false for NaN on either side, as wanted.
    if (!(entry.fingerprint == fingerprint)) return std::nullopt;
    if (now - entry.measured >= validity) return std::nullopt;
    return entry.size;
}

void SizeCache::store(int64_t size, const std::string& path, double fingerprint, Date now) {
    entries.insert_or_assign(path, Entry{fingerprint, size, now});
}

void SizeCache::remove(const std::string& path) {
    entries.erase(path);
}

void SizeCache::keep(const std::unordered_set<std::string>& only) {
    std::erase_if(entries, [&](const auto& item) { return !only.contains(item.first); });
}

Json SizeCache::toJson() const {
    Json list = Json::object();
    for (const auto& [path, entry] : entries) {
        Json item = Json::object();
        item["fingerprint"] = numberToJson(entry.fingerprint, "fingerprint");
        item["size"] = entry.size;
        item["measured"] = numberToJson(entry.measured.sinceReference, "measured");
        list[path] = std::move(item);
    }
    Json json = Json::object();
    json["entries"] = std::move(list);
    return json;
}

SizeCache SizeCache::fromJson(const Json& json) {
    const Json& list = requireMember(json, "entries");
    if (!list.is_object()) throw DecodeError("\"entries\" is not an object");
    SizeCache cache;
    for (const auto& [path, item] : list.items()) {
        Entry entry;
        entry.fingerprint = doubleFromJson(requireMember(item, "fingerprint"), "fingerprint");
        entry.size = int64FromJson(requireMember(item, "size"), "size");
        entry.measured = Date{doubleFromJson(requireMember(item, "measured"), "measured")};
        cache.entries.insert_or_assign(path, entry);
    }
    return cache;
}

} // namespace tidbin

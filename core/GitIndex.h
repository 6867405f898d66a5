#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidbin {

// The paths a git index file (.git/index) lists, read straight from the file: versions 2, 3
// and 4 with SHA-1 object names, the layout git writes. It answers only what the git proof
// asks: whether a path, or anything under a folder, is in the index.
//
// It keeps the names alone (git's readers make an object of each entry), checks the file's
// checksum as git does, every length in it (a name's length in its flags, in version 4 too)
// and the extended flags (only those git defines), and takes a name ending in "/" only in a
// sparse index: a file that does not add up exactly, or that git would call corrupt, is not
// read at all.
class GitIndex {
public:
    // The index in `file`. A file that does not exist is an empty index (a repository with
    // nothing added yet). Absent when the file cannot be read, or is not an index this reader
    // understands in full: another version, other object names, a split index (its entries
    // lie in a second file), a required extension it does not know, any length out of place, a
    // checksum that does not match.
    static std::optional<GitIndex> read(const std::string& file);
    // The same, from the file's bytes.
    static std::optional<GitIndex> parse(std::string_view bytes);

    // read() into this object, in place of what it held: its storage is used again, and
    // `buffer` holds the file's bytes (kept for the next load). False, and empty, where
    // read() would be absent.
    bool load(const std::string& file, std::string& buffer);
    // parse() into this object, the same way.
    bool assign(std::string_view bytes);

    // Whether `path` ("/"-separated, relative to the work tree) is an entry itself.
    bool holds(std::string_view path) const;
    // Whether any entry lies under the folder `path`.
    bool holdsUnder(std::string_view path) const;

    size_t size() const { return spans_.size(); }

private:
    std::string_view path(size_t i) const {
        return std::string_view(names_).substr(spans_[i].first, spans_[i].second);
    }
    // assign() without clearing on failure.
    bool parseInto(std::string_view bytes);
    // The index of the first path not less than `name`.
    size_t lowerBound(std::string_view name) const;

    // Every path, one after the other, and where each lies in it, in byte order.
    std::string names_;
    std::vector<std::pair<uint32_t, uint32_t>> spans_;
};

} // namespace tidbin

#include "core/GitIndex.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tidbin {

namespace {

// Sizes in the file, as git writes them (read-cache.c).
constexpr size_t headerSize = 12;
constexpr size_t hashSize = 20;                      // SHA-1
constexpr size_t entryFixedSize = 40 + hashSize + 2; // stat data, name, flags
constexpr uint16_t extendedFlag = 0x4000;
constexpr uint16_t nameLengthMask = 0x0fff;
// The extended flags git defines (intent to add, skip worktree); any other bit is a format
// git does not know, and it refuses the file.
constexpr uint16_t knownExtendedFlags = 0x6000;

uint32_t be32(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

uint16_t be16(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return uint16_t(b[0] << 8 | b[1]);
}

// Version 4's prefix length: git's offset varint (each continuation adds one before the
// shift). Absent on overflow or at the end of the bytes.
std::optional<size_t> varint(std::string_view bytes, size_t& at) {
    if (at >= bytes.size()) return std::nullopt;
    auto c = static_cast<unsigned char>(bytes[at++]);
    uint64_t value = c & 127;
    while (c & 128) {
        if (at >= bytes.size() || value > (UINT64_MAX >> 8)) return std::nullopt;
        c = static_cast<unsigned char>(bytes[at++]);
        value = ((value + 1) << 7) + (c & 127);
    }
    return static_cast<size_t>(value);
}

} // namespace

std::optional<GitIndex> GitIndex::read(const std::string& file) {
    GitIndex index;
    std::string buffer;
    if (!index.load(file, buffer)) return std::nullopt;
    return index;
}

std::optional<GitIndex> GitIndex::parse(std::string_view bytes) {
    GitIndex index;
    if (!index.assign(bytes)) return std::nullopt;
    return index;
}

bool GitIndex::load(const std::string& file, std::string& buffer) {
    names_.clear();
    spans_.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT;
    struct stat st;
    size_t size = 0;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        size = static_cast<size_t>(st.st_size);
        // Grown only: a buffer used again is written over, not cleared.
        if (buffer.size() < size) buffer.resize(size);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, buffer.data() + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // A file that changed size while read is not the index any more.
        ok = done == size;
    }
    ::close(fd);
    return ok && assign(std::string_view(buffer.data(), size));
}

bool GitIndex::assign(std::string_view bytes) {
    names_.clear();
    spans_.clear();
    if (!parseInto(bytes)) {
        names_.clear();
        spans_.clear();
        return false;
    }
    return true;
}

bool GitIndex::parseInto(std::string_view bytes) {
    if (bytes.size() < headerSize + hashSize || bytes.substr(0, 4) != "DIRC") return false;
    const uint32_t version = be32(bytes.data() + 4);
    if (version < 2 || version > 4) return false;
    const uint32_t count = be32(bytes.data() + 8);
    const size_t end = bytes.size() - hashSize; // the checksum follows everything
    // The SHA-1 of all before it, or nothing but zeros where git was told not to write it
    // (index.skipHash).
    const std::string_view checksum = bytes.substr(end);
    if (checksum.find_first_not_of('\0') != std::string_view::npos) {
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), end, digest);
        if (std::memcmp(digest, checksum.data(), hashSize) != 0) return false;
    }
    // Each entry takes more than its fixed part: a count the file cannot hold is a lie.
    if (count > (end - headerSize) / entryFixedSize) return false;

    spans_.reserve(count);
    names_.reserve(end - headerSize);
    size_t at = headerSize;
    // The previous name: where it lies in names_ (appending may move the bytes).
    size_t previousAt = 0, previousLength = 0;
    bool ordered = true;
    // Whether a name ends in "/": a sparse index's folder entry, in an index that says it is one.
    bool folderEntries = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (end - at < entryFixedSize) return false;
        const uint16_t flags = be16(bytes.data() + at + entryFixedSize - 2);
        size_t fixed = entryFixedSize;
        if (flags & extendedFlag) {
            if (version < 3 ||
                (be16(bytes.data() + at + entryFixedSize) & ~knownExtendedFlags) != 0)
                return false;
            fixed += 2;
        }
        size_t nameAt = at + fixed;
        if (nameAt > end) return false;
        const size_t begin = names_.size();
        if (version == 4) {
            // The name is the previous one less its last `strip` bytes, then what follows.
            const std::optional<size_t> strip = varint(bytes.substr(0, end), nameAt);
            if (!strip || *strip > previousLength) return false;
            const size_t nul = bytes.substr(0, end).find('\0', nameAt);
            if (nul == std::string_view::npos) return false;
            const size_t kept = previousLength - *strip;
            names_.resize(begin + kept);
            std::memmove(names_.data() + begin, names_.data() + previousAt, kept);
            names_.append(bytes.substr(nameAt, nul - nameAt));
            at = nul + 1;
            // Git takes the whole name's length from the flags, as in the other versions.
            if ((flags & nameLengthMask) != std::min<size_t>(names_.size() - begin, nameLengthMask))
                return false;
        } else {
            const size_t nul = bytes.substr(0, end).find('\0', nameAt);
            if (nul == std::string_view::npos) return false;
            const size_t length = nul - nameAt;
            // The name's length is in the flags up to 0xfff; the entry is padded with one to
            // eight NULs to a multiple of eight bytes.
            if ((flags & nameLengthMask) != std::min<size_t>(length, nameLengthMask)) return false;
            const size_t entrySize = (fixed + length + 8) & ~size_t(7);
            if (entrySize > end - at) return false;
            for (size_t pad = nul; pad < at + entrySize; ++pad)
                if (bytes[pad] != '\0') return false;
            names_.append(bytes.substr(nameAt, length));
            at += entrySize;
        }
        const size_t length = names_.size() - begin;
        if (length == 0 || names_.size() > UINT32_MAX) return false;
        spans_.emplace_back(uint32_t(begin), uint32_t(length));
        folderEntries = folderEntries || names_.back() == '/';
        // git writes the entries in byte order (several stages of one name in a row).
        const std::string_view names = names_;
        if (names.substr(begin, length) < names.substr(previousAt, previousLength)) ordered = false;
        previousAt = begin;
        previousLength = length;
    }

    // Extensions: a four-byte name and a length each. A name starting with a capital is
    // optional; any other changes what the entries mean and must be understood: "sdir"
    // (folders standing for all they hold, which holdsUnder counts as held) is.
    bool sparse = false;
    while (at < end) {
        if (end - at < 8) return false;
        const std::string_view name = bytes.substr(at, 4);
        const uint32_t length = be32(bytes.data() + at + 4);
        if (name == "link") return false; // a split index: the rest is elsewhere
        if (!(name[0] >= 'A' && name[0] <= 'Z') && name != "sdir") return false;
        if (length > end - at - 8) return false;
        sparse = sparse || name == "sdir";
        at += 8 + length;
    }
    // Git takes folder entries in any other index for damage, and reads such a file its own
    // way.
    if (at != end || (folderEntries && !sparse)) return false;

    if (!ordered)
        std::sort(spans_.begin(), spans_.end(), [this](auto a, auto b) {
            return std::string_view(names_).substr(a.first, a.second) <
                   std::string_view(names_).substr(b.first, b.second);
        });
    return true;
}

size_t GitIndex::lowerBound(std::string_view name) const {
    size_t low = 0, high = spans_.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (path(middle) < name)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool GitIndex::holds(std::string_view path) const {
    const size_t at = lowerBound(path);
    return at < spans_.size() && this->path(at) == path;
}

bool GitIndex::holdsUnder(std::string_view path) const {
    std::string prefix(path);
    prefix += '/';
    const size_t at = lowerBound(prefix);
    return at < spans_.size() && this->path(at).starts_with(prefix);
}

} // namespace tidbin

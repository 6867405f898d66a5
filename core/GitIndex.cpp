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
constexpr size_t hashSize = 20;             // SHA-1
constexpr size_t entryFixedSize = 40 + hashSize + 2; // stat data, name, flags
constexpr uint16_t extendedFlag = 0x4000;
constexpr uint16_t nameLengthMask = 0x0fff;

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
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return GitIndex();
        return std::nullopt;
    }
    struct stat st;
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        // Not zeroed first: read() fills it.
        size = static_cast<size_t>(st.st_size);
        bytes = std::make_unique_for_overwrite<char[]>(size);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, bytes.get() + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // A file that changed size while read is not the index any more.
        ok = done == size;
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return parse(std::string_view(bytes.get(), size));
}

std::optional<GitIndex> GitIndex::parse(std::string_view bytes) {
    if (bytes.size() < headerSize + hashSize || bytes.substr(0, 4) != "DIRC") return std::nullopt;
    const uint32_t version = be32(bytes.data() + 4);
    if (version < 2 || version > 4) return std::nullopt;
    const uint32_t count = be32(bytes.data() + 8);
    const size_t end = bytes.size() - hashSize; // the checksum follows everything
    // The SHA-1 of all before it, or nothing but zeros where git was told not to write it
    // (index.skipHash).
    const std::string_view checksum = bytes.substr(end);
    if (checksum.find_first_not_of('\0') != std::string_view::npos) {
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), end, digest);
        if (std::memcmp(digest, checksum.data(), hashSize) != 0) return std::nullopt;
    }
    // Each entry takes more than its fixed part: a count the file cannot hold is a lie.
    if (count > (end - headerSize) / entryFixedSize) return std::nullopt;

    GitIndex index;
    index.spans_.reserve(count);
    index.names_.reserve(end - headerSize);
    size_t at = headerSize;
    // The previous name: where it lies in names_ (appending may move the bytes).
    size_t previousAt = 0, previousLength = 0;
    bool ordered = true;
    for (uint32_t i = 0; i < count; ++i) {
        if (end - at < entryFixedSize) return std::nullopt;
        const uint16_t flags = be16(bytes.data() + at + entryFixedSize - 2);
        size_t fixed = entryFixedSize;
        if (flags & extendedFlag) {
            if (version < 3) return std::nullopt;
            fixed += 2;
        }
        size_t nameAt = at + fixed;
        if (nameAt > end) return std::nullopt;
        const size_t begin = index.names_.size();
        if (version == 4) {
            // The name is the previous one less its last `strip` bytes, then what follows.
            const std::optional<size_t> strip = varint(bytes.substr(0, end), nameAt);
            if (!strip || *strip > previousLength) return std::nullopt;
            const size_t nul = bytes.substr(0, end).find('\0', nameAt);
            if (nul == std::string_view::npos) return std::nullopt;
            const size_t kept = previousLength - *strip;
            index.names_.resize(begin + kept);
            std::memmove(index.names_.data() + begin, index.names_.data() + previousAt, kept);
            index.names_.append(bytes.substr(nameAt, nul - nameAt));
            at = nul + 1;
        } else {
            const size_t nul = bytes.substr(0, end).find('\0', nameAt);
            if (nul == std::string_view::npos) return std::nullopt;
            const size_t length = nul - nameAt;
            // The name's length is in the flags up to 0xfff; the entry is padded with one to
            // eight NULs to a multiple of eight bytes.
            if ((flags & nameLengthMask) != std::min<size_t>(length, nameLengthMask))
                return std::nullopt;
            const size_t entrySize = (fixed + length + 8) & ~size_t(7);
            if (entrySize > end - at) return std::nullopt;
            for (size_t pad = nul; pad < at + entrySize; ++pad)
                if (bytes[pad] != '\0') return std::nullopt;
            index.names_.append(bytes.substr(nameAt, length));
            at += entrySize;
        }
        const size_t length = index.names_.size() - begin;
        if (length == 0 || index.names_.size() > UINT32_MAX) return std::nullopt;
        index.spans_.emplace_back(uint32_t(begin), uint32_t(length));
        // git writes the entries in byte order (several stages of one name in a row).
        const std::string_view names = index.names_;
        if (names.substr(begin, length) < names.substr(previousAt, previousLength))
            ordered = false;
        previousAt = begin;
        previousLength = length;
    }

    // Extensions: a four-byte name and a length each. A name starting with a capital is
    // optional; any other changes what the entries mean and must be understood: "sdir"
    // (folders standing for all they hold, which holdsUnder counts as held) is.
    while (at < end) {
        if (end - at < 8) return std::nullopt;
        const std::string_view name = bytes.substr(at, 4);
        const uint32_t length = be32(bytes.data() + at + 4);
        if (name == "link") return std::nullopt; // a split index: the rest is elsewhere
        if (!(name[0] >= 'A' && name[0] <= 'Z') && name != "sdir") return std::nullopt;
        if (length > end - at - 8) return std::nullopt;
        at += 8 + length;
    }
    if (at != end) return std::nullopt;

    if (!ordered)
        std::sort(index.spans_.begin(), index.spans_.end(), [&index](auto a, auto b) {
            return std::string_view(index.names_).substr(a.first, a.second) <
                   std::string_view(index.names_).substr(b.first, b.second);
        });
    return index;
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

/*
 * Gives a descriptor one owner: copying is barred, and moving leaves -1 or swaps.
 */
#pragma once

#include <unistd.h>
#include <utility>

namespace tidbin {

// A file descriptor, closed when the object goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept
        : fd_(other.release()) {}
    // The descriptor held here before stays open until `other` closes it.
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // The caller must close the result; the destructor then finds -1.
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

} // namespace tidbin

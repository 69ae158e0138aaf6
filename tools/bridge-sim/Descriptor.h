#pragma once

#include <unistd.h>

#include <utility>

namespace orvanel::bridgesim {

// Owns one file descriptor and closes it when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }

    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace orvanel::bridgesim

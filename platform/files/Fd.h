#pragma once
// A file descriptor owned by one object: closed when it goes.

#include <unistd.h>

#include <utility>

namespace platform::files {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept
    {
        Reset(std::exchange(o.fd, -1));
        return *this;
    }
    ~Fd() { Reset(); }
    // Closes the one held, and holds `f` instead.
    void Reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
};

} // namespace platform::files

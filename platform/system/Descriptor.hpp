#pragma once
// An owned file descriptor, closed when it goes out of scope. Moves hand the
// descriptor on; copies do not exist.

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace veltrin::platform {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    [[nodiscard]] int get() const noexcept { return m_fd; }
    // Hands the descriptor over: it is no longer closed here.
    int release() noexcept { return std::exchange(m_fd, -1); }
    // Closes now: 0, or the errno of a failed close (a write that did not land).
    [[nodiscard]] int close() noexcept { return ::close(std::exchange(m_fd, -1)) == 0 ? 0 : errno; }

private:
    int m_fd;
};

} // namespace veltrin::platform

#pragma once
// The one owning file descriptor of the platform layer: closed exactly once, when the owner goes
// away or is reset, never twice and never retried after EINTR.

#include <utility>

namespace platform {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int Get() const noexcept { return fd_; }
    [[nodiscard]] bool IsValid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return IsValid(); }

    // Gives up ownership without closing.
    [[nodiscard]] int Release() noexcept { return std::exchange(fd_, -1); }

    // Closes the descriptor held (an error of close is lost) and takes `fd`.
    void Reset(int fd = -1) noexcept;

    // Closes the descriptor held; 0 or the errno value of close. The descriptor is released
    // either way. 0 when nothing was held.
    [[nodiscard]] int Close() noexcept;

private:
    int fd_ = -1;
};

} // namespace platform

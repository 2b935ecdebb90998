#pragma once
// The one way the platform layer turns a failed system call into an error code, and retries a
// call that a signal interrupted.

#include <cerrno>
#include <system_error>

namespace platform {

// The errno value of the call that just failed, in the system category.
[[nodiscard]] inline std::error_code LastSystemError() noexcept {
    return {errno, std::system_category()};
}

// `code` (an errno value) in the system category.
[[nodiscard]] inline std::error_code SystemError(int code) noexcept {
    return {code, std::system_category()};
}

// Calls `call` again for as long as it fails with EINTR; returns its last result. Never for
// close(): Linux releases the descriptor even when close is interrupted.
template <typename Call>
[[nodiscard]] auto RetryAfterSignal(Call&& call) -> decltype(call()) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

} // namespace platform

#include <platform/ThreadId.h>

#include <unistd.h>

namespace platform {

std::uint32_t GetCurrentThreadId() {
    // Not cached: a forked child's thread has a number of its own.
    return static_cast<std::uint32_t>(::gettid());
}

} // namespace platform

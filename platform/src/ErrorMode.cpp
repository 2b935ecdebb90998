/*
 * Keeps one process-wide mode value in an atomic; SetErrorMode swaps in a new value and returns
 * the previous one.
 */
#include <platform/ErrorMode.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<std::uint32_t> gErrorMode{0};

} // namespace

std::uint32_t SetErrorMode(std::uint32_t mode) {
    return gErrorMode.exchange(mode);
}

std::uint32_t GetErrorMode() {
    return gErrorMode.load();
}

} // namespace platform

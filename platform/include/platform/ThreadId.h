#pragma once
// The system's number of the calling thread, as process lists and debuggers show it.

#include <cstdint>

namespace platform {

// Unique among the threads that run now; a number may be reused after its thread ended.
std::uint32_t GetCurrentThreadId();

} // namespace platform

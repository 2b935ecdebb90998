#pragma once
// The process's error mode: which system error boxes it suppresses. Linux shows no such boxes,
// so the mode is only kept, for the code that sets and reads it.

#include <cstdint>

namespace platform {

inline constexpr std::uint32_t SEM_FAILCRITICALERRORS = 0x0001;
inline constexpr std::uint32_t SEM_NOGPFAULTERRORBOX = 0x0002;
inline constexpr std::uint32_t SEM_NOOPENFILEERRORBOX = 0x8000;

// Sets the mode and returns the one set before.
std::uint32_t SetErrorMode(std::uint32_t mode);
std::uint32_t GetErrorMode();

} // namespace platform

#pragma once
// Whether this build runs under AddressSanitizer: g++ and clang say so in different ways.

namespace kestrun_test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool KAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool KAddressSanitizer = true;
#else
inline constexpr bool KAddressSanitizer = false;
#endif
#else
inline constexpr bool KAddressSanitizer = false;
#endif

} // namespace kestrun_test

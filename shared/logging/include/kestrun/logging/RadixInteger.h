#pragma once
// Numbers written in a chosen base or with a printf float format, for log text.

#include <cstddef>
#include <cstdint>
#include <kestrun/estd/variant.h>

namespace kestrun::logging {

struct RadixInteger {
    estd::variant<std::int32_t, std::uint32_t, std::int64_t, std::uint64_t> value;
    std::int32_t radix = 10;

    // Writes the value in radix 8, 10 or 16 (lower-case, no prefix); any other radix writes
    // nothing. A variant without a value throws estd::bad_variant_access.
    void format(char* buffer, std::size_t size) const;
};

struct FloatFormat {
    double value = 0.0;
    std::int32_t precision = -1; // negative: the format's default
    std::int32_t style = 0;      // 0 fixed, 1 scientific, 2 general

    // Any other style writes nothing.
    void format(char* buffer, std::size_t size) const;
};

} // namespace kestrun::logging

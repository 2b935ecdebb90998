#pragma once
// Colour labels are stored as a bit mask, one bit per colour index.

#include <cstdint>

struct ColorUtils {
    // The bit of the index, modulo 32, as the int32 bit pattern that is stored. The index must not
    // be negative.
    static std::int32_t ColorMaskOfIndex(std::int32_t index);
};

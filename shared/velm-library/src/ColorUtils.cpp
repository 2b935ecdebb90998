#include <kestrun/velm_library/ColorUtils.h>

#include <kestrun/assert.h>

std::int32_t ColorUtils::ColorMaskOfIndex(std::int32_t index) {
    KESTRUN_ASSERT(index >= 0);
    // Unsigned, so that index 31 and beyond have a defined result.
    return static_cast<std::int32_t>(std::uint32_t{1} << (index & 31));
}

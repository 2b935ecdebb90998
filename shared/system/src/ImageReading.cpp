/*
 * Raises the image readers' exceptions and provides exact reads and overflow-checked relative
 * seeks.
 */
#include "ImageReading.h"

#include <core/TException.h>
#include <core/TLocalizedText.h>

#include <limits>

namespace image_reading {

void ThrowReadPastEnd() {
    throw TException(TLocalizedText(u"Read past end-of-data"));
}

void ThrowInvalidDosImage() {
    throw TException(TLocalizedText(u"Invalid DOS image."));
}

void ThrowInvalidElfImage() {
    throw TException(TLocalizedText(u"Invalid ELF image."));
}

void ReadExactly(AImageDevice& device, void* buffer, int32_t count) {
    int32_t countRead = 0;
    // A false return and a short count both become a read past the end.
    if (!device.Read(buffer, count, &countRead) || countRead != count) {
        ThrowReadPastEnd();
    }
}

void SeekBy(AImageDevice& device, int64_t distance) {
    const int64_t position = device.Tell();
    // The bound is checked before adding, so position + distance cannot overflow; a distance of 0
    // always passes.
    if (distance > 0 ? position > std::numeric_limits<int64_t>::max() - distance
                     : position < std::numeric_limits<int64_t>::min() - distance) {
        ThrowReadPastEnd();
    }
    device.Seek(position + distance);
}

} // namespace image_reading

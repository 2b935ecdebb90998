#pragma once
// What the image readers share: exact reads, the position guard and their exceptions.

#include <system/ImageDevice.h>

#include <cstdint>

namespace image_reading {

[[noreturn]] void ThrowReadPastEnd();
[[noreturn]] void ThrowInvalidDosImage();
[[noreturn]] void ThrowInvalidElfImage();

// Throws "Read past end-of-data" unless all count bytes arrive.
void ReadExactly(AImageDevice& device, void* buffer, int32_t count);

// Moves by a signed distance; a position that would leave the 64-bit range is a read past the
// end of the data.
void SeekBy(AImageDevice& device, int64_t distance);

// Puts the device's position back when the scope ends, also while an exception passes.
class TPositionRestorer {
public:
    explicit TPositionRestorer(AImageDevice& device) : mDevice(device), mPosition(device.Tell()) {}
    ~TPositionRestorer() { mDevice.Seek(mPosition); }

    int64_t Position() const { return mPosition; }

    TPositionRestorer(const TPositionRestorer&) = delete;
    TPositionRestorer& operator=(const TPositionRestorer&) = delete;

private:
    AImageDevice& mDevice;
    int64_t mPosition;
};

// Little-endian fields of a header buffer.
inline uint16_t Le16(const unsigned char* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}
inline uint32_t Le32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

} // namespace image_reading

// The module image readers on arbitrary bytes: as a file (ELF or PE by its first bytes), as a PE
// image in both layouts, as an ELF image in both layouts, and the DOS header check. A damaged
// image throws TException or gives no section; it never reads outside the bytes.

#include <system/ImageDevice.h>
#include <system/ModuleImage.h>

#include <core/TException.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace {

void Attempt(const uint8_t* data, size_t size, const std::function<void(AImageDevice&)>& read) {
    TImageMemoryDevice device(data, size);
    try {
        read(device);
    } catch (const TException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Attempt(data, size, [](AImageDevice& device) { ReadFileImageSections(device); });
    Attempt(data, size, [](AImageDevice& device) { ReadImageSections(device, true); });
    Attempt(data, size, [](AImageDevice& device) { ReadImageSections(device, false); });
    Attempt(data, size, [](AImageDevice& device) { CheckDosHeader(device); });
    Attempt(data, size, [](AImageDevice& device) { ReadElfImageSections(device, true); });
    // The memory layout with the bytes standing for one loaded range at a made-up address.
    Attempt(data, size, [size](AImageDevice& device) {
        ReadElfImageSections(device, false, 0x400000, {{0x400000, size}});
    });
    return 0;
}

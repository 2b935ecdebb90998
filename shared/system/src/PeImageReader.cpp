/*
 * Checks the MZ signature of a PE image, then finds the section that holds the entry point. It
 * reads the DOS header, then the NT headers at the offset stored at byte 60, then the section
 * table that follows them.
 */
#include <system/ModuleImage.h>

#include "ImageReading.h"

using namespace image_reading;

namespace {

constexpr int32_t KDosHeaderSize = 64;
constexpr int32_t KNtHeadersSize = 248;
constexpr int32_t KSectionHeaderSize = 40;
// The 64-bit optional header's extra length: its four fields of 8 bytes that are 4 in PE32.
constexpr int64_t KPe32PlusExtra = 16;
constexpr uint16_t KPe32PlusMagic = 0x20B;

} // namespace

void CheckDosHeader(AImageDevice& device) {
    TPositionRestorer restorer(device);
    unsigned char header[KDosHeaderSize];
    ReadExactly(device, header, KDosHeaderSize);
    if (header[0] != 'M' || header[1] != 'Z') {
        ThrowInvalidDosImage();
    }
}

std::vector<ImageSection> ReadImageSections(AImageDevice& device, bool fileLayout) {
    CheckDosHeader(device);
    const uint64_t base = fileLayout ? 0 : static_cast<uint64_t>(device.Tell());

    unsigned char dosHeader[KDosHeaderSize];
    ReadExactly(device, dosHeader, KDosHeaderSize);
    // Offset 60 holds the file offset of the NT headers; the seek is relative to the end of the
    // 64-byte DOS header.
    const auto ntHeadersOffset = static_cast<int32_t>(Le32(dosHeader + 60));
    SeekBy(device, int64_t{ntHeadersOffset} - KDosHeaderSize);

    unsigned char ntHeaders[KNtHeadersSize];
    ReadExactly(device, ntHeaders, KNtHeadersSize);
    const uint16_t sectionCount = Le16(ntHeaders + 6);
    // The 248 bytes end where a PE32 section table begins; a PE32+ optional header is 16 bytes
    // longer, so those 16 bytes are skipped.
    if (Le16(ntHeaders + 24) == KPe32PlusMagic) {
        SeekBy(device, KPe32PlusExtra);
    }
    const uint64_t entry = base + Le32(ntHeaders + 40);

    for (uint16_t i = 0; i < sectionCount; ++i) {
        unsigned char section[KSectionHeaderSize];
        ReadExactly(device, section, KSectionHeaderSize);
        const uint64_t start = base + Le32(section + 12);
        const uint32_t rawSize = Le32(section + 16);
        // A section is matched on its virtual address (offset 12) and raw size (offset 16). With
        // file layout, the reported start is the raw data offset at offset 20.
        if (start <= entry && entry - start < rawSize) {
            int32_t nameLength = 0;
            // A name that fills all 8 bytes has no NUL.
            while (nameLength < 8 && section[nameLength] != 0) {
                ++nameLength;
            }
            const int64_t reportedStart =
                fileLayout ? int64_t{Le32(section + 20)} : static_cast<int64_t>(start);
            return {ImageSection{
                reportedStart, int64_t{rawSize},
                TString::FromUtf8(reinterpret_cast<const char*>(section), nameLength)}};
        }
    }
    return {};
}

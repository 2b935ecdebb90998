/*
 * Finds, in a 64-bit little-endian ELF image read from a device, the allocated section that holds
 * the entry point, and reports its start, size and name. TSectionTable reads section headers and
 * names on demand, and takes an extended count or name-table index from section 0. Each offset
 * taken from the file is checked for overflow before it becomes a device position. The start is a
 * file position, or for a loaded program the biased address, which counts only when one mapped
 * range covers the whole section.
 */
#include <system/ModuleImage.h>

#include "ImageReading.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <elf.h>
#include <limits>

using namespace image_reading;

namespace {

static_assert(std::endian::native == std::endian::little,
              "ELF headers are read in the host's byte order");

// Offsets inside the image come from the file: every sum is checked before it becomes a
// position, so that a damaged header gives an error instead of an overflow.
int64_t ImagePosition(int64_t origin, uint64_t offset) {
    // A negative origin, or a sum above INT64_MAX, throws; for example origin 16 with offset
    // INT64_MAX - 8 is refused.
    if (origin < 0 ||
        offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - origin)) {
        ThrowReadPastEnd();
    }
    return origin + static_cast<int64_t>(offset);
}

class TSectionTable {
public:
    TSectionTable(AImageDevice& device, int64_t origin, const Elf64_Ehdr& header)
        : mDevice(device), mOrigin(origin), mOffset(header.e_shoff), mEntrySize(header.e_shentsize),
          mCount(header.e_shnum) {
        // An e_shoff of 0 means there is no section table, so Count() is 0 and no section is read.
        if (mOffset == 0) {
            mCount = 0;
            return;
        }
        // Entries are stepped by e_shentsize but each is read as a full Elf64_Shdr; this check
        // also keeps At() from dividing by zero.
        if (mEntrySize < sizeof(Elf64_Shdr)) {
            ThrowInvalidElfImage();
        }
        // Counts and the name-table index that do not fit the header are kept in section 0.
        if (mCount == 0 || header.e_shstrndx == SHN_XINDEX) {
            const Elf64_Shdr first = At(0);
            if (mCount == 0) {
                mCount = first.sh_size;
            }
            mNameTable = header.e_shstrndx == SHN_XINDEX ? first.sh_link : header.e_shstrndx;
        } else {
            mNameTable = header.e_shstrndx;
        }
    }

    uint64_t Count() const { return mCount; }

    Elf64_Shdr At(uint64_t index) {
        // Refuses any index whose byte offset, mOffset + index * mEntrySize, would wrap past 2^64.
        if (index > (std::numeric_limits<uint64_t>::max() - mOffset) / mEntrySize) {
            ThrowReadPastEnd();
        }
        mDevice.Seek(ImagePosition(mOrigin, mOffset + index * mEntrySize));
        Elf64_Shdr section;
        ReadExactly(mDevice, &section, sizeof section);
        return section;
    }

    TString NameOf(const Elf64_Shdr& section) {
        if (mNameTable == SHN_UNDEF) {
            return TString();
        }
        if (mNameTable >= mCount) {
            ThrowInvalidElfImage();
        }
        const Elf64_Shdr names = At(mNameTable);
        // The name's offset must fall inside the name table, and a NOBITS table has no bytes in
        // the file to read.
        if (section.sh_name >= names.sh_size || names.sh_type == SHT_NOBITS) {
            ThrowInvalidElfImage();
        }
        // A name runs to its NUL, which must lie inside the name table.
        constexpr uint64_t KLongestName = 4096;
        const uint64_t room = std::min(names.sh_size - section.sh_name, KLongestName);
        if (names.sh_offset > std::numeric_limits<uint64_t>::max() - section.sh_name) {
            ThrowReadPastEnd();
        }
        mDevice.Seek(ImagePosition(mOrigin, names.sh_offset + section.sh_name));
        char buffer[KLongestName];
        int32_t countRead = 0;
        mDevice.Read(buffer, static_cast<int32_t>(room), &countRead);
        const void* end = std::memchr(buffer, 0, static_cast<size_t>(countRead));
        // No NUL was found. If fewer bytes than room came back, the data ended early; otherwise
        // the name runs past the table or past 4096 bytes, as a 5000-byte name would.
        if (end == nullptr) {
            if (static_cast<uint64_t>(countRead) < room) {
                ThrowReadPastEnd();
            }
            ThrowInvalidElfImage();
        }
        return TString::FromUtf8(buffer,
                                 static_cast<int32_t>(static_cast<const char*>(end) - buffer));
    }

private:
    AImageDevice& mDevice;
    int64_t mOrigin;
    uint64_t mOffset;
    uint64_t mEntrySize;
    uint64_t mCount;
    uint64_t mNameTable = SHN_UNDEF;
};

// Tested as a difference so that start + size cannot wrap; a size of 0 contains nothing.
bool Contains(uint64_t start, uint64_t size, uint64_t address) {
    return start <= address && address - start < size;
}

bool InsideLoadedRange(uint64_t start, uint64_t size,
                       const std::vector<ImageAddressRange>& loaded) {
    for (const ImageAddressRange& range : loaded) {
        // The section must start inside the range and fit in what remains of the range after its
        // start.
        if (Contains(range.address, range.size, start) &&
            size <= range.size - (start - range.address)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<ImageSection> ReadElfImageSections(AImageDevice& device, bool fileLayout,
                                               uint64_t loadBias,
                                               const std::vector<ImageAddressRange>& loaded) {
    TPositionRestorer restorer(device);
    const int64_t origin = device.Tell();

    Elf64_Ehdr header;
    ReadExactly(device, &header, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        ThrowInvalidElfImage();
    }

    TSectionTable table(device, origin, header);
    for (uint64_t i = 0; i < table.Count(); ++i) {
        const Elf64_Shdr section = table.At(i);
        // Only the first allocated section with file contents whose address span holds e_entry is
        // used.
        if ((section.sh_flags & SHF_ALLOC) == 0 || section.sh_type == SHT_NOBITS ||
            !Contains(section.sh_addr, section.sh_size, header.e_entry)) {
            continue;
        }
        // The size is converted to int64 below, so a larger size is refused.
        if (section.sh_size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            ThrowInvalidElfImage();
        }
        int64_t start = 0;
        if (fileLayout) {
            start = ImagePosition(origin, section.sh_offset);
        } else {
            // Where the section is not mapped there is nothing to read in memory.
            const uint64_t address = loadBias + section.sh_addr;
            // The check address < loadBias catches a wrapped sum: loadBias 0x1000 with sh_addr
            // 0xFFFFFFFFFFFFF800 gives 0x800.
            if (address < loadBias ||
                address > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
                !InsideLoadedRange(address, section.sh_size, loaded)) {
                continue;
            }
            start = static_cast<int64_t>(address);
        }
        return {ImageSection{start, static_cast<int64_t>(section.sh_size), table.NameOf(section)}};
    }
    return {};
}

#pragma once
// Finds the code of an executable image: the section that contains the entry point, as file
// offsets or as addresses of the loaded program. Windows images (PE) are read as their headers
// say; the running program, an ELF image, is read from its file and placed where the loader
// put it.
//
// Every failure is a TException with an on-the-fly text: "Invalid DOS image." for a PE image
// without "MZ", "Invalid ELF image." for a damaged ELF header or section table, and
// "Read past end-of-data" for a truncated image. Nothing is logged here.

#include <core/TString.h>
#include <system/ImageDevice.h>

#include <cstdint>
#include <vector>

struct ImageSection {
    // An address in this process (memory layout) or an offset on the device (file layout).
    int64_t start = 0;
    int64_t size = 0;
    TString name;
};

// The running program's code section as loaded: start is its address, size its length.
std::vector<ImageSection> ReadModuleImage();

// The image at the device's position, with file offsets; the device's position is put back.
// An ELF image is read as one; anything else is read as a PE image.
std::vector<ImageSection> ReadFileImageSections(AImageDevice& device);

// A PE image at the device's position. In the memory layout that position is the image's base
// address, and section starts are base + VirtualAddress; in the file layout they are
// PointerToRawData. The size is SizeOfRawData in both.
std::vector<ImageSection> ReadImageSections(AImageDevice& device, bool fileLayout);

// Throws unless a 64-byte DOS header starting with "MZ" is at the device's position; the
// position is put back in every case.
void CheckDosHeader(AImageDevice& device);

// An address range in this process that can be read.
struct ImageAddressRange {
    uint64_t address = 0;
    uint64_t size = 0;
};

// An ELF image (64-bit, little-endian) whose file starts at the device's position. The section
// that contains the entry point, allocated and stored in the file, is the result. In the file
// layout its start is its file offset. In the memory layout its start is loadBias + its
// address, and it counts only when it lies inside one of the loaded ranges, so that reading it
// from memory stays within mapped memory. The device's position is put back.
std::vector<ImageSection> ReadElfImageSections(AImageDevice& device, bool fileLayout,
                                               uint64_t loadBias = 0,
                                               const std::vector<ImageAddressRange>& loaded = {});

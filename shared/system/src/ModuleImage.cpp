#include <system/ModuleImage.h>

#include "ImageReading.h"

#include <platform/LoadedProgram.h>

#include <cstring>
#include <elf.h>

using namespace image_reading;

std::vector<ImageSection> ReadModuleImage() {
    // The program's section headers are not loaded, so they come from the file the kernel
    // mapped, and the loader tells where that file's contents now lie.
    const platform::LoadedProgram program = platform::MainLoadedProgram();
    std::vector<ImageAddressRange> loaded;
    loaded.reserve(program.readableSegments.size());
    for (const platform::LoadedSegment& segment : program.readableSegments) {
        loaded.push_back({segment.address, segment.size});
    }
    TImageFileDevice file{kestrun::filesystem::path(platform::RunningProgramImageFile())};
    return ReadElfImageSections(file, false, program.loadBias, loaded);
}

std::vector<ImageSection> ReadFileImageSections(AImageDevice& device) {
    TPositionRestorer restorer(device);
    unsigned char magic[SELFMAG] = {};
    int32_t countRead = 0;
    device.Read(magic, SELFMAG, &countRead);
    device.Seek(restorer.Position());
    if (countRead == SELFMAG && std::memcmp(magic, ELFMAG, SELFMAG) == 0) {
        return ReadElfImageSections(device, true);
    }
    CheckDosHeader(device);
    return ReadImageSections(device, true);
}

#pragma once
// What a caller restricts a label to when it looks for something that fits a hot-swap target, and
// the file kinds that no file-kind parameter of a label query ever includes.

#include <cstdint>

struct THotSwapFilter {
    // 0 a device type (mDeviceType: 1 instrument, 2 audio effect, 4 MIDI effect); 1 a device chain
    // inside an instrument (drum pads); 2 a file kind (mFileKindMask, bits of files.file_kind);
    // 3 anything.
    std::int32_t mKind = 0;
    std::int32_t mDeviceType = 0;
    std::int32_t mFileKindMask = 0;

    // Unset when kind and device type are both 0.
    bool IsSet() const { return mKind != 0 || mDeviceType != 0; }
};

// The file_kind bits 2, 4, 64, 256, 512, 2048, 4096 and 32768.
inline constexpr std::int32_t KExcludedFileKindMask = 0x9B46;

// The mask a runner binds to :filekind, :audiofilekind or :presetfilekind.
constexpr std::int32_t SExcludeFileKinds(std::int32_t fileKindMask) {
    return fileKindMask & ~KExcludedFileKindMask;
}

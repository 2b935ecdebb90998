#pragma once
// The questions the rest of the system asks of the file-type table. None of them fails: an id,
// code or name without a row answers the id 0, the code 0, no extensions or the empty text.

#include <kestrun/filesystem/Path.h>
#include <quarnix/FileTypeMask.h>

#include <cstdint>
#include <vector>

class AFileTypes {
public:
    // In memory only; anything stored uses the four-character code. 71 to 76 are folder kinds.
    using TFileType = std::int32_t;

    static constexpr std::int32_t KFileTypeCount = 76;

    AFileTypes() = delete;

    static TFileType FileTypeFromFourCC(std::int32_t fourCC);
    static std::int32_t FourCCOfFileType(TFileType fileType);
    static const std::vector<const char*>& ExtensionsOfFileType(TFileType fileType);
    static const char* ShortNameOfFileType(TFileType fileType);

    // From the file name alone (the file need not exist): only the last extension counts, in
    // any letter case. 0 when the name has no known extension or its type is not in the mask.
    static TFileType FileTypeOfPathInMask(const kestrun::filesystem::path& path,
                                          TFileTypeMask mask);
    static TFileType FileTypeOfPath(const kestrun::filesystem::path& path);
};

#pragma once
// The process-wide file-type table: built once, on first use, by whichever thread gets there
// first, and read-only afterwards, so lookups take no lock.

#include <quarnix/FileTypeInfo.h>
#include <quarnix/FileTypes.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TFileTypeRegistry {
public:
    using TFileTypeToInfoMap = std::unordered_map<AFileTypes::TFileType, TFileTypeInfo>;

    TFileTypeRegistry();
    TFileTypeRegistry(const TFileTypeRegistry&) = delete;
    TFileTypeRegistry& operator=(const TFileTypeRegistry&) = delete;

    // A key already present keeps its entry. Returns the registry, so that rows chain.
    TFileTypeRegistry& AddFileType(AFileTypes::TFileType fileType, std::int32_t fourCC,
                                   const char* description, const char* shortName,
                                   std::vector<const char*>&& extensions, std::int32_t macType,
                                   bool flag);
    TFileTypeRegistry& AddFileType(AFileTypes::TFileType fileType, std::int32_t fourCC,
                                   const char* description);

    // Each answers the default row (id 0, code 0) when nothing matches.
    const TFileTypeInfo& InfoForFileType(AFileTypes::TFileType fileType) const noexcept;
    const TFileTypeInfo& InfoForFourCC(std::int32_t fourCC) const noexcept;
    // UTF-8 with its dot, in any letter case: ".WAV" finds ".wav", "wav" finds nothing.
    const TFileTypeInfo& InfoForExtension(const std::string& extension) const;

    const TFileTypeToInfoMap& FileTypeToInfoMap() const noexcept { return mFileTypeToInfoMap; }

private:
    TFileTypeInfo mDefaultInfo;
    // Owns the rows; node-based, so the addresses in the other two maps stay valid.
    TFileTypeToInfoMap mFileTypeToInfoMap;
    std::unordered_map<std::int32_t, const TFileTypeInfo*> mFourCCToInfoMap;
    // Keys lower-cased code point by code point.
    std::unordered_map<std::string, const TFileTypeInfo*> mExtensionToInfoMap;
};

// The table, built on the first call.
const TFileTypeRegistry& SFileTypeRegistry();

#pragma once
// One row of the file-type table. The texts are static strings that the row refers to; the row
// owns only its extension vector.

#include <quarnix/FileTypes.h>

#include <cstdint>
#include <utility>
#include <vector>

class TFileTypeInfo {
public:
    TFileTypeInfo(AFileTypes::TFileType fileType, std::int32_t fourCC, const char* description,
                  const char* shortName, std::vector<const char*>&& extensions,
                  std::int32_t macType, bool flag)
        : mFileType(fileType), mFourCC(fourCC), mMacType(macType), mFlag(flag),
          mExtensions(std::move(extensions)), mDescription(description), mShortName(shortName) {}

    // Only the registry's default row has no code.
    bool IsValid() const noexcept { return mFourCC != 0; }

    AFileTypes::TFileType mFileType;
    std::int32_t mFourCC;
    // Classic Mac OS type code; carried as the table gives it.
    std::int32_t mMacType;
    bool mFlag;
    // Lower case, each with its leading dot, in table order.
    std::vector<const char*> mExtensions;
    const char* mDescription;
    const char* mShortName;
};

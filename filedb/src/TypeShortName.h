#pragma once
// The short display name of a file type that the search text carries: none for '----', the
// table's short name (the empty text for a code without a row) otherwise.

#include <filedb/FileDatabaseVocabulary.h>

#include <quarnix/FileTypeRegistry.h>
#include <quarnix/FileTypes.h>

#include <cstdint>

inline const char* STypeShortName(std::int32_t fourCC) {
    if (fourCC == KNoTypeCode) {
        return nullptr;
    }
    return SFileTypeRegistry().InfoForFileType(AFileTypes::FileTypeFromFourCC(fourCC)).mShortName;
}

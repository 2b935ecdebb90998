#pragma once
// The records in which callers hand the library's places and virtual folders to the file
// database and get the library roots back.

#include <core/TString.h>

#include <cstdint>
#include <vector>

// A library folder: its row, its folder kind (KNoPlaceRow: the tree is touched but no place is
// made) and its display name.
struct TLibraryFolder {
    static constexpr std::int32_t KNoPlaceRow = -1;
    std::int32_t mFileId = 0;
    std::int32_t mFolderKind = 0;
    TString mName;
};

// A virtual folder as the user defined it.
struct TVirtualFolder {
    TString mName;
    std::int32_t mGroupId = 0;
    std::vector<TString> mPatterns;
};

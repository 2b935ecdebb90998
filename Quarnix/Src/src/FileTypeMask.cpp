/*
 * Matches a path when the mask contains that path's file type.
 */
#include <quarnix/FileTypeMask.h>
#include <quarnix/FileTypes.h>

bool TFileTypeMask::MatchesPath(const kestrun::filesystem::path& path) const {
    return Contains(AFileTypes::FileTypeOfPath(path));
}

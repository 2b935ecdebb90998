/*
 * Resolves a platform known folder, creating it if needed except for ProgramData, and returns an
 * empty path on any failure.
 */
#include <quarnix/KnownFolderPath.h>

#include <kestrun/filesystem/Operations.h>
#include <kestrun/filesystem/PathResolution.h>

namespace kfs = kestrun::filesystem;

kfs::path KnownFolderPath(platform::KnownFolder folder) {
    std::error_code code;
    kfs::path p = kfs::known_folder_path(folder, code);
    if (code || p.empty()) {
        return {};
    }
    // ProgramData is only returned as found; every other folder is created, so callers get a
    // directory that exists.
    if (folder != platform::KnownFolder::ProgramData) {
        kfs::create_directories(p, code);
        if (code) {
            return {};
        }
    }
    return p;
}

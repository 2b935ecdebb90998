/*
 * Returns the platform's temporary folder after creating it and any missing parents; on failure it
 * returns an empty path with the error set.
 */
#include <kestrun/filesystem/Operations.h>
#include <kestrun/filesystem/TempFolder.h>

#include <platform/TempFolder.h>

namespace kestrun::filesystem {

path temp_directory_path(std::error_code& code) {
    path folder(platform::TempFolderPath());
    create_directories(folder, code);
    if (code) {
        return {};
    }
    return folder;
}

} // namespace kestrun::filesystem

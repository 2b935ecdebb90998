#include <platform/FolderListing.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

std::vector<FolderEntry> ListFolder(const std::string& folder, std::error_code& error) {
    error.clear();
    std::vector<FolderEntry> entries;
    DIR* stream = ::opendir(folder.c_str());
    if (stream == nullptr) {
        error = std::error_code(errno, std::system_category());
        return entries;
    }
    const int descriptor = ::dirfd(stream);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno != 0) {
                error = std::error_code(errno, std::system_category());
                entries.clear();
            }
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat status;
            isFolder =
                ::fstatat(descriptor, entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
        }
        entries.push_back(FolderEntry{entry->d_name, isFolder});
    }
    ::closedir(stream);
    return entries;
}

} // namespace platform

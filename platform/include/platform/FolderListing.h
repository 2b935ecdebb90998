#pragma once
// The entries of one folder.

#include <string>
#include <system_error>
#include <vector>

namespace platform {

struct FolderEntry {
    std::string name;      // UTF-8 bytes as stored
    bool isFolder = false; // a folder, or a link to one
};

// Every entry of `folder` (UTF-8 bytes) but "." and "..", in the order the system lists them. On
// failure the errno value in the system category and no entries.
std::vector<FolderEntry> ListFolder(const std::string& folder, std::error_code& error);

} // namespace platform

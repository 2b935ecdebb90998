#pragma once
// The one way to list a folder: its entries, "." and ".." left out, in the order the system
// lists them. Paths are UTF-8 bytes; errors are errno values in the system category.

#include <string>
#include <system_error>
#include <vector>

#include <platform/FileStatus.h>

namespace platform {

struct DirectoryEntryInfo {
    std::string name;    // bytes as stored
    FileStatus linkStat; // the entry itself, a link not followed; not `known` when it vanished
};

// A link at the folder's own path is followed; the entries themselves are queried without
// following.
class DirectoryReader {
public:
    DirectoryReader(const char* path, std::error_code& error);
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // False at the end, or on a read error (then `error` is set).
    [[nodiscard]] bool Next(DirectoryEntryInfo& entry, std::error_code& error);

    // The entry `name` of this folder, a link followed.
    [[nodiscard]] FileStatus FollowedStatus(const std::string& name, std::error_code& error) const;

private:
    void* stream_ = nullptr; // DIR*
};

struct FolderEntry {
    std::string name;      // UTF-8 bytes as stored
    bool isFolder = false; // a folder, or a link to one
};

// Every entry of `folder` read with a DirectoryReader. On failure the errno value and no
// entries.
[[nodiscard]] std::vector<FolderEntry> ListFolder(const std::string& folder,
                                                  std::error_code& error);

} // namespace platform

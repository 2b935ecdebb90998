#pragma once
// The facade's interface for the two visibility bits of the files: device folders, a folder on
// disk and its descendants, folders hidden in browsing, every row, and the folder-info folders.
// Without an open database every operation does nothing.

#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class IFileSystemVisibility {
public:
    virtual void SetDeviceFolderVisibility(const std::vector<std::string>& deviceIds,
                                           std::int32_t visibility,
                                           std::optional<std::int32_t> productId) = 0;
    // Handed to the deferred writer when one is registered; else as SetDeviceFolderVisibility.
    virtual void SetDeviceFolderVisibilityAsync(const std::vector<std::string>& deviceIds,
                                                std::int32_t visibility,
                                                std::optional<std::int32_t> productId) = 0;
    // Nothing when the path's status cannot be read or nothing exists there.
    virtual void SetVisibilityFlagsForPath(const kestrun::filesystem::path& path,
                                           std::int32_t visibility) = 0;
    virtual void SetVisibilityForUnbrowsableFolders() = 0;
    virtual void SetVisibilityFlagsForAllFiles(std::int32_t visibility) = 0;
    // The folder-info folders and their descendants become hidden.
    virtual void SetVisibilityFlagsForFolderInfoRecursively() = 0;

protected:
    ~IFileSystemVisibility() = default;
};

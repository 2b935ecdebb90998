#pragma once
// What a pending file change needs of the browser's file-system facade, which is built above the
// file database: the facade implements it and hands itself to the changes it wants to hear of.
// Its lifetime goes through the facade's counted object, never through this interface.

#include <filedb/TFileSystemNotifications.h>

#include <kestrun/filesystem/Path.h>

#include <cstdint>

class IFileChangeAnnouncer {
public:
    // 0 when the database has no row of the path, or no database is open.
    virtual std::int32_t FileIdFromPath(const kestrun::filesystem::path& path) = 0;
    virtual bool IsInLibraryRoots(std::int32_t fileId) = 0;
    // Sends one removal notice to the observers.
    virtual void NotifyChange(std::int32_t fileId, const kestrun::filesystem::path& path,
                              bool isFolder, bool force) = 0;
    virtual TFileSystemNotifications& Notifications() = 0;

protected:
    ~IFileChangeAnnouncer() = default;
};

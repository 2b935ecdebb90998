#pragma once
// Change notification for the files of one folder, not of its sub-folders (inotify). Reading the
// changes never waits.

#include <string>
#include <system_error>
#include <vector>

#include <platform/UniqueFd.h>

namespace platform {

struct DirectoryChanges {
    // Names of the files written, created, moved in or out, or removed, in the order reported; a
    // name may repeat. Changes of sub-folders as entries are not listed.
    std::vector<std::string> names;
    // The system dropped notifications: any file may have changed.
    bool overflowed = false;
};

class DirectoryWatch {
public:
    // Destruction closes the watch; an error of close is lost.
    DirectoryWatch() noexcept = default;

    // Starts a watch that observes no folder yet.
    void Open(std::error_code& error);
    bool IsOpen() const noexcept { return mDescriptor.IsValid(); }

    // Observes `folder` (UTF-8 bytes) from now on. Adding the same folder again keeps one
    // registration.
    void Add(const std::string& folder, std::error_code& error);

    // The changes reported since the last call; empty when there are none.
    DirectoryChanges TakeChanges(std::error_code& error);

    // Ends the watch. It is closed even when close reports an error.
    void Close(std::error_code& error);

private:
    UniqueFd mDescriptor;
};

} // namespace platform

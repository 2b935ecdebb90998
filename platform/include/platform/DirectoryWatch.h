#pragma once
// Change notification for the files of one folder, not of its sub-folders (inotify). Reading the
// changes never waits.

#include <string>
#include <system_error>
#include <vector>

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
    DirectoryWatch() noexcept = default;
    // Closes the watch; an error of close is lost.
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;
    DirectoryWatch(DirectoryWatch&& other) noexcept : mDescriptor(other.mDescriptor) {
        other.mDescriptor = -1;
    }
    DirectoryWatch& operator=(DirectoryWatch&& other) noexcept;

    // Starts a watch that observes no folder yet.
    void Open(std::error_code& error);
    bool IsOpen() const noexcept { return mDescriptor >= 0; }

    // Observes `folder` (UTF-8 bytes) from now on. Adding the same folder again keeps one
    // registration.
    void Add(const std::string& folder, std::error_code& error);

    // The changes reported since the last call; empty when there are none.
    DirectoryChanges TakeChanges(std::error_code& error);

    // Ends the watch. It is closed even when close reports an error.
    void Close(std::error_code& error);

private:
    int mDescriptor = -1;
};

} // namespace platform

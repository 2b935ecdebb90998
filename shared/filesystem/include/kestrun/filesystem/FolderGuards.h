#pragma once
// Owners that remove a folder tree when they end.

#include <kestrun/filesystem/Path.h>

#include <string>

namespace kestrun::filesystem {

// Removes the folder tree at its path when destroyed; logs a warning when nothing could be
// removed of an existing path.
class ScopedFolderRemoval {
public:
    explicit ScopedFolderRemoval(path p) : path_(std::move(p)) {}
    ~ScopedFolderRemoval();
    ScopedFolderRemoval(const ScopedFolderRemoval&) = delete;
    ScopedFolderRemoval& operator=(const ScopedFolderRemoval&) = delete;

    const path& getPath() const noexcept { return path_; }

private:
    path path_;
};

// A folder owned until it is handed over: removed (errors ignored) by `remove` or at the end.
class OwnedFolder {
public:
    OwnedFolder(std::string name, path folder) : name_(std::move(name)), path_(std::move(folder)) {}
    ~OwnedFolder() { remove(); }
    OwnedFolder(const OwnedFolder&) = delete;
    OwnedFolder& operator=(const OwnedFolder&) = delete;

    // Unless handed over or already removed, removes the tree and forgets the path.
    void remove();
    // From now on the folder belongs to someone else and is never removed here.
    void hand_over() noexcept { handedOver_ = true; }

    const std::string& name() const noexcept { return name_; }
    const path& getPath() const noexcept { return path_; }
    bool handed_over() const noexcept { return handedOver_; }

private:
    std::string name_;
    path path_;
    bool handedOver_ = false;
};

} // namespace kestrun::filesystem

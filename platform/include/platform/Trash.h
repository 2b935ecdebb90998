#pragma once
// The user's trash in the freedesktop layout: a trash folder holds "files" with the trashed
// entries and "info" with one "<name>.trashinfo" per entry, which records where the entry was
// and when it was trashed. Paths are UTF-8 bytes; errors are errno values in the system
// category.

#include <string>
#include <system_error>

#include <platform/UniqueFd.h>

namespace platform {

// An open trash folder. Its "files" and "info" folders are held open, so that the checks made
// when opening still hold when an entry is moved in.
class TrashFolder {
public:
    TrashFolder() = default;

    // The user's own trash, $XDG_DATA_HOME/Trash (default ~/.local/share/Trash). Missing
    // folders on the way, "files" and "info" are created with mode 0700.
    static TrashFolder OpenHome(std::error_code& error);
    // The user's trash on the file system whose top folder is `topFolder`:
    // "<topFolder>/.Trash-<uid>", created with mode 0700 when missing. It is refused when it is
    // a link or not a folder (ENOTDIR) or owned by someone else (EPERM); so are its "files" and
    // "info".
    static TrashFolder OpenForMount(const std::string& topFolder, std::error_code& error);

    bool IsOpen() const { return filesFd_.IsValid() && infoFd_.IsValid(); }
    const std::string& Folder() const { return folder_; }

    // Moves the entry at `absolutePath` (a link is moved, never followed) into "files", after
    // writing its info file. The entry keeps its name unless that is taken; then it gets the
    // first free of "<stem>.2<ext>", "<stem>.3<ext>", ... Returns the name used, or the empty
    // text with the error (EXDEV for an entry on another file system; nothing is copied).
    std::string Put(const std::string& absolutePath, std::error_code& error);

private:
    std::string folder_;
    UniqueFd filesFd_;
    UniqueFd infoFd_;
};

// Moves the entry at `absolutePath` to the user's trash of its file system: the home trash when
// the entry lies on the same mount as that, else the .Trash-<uid> at the top folder of the
// entry's mount. Returns the full path the entry now has, or the empty text with the error.
std::string MoveToTrash(const std::string& absolutePath, std::error_code& error);

// The path as an info file's "Path=" value: bytes other than letters, digits, '/' and
// "-_.!~*'()" become %XX.
std::string EncodeTrashInfoPath(const std::string& path);

} // namespace platform

#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/filesystem/RecycleBin.h>
#include <kestrun/filesystem/VirtualFilesystem.h>

#include <platform/Trash.h>

namespace kestrun::filesystem {

bool move_to_trash(const path& p, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_move_to_trash(p, code)) {
        return *handled;
    }
    // Callers only tell "moved" from "not moved"; the cause is not kept. An empty path would
    // otherwise name the current folder.
    if (p.empty()) {
        code = std::make_error_code(std::errc::io_error);
        return false;
    }
    const path target = normalize(absolute(p, code));
    if (code) {
        code = std::make_error_code(std::errc::io_error);
        return false;
    }
    std::error_code error;
    platform::MoveToTrash(target.native(), error);
    if (error) {
        code = std::make_error_code(std::errc::io_error);
        return false;
    }
    code.clear();
    return true;
}

} // namespace kestrun::filesystem

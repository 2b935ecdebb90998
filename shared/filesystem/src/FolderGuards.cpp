/*
 * Deletes folder trees once their owners are done: ScopedFolderRemoval on destruction, warning
 * when nothing could be removed, and OwnedFolder on remove() unless handed over.
 */
#include <kestrun/filesystem/FolderGuards.h>

#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/Operations.h>

#include <kestrun/logging/CategoryNames.h>
#include <kestrun/logging/LogFunction.h>
#include <kestrun/logging/LogLevel.h>

namespace kestrun::filesystem {

ScopedFolderRemoval::~ScopedFolderRemoval() {
    if (path_.empty()) {
        return;
    }
    std::error_code code;
    const file_status s = status(path_, code);
    if (code || !exists(s)) {
        return;
    }
    const std::uint64_t removed = remove_all(path_, code);
    if (removed == 0 || code) {
        using namespace kestrun::logging;
        KESTRUN_LOG_DEFAULT(LogLevel::warn) << "could not delete folder '" << path_ << "'";
    }
}

void OwnedFolder::remove() {
    if (handedOver_ || path_.empty()) {
        return;
    }
    std::error_code ignored;
    remove_all(path_, ignored);
    // Clearing the path makes later calls do nothing.
    path_.clear();
}

} // namespace kestrun::filesystem

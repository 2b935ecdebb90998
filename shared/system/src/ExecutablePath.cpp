#include <system/ExecutablePath.h>

#include <kestrun/filesystem/FileQueries.h>
#include <platform/ExecutableFile.h>

#include <system_error>

namespace fs = kestrun::filesystem;

namespace {

// An error counts as a folder that is not there.
bool IsFolder(const fs::path& p) {
    std::error_code code;
    return fs::is_directory(fs::status(p, code));
}

// The candidates run from `start` up to the root directory, which is tried last. Like a bare
// relative element, a path without a parent that is not a root is never tried.
template <typename Qualifies>
fs::path SearchUpwards(const fs::path& start, Qualifies qualifies) {
    fs::path candidate = start;
    while (!candidate.empty()) {
        const bool isRoot = candidate.has_root_directory() && !candidate.has_relative_path();
        if (!isRoot && !candidate.has_parent_path()) {
            break;
        }
        if (qualifies(candidate)) {
            return candidate;
        }
        if (isRoot) {
            break;
        }
        candidate = candidate.parent_path();
    }
    return fs::path();
}

} // namespace

fs::path GetExecutablePath() {
    std::optional<std::string> path = platform::ReadExecutablePath();
    return path ? fs::path(std::move(*path)) : fs::path();
}

fs::path GetExecutableFolder() {
    return GetExecutablePath().parent_path();
}

fs::path FindDevelopmentTreeRoot(const fs::path& start) {
    fs::path root = SearchUpwards(start, [](const fs::path& candidate) {
        return IsFolder(candidate / "build_system_extensions") && IsFolder(candidate / "products");
    });
    return root.empty() ? root : root.lexically_normal();
}

fs::path FindResourcesFolder(const fs::path& start) {
    fs::path folder = SearchUpwards(start, [](const fs::path& candidate) {
        return IsFolder(candidate / "Resources") && IsFolder(candidate / "Program");
    });
    return folder.empty() ? folder : folder / "Resources";
}

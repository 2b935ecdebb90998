/*
 * Builds candidate names for project folders: generators map a number to a numbered path carrying
 * the project suffix, and the suffix is added only when it is missing.
 */
#include <kestrun/velm_library/ProjectFolderNames.h>

#include <core/SFormat.h>
#include <core/TDate.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/filesystem/PathString.h>
#include <quarnix/NFileSystem.h>

#include <string>
#include <string_view>

namespace kfs = kestrun::filesystem;

// base is captured by value, so the generator stays usable after the caller's path is gone; each
// call numbers base through NFileSystem::NumberedPath, then adds the suffix.
NumberedNameGenerator SNumberedNameGenerator(const kfs::path& base) {
    return
        [base](std::int32_t n) { return SWithProjectSuffix(NFileSystem::NumberedPath(base, n)); };
}

// The base name is the current date and compact time followed by " Temp", sanitized for use as a
// file name.
NumberedNameGenerator STemporaryProjectNameGenerator() {
    const TDate now = TDate::CurrentTime(false);
    const TString name =
        SFormat("$1 $2 Temp", now.ToString(TDate::kDate), now.ToString(TDate::kTimeCompact));
    return SNumberedNameGenerator(kfs::PathFromString(NFileSystem::SanitizedFileName(name)));
}

// The path is normalized first and compared as a native string, so "Song" becomes "Song Project"
// while "Song Project" stays as it is.
kfs::path SWithProjectSuffix(const kfs::path& path) {
    static constexpr std::string_view KSuffix = " Project";
    const kfs::path normal = kfs::normalize(path);
    if (normal.native().ends_with(KSuffix)) {
        return normal;
    }
    return kfs::path(normal.native() + std::string(KSuffix));
}

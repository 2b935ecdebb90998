/*
 * Path helpers over the kestrun file system that report failure through an error_code and a false
 * or empty result rather than by throwing.
 */
#include <quarnix/FileAttributeQueries.h>

#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathResolution.h>

#include <cerrno>

namespace kfs = kestrun::filesystem;

bool IsReadOnly(const kfs::path& p, std::error_code& code) {
    const kfs::file_status s = kfs::symlink_status(p, code);
    // A symlink or unknown permissions count as not read-only; otherwise read-only means the owner
    // write bit is clear.
    if (code || kfs::is_symlink(s) || s.permissions() == kfs::perms::unknown) {
        return false;
    }
    return (s.permissions() & kfs::perms::owner_write) == kfs::perms::none;
}

bool ClearReadOnlyAttribute(const kfs::path& p, std::error_code& code) {
    kfs::symlink_status(p, code);
    if (code) {
        return false;
    }
    kfs::permissions(p, kfs::perms::owner_write, code);
    return !code;
}

bool HaveSameRoot(const kfs::path& first, const kfs::path& second, std::error_code& code) {
    code.clear();
    return first.root_path().compare(second.root_path()) == 0;
}

kfs::path AbsolutePathFromSystem(const kfs::path& p, std::error_code& code) {
    // An empty path is rejected with EINVAL rather than resolved.
    if (p.empty()) {
        code.assign(EINVAL, std::system_category());
        return {};
    }
    const kfs::path result = kfs::absolute(p, code);
    if (code) {
        return {};
    }
    return kfs::normalize(result);
}

kfs::path AbsolutePath(const kfs::path& p, const kfs::path& base, std::error_code& code) {
    if (!base.empty()) {
        return kfs::absolute(p, base, code);
    }
    return AbsolutePathFromSystem(p, code);
}

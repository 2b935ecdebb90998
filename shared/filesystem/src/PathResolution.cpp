/*
 * Resolves paths against a base or the current folder, and normalizes them lexically with trailing
 * "." elements removed. The filename, parent and descendant helpers all ignore such trailing dots.
 * Known folder paths come from the platform layer.
 */
#include <kestrun/filesystem/PathResolution.h>

#include <platform/FileEntry.h>

namespace kestrun::filesystem {

namespace {

// Built once, on first use.
const path& Dot() {
    static const path kDot(".");
    return kDot;
}

} // namespace

path current_path(std::error_code& code) {
    return path(platform::CurrentFolder(code));
}

path absolute(const path& p, std::error_code& code) {
    if (p.is_absolute()) {
        code.clear();
        return p;
    }
    // An empty base means the current folder.
    return absolute(p, path(), code);
}

path absolute(const path& p, const path& base, std::error_code& code) {
    if (p.is_absolute()) {
        code.clear();
        return p;
    }
    path b = base;
    if (b.empty()) {
        b = current_path(code);
        if (code) {
            return {};
        }
    }
    // A relative base is resolved against the current folder first.
    const path ab = absolute(b, code);
    if (code) {
        return {};
    }
    // A path with a root name but no root directory keeps its own root name. The base supplies the
    // root directory and leading folders, and the path's relative part is appended.
    if (p.has_root_name()) {
        return p.root_name() / ab.root_directory() / ab.relative_path() / p.relative_path();
    }
    // A path that starts at the root takes only the base's root name.
    if (p.has_root_directory()) {
        return ab.root_name() / p;
    }
    return ab / p;
}

path normalize(const path& p) {
    path n = p.lexically_normal();
    // A trailing "." left by lexically_normal is dropped, so "a/b/" becomes "a/b". A lone "." has
    // no parent and stays as it is.
    if (n.has_parent_path() && n.filename().compare(Dot()) == 0) {
        n = n.parent_path();
    }
    return n;
}

// Skips trailing "." elements, so "a/b/." gives "b".
path filename(const path& p) {
    path rest = p;
    path f = rest.filename();
    while (f.compare(Dot()) == 0 && rest.has_parent_path()) {
        rest = rest.parent_path();
        f = rest.filename();
    }
    return f;
}

// A path that does not end in "." gets the plain parent. Otherwise trailing dots are dropped
// first, so "a/b/." gives "a".
path parent_path(const path& p) {
    if (!p.has_parent_path() || p.filename().compare(Dot()) != 0) {
        return p.parent_path();
    }
    path rest = p;
    while (rest.has_parent_path() && rest.filename().compare(Dot()) == 0) {
        rest = rest.parent_path();
    }
    return rest.parent_path();
}

// Both sides are normalized first, so a trailing "." does not add an extra ".." to the result.
path relative(const path& p, const path& base) {
    return normalize(p).lexically_relative(normalize(base));
}

bool is_strict_descendant(const path& p, const path& ancestor) {
    return normalize(p).is_strict_descendant_of(normalize(ancestor));
}

bool is_descendant_or_same(const path& p, const path& ancestor) {
    const path np = normalize(p);
    const path na = normalize(ancestor);
    return np.compare(na) == 0 || np.is_strict_descendant_of(na);
}

path known_folder_path(platform::KnownFolder folder, std::error_code& code) {
    return path(platform::KnownFolderPath(folder, code));
}

path documents_path(std::error_code& code) {
    return known_folder_path(platform::KnownFolder::Documents, code);
}

path roaming_app_data_path(std::error_code& code) {
    return known_folder_path(platform::KnownFolder::RoamingAppData, code);
}

} // namespace kestrun::filesystem

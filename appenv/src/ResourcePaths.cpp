/*
 * Works on resource paths: "/"-separated strings where "/" is the root and "" is the empty path.
 * The helpers join, split, compare and check these paths. ResourceFileSystemPath maps a resource
 * path onto a folder, refusing "..", a root it cannot resolve, and any result whose nearest
 * existing part resolves outside that folder.
 */
#include <appenv/ResourcePaths.h>

#include <appenv/AResourceManager.h>
#include <diagnostics/MessageBox.h>

#include <core/TException.h>
#include <kestrun/filesystem/Canonical.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/filesystem/PathString.h>

#include <string_view>
#include <system_error>

namespace fs = kestrun::filesystem;

const TString kResourceRoot(u"/");
const TString kResourceSeparator(u"/");
const TString kEmptyResourcePath;

// Examples: root "/a" with "b" or "/b" gives "/a/b"; root "/" with "b" gives "/b"; "" or "/" gives
// the root unchanged.
TString MakeResourcePath(const TString& root, const TString& path) {
    if (IsEmptyResourcePath(path) || IsRootResourcePath(path)) {
        return root;
    }
    TString result(root);
    if (!StartsWithSlash(path) && !IsRootResourcePath(root)) {
        result += kResourceSeparator;
    }
    result += path;
    return result;
}

// Expects path to begin with root: root "/a" and path "/a/b" give "/b". The prefix is cut by
// length and is not compared.
TString StripResourceRoot(const TString& path, const TString& root) {
    if (IsRootResourcePath(root)) {
        return path;
    }
    // A path shorter than the root has nothing left.
    return path.SubString(root.Length(), path.Length());
}

// Case-insensitive, and the root itself does not count as inside it: root "/A" admits "/a/x" but
// not "/a" or "/ab".
bool IsInResourceRoot(const TString& path, const TString& root) {
    if (IsRootResourcePath(root)) {
        return true;
    }
    TString prefix = root.ToLower();
    prefix += kResourceSeparator;
    return path.ToLower().StartsWith(prefix);
}

// Any path other than the root that ends in "/" gets a message box and then a TException with no
// text.
void CheckResourcePath(const TString& path) {
    if (IsRootResourcePath(path) || !path.EndsWith(kResourceSeparator)) {
        return;
    }
    ShowMessageBox(AResourceManager::sErrorResourcePathCannotEndWithSlash, path);
    throw TException();
}

// Examples: "/a/b" gives "/a"; "/a", "a" and "" give "".
TString ParentResourcePath(const TString& path) {
    if (IsEmptyResourcePath(path)) {
        return path;
    }
    const size_t slash = path.View().rfind(u'/');
    if (slash == std::u16string_view::npos || slash == 0) {
        return kEmptyResourcePath;
    }
    return path.SubString(0, static_cast<int32_t>(slash));
}

// Examples: "/a/b" gives "b", "a" gives "a" and "/a/" gives "".
TString ResourceName(const TString& path) {
    const size_t slash = path.View().rfind(u'/');
    if (slash == std::u16string_view::npos) {
        return path;
    }
    return path.SubString(static_cast<int32_t>(slash) + 1, path.Length());
}

// Normalized first, then written with "/" separators.
TString ResourcePathText(const fs::path& path) {
    return TString::FromUtf8(fs::normalize(path).generic_string());
}

bool IsRootResourcePath(const TString& path) {
    return path == "/";
}

bool IsEmptyResourcePath(const TString& path) {
    return path.Length() == 0;
}

bool StartsWithSlash(const TString& path) {
    return path.Length() >= 1 && path.View().front() == u'/';
}

bool EqualsIgnoringCase(const TString& a, const TString& b) {
    return a.EqualsNoCase(b);
}

fs::path ResourceFileSystemPath(const fs::path& root, const TString& path) {
    // Every element is joined as a relative one, so a leading "/" cannot restart at the
    // file system's root; "." elements change nothing and ".." would climb out.
    fs::path result = root;
    for (const TString& element : path.Split("/")) {
        // Judged as converted: the conversion ends an element at a NUL.
        const fs::path piece = fs::PathFromString(element);
        // Empty elements, such as the one before a leading "/" or between doubled slashes, are
        // skipped.
        if (piece.empty() || piece.native() == ".") {
            continue;
        }
        if (piece.native() == "..") {
            return {};
        }
        result /= piece;
    }

    // Links are followed by status queries and listings: what exists on the way must resolve
    // to a place inside the root.
    std::error_code code;
    // A root that cannot be resolved, for example one that does not exist, yields the empty path.
    const fs::path realRoot = fs::canonical(root, code);
    if (code) {
        return {};
    }
    fs::path existing = result;
    // Walks up to the nearest part that exists. symlink_status makes a dangling link count as
    // existing, and canonical then fails on it. Example: root "/r" with only "/r" on disk and path
    // "x/y" goes from "/r/x/y" to "/r/x" to "/r", which resolves inside the root, so "/r/x/y" is
    // returned.
    while (!fs::exists(fs::symlink_status(existing, code))) {
        existing = fs::parent_path(existing);
        if (existing.empty()) {
            return {};
        }
    }
    const fs::path realExisting = fs::canonical(existing, code);
    if (code || !fs::is_descendant_or_same(realExisting, realRoot)) {
        return {};
    }
    return result;
}

/*
 * Wraps another resource manager so that resource paths are taken relative to mRoot. Each lookup
 * first rejects paths that contain a ".." element. It then joins root and path with
 * MakeResourcePath and forwards the call to mInner. ResourcePathOf works the other way, turning an
 * inner resource path back into one relative to the root.
 */
#include <filedb/TRootedResourceManager.h>

#include <appenv/ResourcePaths.h>
#include <quarnix/AFile.h>
#include <quarnix/FileTypeMask.h>

#include <string_view>
#include <utility>

namespace {

// No element of the path is "..", so that no path leads out of the rooted folder. Empty and "."
// elements stay below the root and reach the inner manager as written.
bool StaysBelowRoot(const TString& path) {
    // Splits on '/' only. For example, "a/../b" fails at its second element, while "a/./b" and ""
    // pass.
    std::u16string_view rest = path.View();
    for (;;) {
        const std::size_t end = rest.find(u'/');
        if (rest.substr(0, end) == u"..") {
            return false;
        }
        if (end == std::u16string_view::npos) {
            return true;
        }
        rest.remove_prefix(end + 1);
    }
}

} // namespace

TRootedResourceManager::TRootedResourceManager(TPtr<AResourceManager> inner, const TString& root)
    : mInner(std::move(inner)), mRoot(root) {}

TString TRootedResourceManager::InnerPath(const TString& path) const {
    return MakeResourcePath(mRoot, path);
}

bool TRootedResourceManager::IsFile(const TString& path) {
    return StaysBelowRoot(path) && mInner->IsFile(InnerPath(path));
}

bool TRootedResourceManager::IsFolder(const TString& path) {
    return StaysBelowRoot(path) && mInner->IsFolder(InnerPath(path));
}

std::vector<TString> TRootedResourceManager::ListFiles(const TString& folder,
                                                       const TFileTypeMask& mask) {
    // A rejected folder yields an empty list rather than an error.
    if (!StaysBelowRoot(folder)) {
        return {};
    }
    const TFileTypeMask copy = mask;
    return mInner->ListFiles(InnerPath(folder), copy);
}

std::vector<TString> TRootedResourceManager::ListFolders(const TString& folder) {
    if (!StaysBelowRoot(folder)) {
        return {};
    }
    return mInner->ListFolders(InnerPath(folder));
}

TPtr<AFile> TRootedResourceManager::OpenResource(const TString& path) {
    if (!StaysBelowRoot(path)) {
        return {};
    }
    return mInner->OpenResource(InnerPath(path));
}

TString TRootedResourceManager::FilePathOf(const TString& path) {
    if (!StaysBelowRoot(path)) {
        // A path that leaves the root maps to kEmptyResourcePath.
        return kEmptyResourcePath;
    }
    return mInner->FilePathOf(InnerPath(path));
}

// Returns kResourceRoot for the root itself (compared ignoring case) and kEmptyResourcePath for
// paths outside it. When mRoot is the resource root, the inner path is returned unchanged;
// otherwise the part below the root is returned.
TString TRootedResourceManager::ResourcePathOf(const TString& fileSystemPath) {
    const TString inner = mInner->ResourcePathOf(fileSystemPath);
    if (EqualsIgnoringCase(inner, mRoot)) {
        return kResourceRoot;
    }
    if (!IsInResourceRoot(inner, mRoot)) {
        return kEmptyResourcePath;
    }
    if (IsRootResourcePath(mRoot)) {
        return inner;
    }
    // The helper leaves the separator after the root in front.
    const TString below = StripResourceRoot(inner, mRoot);
    // For root "kits" and inner path "kits/drum/a", the stripped text is "/drum/a" and the result
    // is "drum/a".
    return below.SubString(1, below.Length());
}

TString TRootedResourceManager::MissingResourceText(const TString& path) {
    if (!StaysBelowRoot(path)) {
        // A path that leaves the root is reported by the base class using the caller's path, and
        // it never reaches mInner.
        return AResourceManager::MissingResourceText(path);
    }
    return mInner->MissingResourceText(InnerPath(path));
}

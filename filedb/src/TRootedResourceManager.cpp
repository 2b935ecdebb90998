#include <filedb/TRootedResourceManager.h>

#include <appenv/ResourcePaths.h>
#include <quarnix/AFile.h>
#include <quarnix/FileTypeMask.h>

#include <utility>

TRootedResourceManager::TRootedResourceManager(TPtr<AResourceManager> inner, const TString& root)
    : mInner(std::move(inner)), mRoot(root) {}

TString TRootedResourceManager::InnerPath(const TString& path) const {
    return MakeResourcePath(mRoot, path);
}

bool TRootedResourceManager::IsFile(const TString& path) {
    return mInner->IsFile(InnerPath(path));
}

bool TRootedResourceManager::IsFolder(const TString& path) {
    return mInner->IsFolder(InnerPath(path));
}

std::vector<TString> TRootedResourceManager::ListFiles(const TString& folder,
                                                       const TFileTypeMask& mask) {
    const TFileTypeMask copy = mask;
    return mInner->ListFiles(InnerPath(folder), copy);
}

std::vector<TString> TRootedResourceManager::ListFolders(const TString& folder) {
    return mInner->ListFolders(InnerPath(folder));
}

TPtr<AFile> TRootedResourceManager::OpenResource(const TString& path) {
    return mInner->OpenResource(InnerPath(path));
}

TString TRootedResourceManager::FilePathOf(const TString& path) {
    return mInner->FilePathOf(InnerPath(path));
}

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
    return below.SubString(1, below.Length());
}

TString TRootedResourceManager::MissingResourceText(const TString& path) {
    return mInner->MissingResourceText(InnerPath(path));
}

#pragma once
// Shows one folder of another resource manager as a resource tree of its own: every resource
// path is read relative to the root and handed on as a path of the inner manager; file-system
// paths are turned back into paths relative to the root. A path with a ".." element never
// reaches the inner manager: it answers as a missing resource, so that no caller leaves the
// rooted folder; every other path is handed on as written. Adds no storage or messages of its
// own: what the inner manager raises reaches the caller unchanged. One thread at a time.

#include <appenv/AResourceManager.h>

#include <core/TPtr.h>
#include <core/TString.h>

class TRootedResourceManager final : public AResourceManager {
public:
    // `root` is a resource path of the inner manager, "/" for its whole tree. Answers of
    // ResourcePathOf map back only when the root is written as the inner manager writes its
    // resource paths (for a file-based manager: "/"-separated, no leading "/").
    TRootedResourceManager(TPtr<AResourceManager> inner, const TString& root);

    bool IsFile(const TString& path) override;
    bool IsFolder(const TString& path) override;
    std::vector<TString> ListFiles(const TString& folder, const TFileTypeMask& mask) override;
    std::vector<TString> ListFolders(const TString& folder) override;
    TPtr<AFile> OpenResource(const TString& path) override;
    TString FilePathOf(const TString& path) override;
    // "/" for the root itself (ASCII letters compared without case), the inner answer without
    // the root and its separator below it, the empty text outside it.
    TString ResourcePathOf(const TString& fileSystemPath) override;
    TString MissingResourceText(const TString& path) override;

private:
    // The caller's path as a path of the inner manager.
    TString InnerPath(const TString& path) const;

    TPtr<AResourceManager> mInner;
    TString mRoot;
};

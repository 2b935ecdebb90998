#pragma once
// The resource manager over a folder of the file system: resource paths are read below the
// root folder and never lead out of it (no ".." element, no link that resolves outside).

#include <appenv/AResourceManager.h>

#include <core/TLocalizedText.h>
#include <kestrun/filesystem/Path.h>

class AFileBasedResourceManager final : public AResourceManager {
public:
    static TLocalizedText sErrorCannotOpenResourceDirectoryForReading;

    explicit AFileBasedResourceManager(const kestrun::filesystem::path& root);

    bool IsFile(const TString& path) override;
    bool IsFolder(const TString& path) override;
    // A missing folder shows the missing-resource message and throws a default TException; a
    // folder that cannot be read is logged and lists nothing.
    std::vector<TString> ListFiles(const TString& folder, const TFileTypeMask& mask) override;
    std::vector<TString> ListFolders(const TString& folder) override;
    // The empty path and folders throw sErrorCannotOpenResourceDirectoryForReading; a missing
    // parent folder is a missing resource; a missing file fails in the file's open.
    TPtr<AFile> OpenResource(const TString& path) override;
    // The empty text for a path that would lead out of the root.
    TString FilePathOf(const TString& path) override;
    // "/" for the root itself, the "/"-separated relative path below it, else the empty text.
    TString ResourcePathOf(const TString& fileSystemPath) override;

    // root / path when that is an existing folder; otherwise ThrowMissingResource.
    kestrun::filesystem::path ResolveFolder(const TString& path);
    // Shows the missing-resource message, then throws a default TException.
    [[noreturn]] void ThrowMissingResource(const TString& path);
    // Whether the resource exists, and whether it is a folder. Refuses a path ending in "/".
    bool Stat(const TString& path, bool& isFolder);

    const kestrun::filesystem::path& GetRoot() const { return mRoot; }

private:
    std::vector<kestrun::filesystem::path> ListEntries(const TString& folder, bool files,
                                                       const TFileTypeMask* mask);

    kestrun::filesystem::path mRoot;
};

#pragma once
// Read access to the program's resource files through resource paths (ResourcePaths.h). One
// manager is installed for the process at start-up and released at exit.

#include <core/TForgetable.h>
#include <core/TLocalizedText.h>
#include <core/TPtr.h>
#include <core/TString.h>

#include <vector>

// File devices and file-type masks belong to the OS layer above this library, which also holds
// the file-based manager; only implementations and callers need them complete, so the mask is
// taken by reference.
class AFile;
class TFileTypeMask;

class AResourceManager : public TForgetable {
public:
    static TLocalizedText sErrorResourcePathCannotEndWithSlash;
    static TLocalizedText sErrorMissingResource;

    virtual bool IsFile(const TString& path) = 0;
    virtual bool IsFolder(const TString& path) = 0;
    // Names of the folder's entries that are not folders and whose file type is in the mask.
    virtual std::vector<TString> ListFiles(const TString& folder, const TFileTypeMask& mask) = 0;
    virtual std::vector<TString> ListFolders(const TString& folder) = 0;
    // The file opened for reading.
    virtual TPtr<AFile> OpenResource(const TString& path) = 0;
    // The native file-system path text of a resource path, whether or not it exists.
    virtual TString FilePathOf(const TString& path) = 0;
    // The resource path of a file-system path; empty for one outside the resources.
    virtual TString ResourcePathOf(const TString& fileSystemPath) = 0;
    // sErrorMissingResource with $1 = the path.
    virtual TString MissingResourceText(const TString& path);
};

// Adds a reference to the new manager, then releases the one installed before.
void SetResourceManager(AResourceManager* manager);
// The installed manager; null before one is installed.
AResourceManager* GetResourceManager();

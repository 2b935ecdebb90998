#pragma once
// How the file database names an item: a root, the folder names below it and a leaf, with the
// item's type code, folder flag, time and size. Disk items hang below their path's root ("/" or
// "//<name>/"); plug-ins, keywords and packs below special roots that cannot occur on disk.

#include <kestrun/velm_library/PluginDescription.h>

#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <vector>

// A new text holding one path separator, "/" on this system.
TString KBackslash();

// Where a disk identity lies now. The empty location has an empty path and zeros.
struct TFileLocation {
    kestrun::filesystem::path mPath;
    // Whole seconds since 1970-01-01 UTC.
    std::int64_t mModificationTime = 0;
    std::int64_t mSize = 0;
    std::int32_t mFileType = 0;
};

class TResourceIdentity {
public:
    enum TKind : std::int32_t {
        kDisk = 0,
        kPlugin = 1,
        kKeyword = 2,
        kPack = 3,
    };

    // A kind-0 identity; the default identity for an empty or relative path.
    static TResourceIdentity FromPath(const kestrun::filesystem::path& path, std::int32_t fileType);
    // A kind-0 folder identity from the normal form of the path, without looking at the disk.
    static TResourceIdentity ForFolderPath(const kestrun::filesystem::path& path);
    static TResourceIdentity ForPlugin(const TPluginDescription& plugin);
    static TResourceIdentity ForKeyword(const TString& keywordPath);
    static TResourceIdentity ForPack(const TString& name, std::int32_t typeCode);

    // A folder's last folder name (the root when it has none), else the leaf.
    TString Name() const;
    TString Root() const { return mRoot; }
    // The root followed by each folder name.
    kestrun::filesystem::path JoinedFolderPath() const;
    // The root, the folder names joined by "/", then "/" (unless the text ends with one) and
    // the leaf.
    TString ToText() const;

    // The empty location for other kinds, for a stored name that would leave the root, and, when
    // `check` is set, for an item that is missing or of the other kind on disk.
    static TFileLocation ToFileLocation(const TResourceIdentity& identity, bool check);
    // A directory for a folder identity, a regular file otherwise.
    static bool IsPresentAt(const kestrun::filesystem::path& path,
                            const TResourceIdentity& identity);

    std::int32_t mKind = kDisk;
    TString mRoot;
    std::vector<TString> mFolders;
    TString mLeaf;
    std::int32_t mCode;
    bool mIsFolder = false;
    // Whole seconds since 1970-01-01 UTC; 0 when unreadable or not applicable.
    std::int64_t mModificationTime = 0;
    std::int64_t mSize = 0;

    TResourceIdentity();
};

// "Instrument", "Audio Effect" or "Midi Effect" by the kind named in the device identifier,
// else the empty text.
TString DeviceKindNameOfDeviceId(const TPluginDescription& plugin);

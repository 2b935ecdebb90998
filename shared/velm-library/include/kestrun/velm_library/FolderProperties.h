#pragma once
// The properties of a library folder, kept in a properties file inside its hidden information
// folder, and the slot of the host's reader of those files. While the slot is empty no
// properties file is ever read.

#include <kestrun/velm_library/PackVersion.h>

#include <core/TForgetable.h>
#include <core/TPtr.h>
#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

struct TFolderProperties {
    bool mProtected = false;
    bool mHiddenInBrowse = false;
    bool mTemplates = false;
    bool mBuiltinContent = false;
    TString mDeviceIdentifier;
    TString mDeviceFolderEquivalent;
    TString mDeviceType;
    TString mPackUniqueId;
    TString mPackDisplayName;
    TPackVersion mPackVersion;
    TString mSourceVendor;
};

class IFolderPropertiesReader : public TForgetable {
public:
    // Fills `properties` from the properties file; true when it did. May throw TException.
    virtual bool Read(const kestrun::filesystem::path& propertiesFile,
                      TFolderProperties& properties) = 0;
};

// The registered reader, or null. Set before the library is used from several threads.
IFolderPropertiesReader* SFolderPropertiesReader();
// Returns the reader held before; null empties the slot.
TPtr<IFolderPropertiesReader> SSetFolderPropertiesReader(TPtr<IFolderPropertiesReader> reader);

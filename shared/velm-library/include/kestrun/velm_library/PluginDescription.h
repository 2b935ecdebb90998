#pragma once
// What the library data model reads of a plug-in as the browser's facade describes it: its name,
// its scope (levels joined by KScopeSeparator), its device identifier and its vendor.

#include <core/TString.h>

// The separator of the levels of a plug-in's scope.
const TString& KScopeSeparator();

struct TPluginDescription {
    TString mName;
    TString mScope;
    TString mDeviceIdentifier;
    TString mVendor;

    TString Vendor() const { return mVendor; }
    TString DeviceIdentifier() const { return mDeviceIdentifier; }
};

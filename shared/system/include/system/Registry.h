#pragma once
// Careful readers of registry values (see system/RegistryTree.h for where the registry lives).
// A failing registry call gives an empty result, never an exception, and is not logged. An empty
// sub-key addresses the key itself, an empty value name its default value.

#include <system/RegistryTree.h>
#include <core/TString.h>
#include <kestrun/estd/optional.h>

#include <cstdint>

// A REG_SZ value, or the first string of a REG_MULTI_SZ value, under HKEY_LOCAL_MACHINE. A
// REG_EXPAND_SZ value is read expanded.
kestrun::estd::optional<TString> ReadRegistryString(const TString& subKey,
                                                    const TString& valueName);

// A REG_DWORD value; any other type gives nothing.
kestrun::estd::optional<uint32_t> ReadRegistryDword(HKEY root, const TString& subKey,
                                                    const TString& valueName);

// The number of sub-keys of a key under HKEY_LOCAL_MACHINE; 0 when it cannot be opened.
uint32_t CountRegistrySubKeys(const TString& subKey);

// Closes the key; a failure is logged as an error "Error closing key".
void CloseRegistryKey(HKEY key);

// Closes the event; a failure is logged as an error "WinRegistry: Error closing event handle: "
// with the error number in hexadecimal.
void CloseEventHandle(HANDLE event);

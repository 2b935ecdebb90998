#pragma once
// The registry of this system: a tree of folders, one per hive and per key, below a root folder.
// The root is $KESTRUN_REGISTRY_DIR, else $XDG_CONFIG_HOME/Kestrun/Registry (XDG_CONFIG_HOME
// defaults to ~/.config). The hives are the folders "HKEY_LOCAL_MACHINE" and "HKEY_CURRENT_USER".
// Sub-key paths separate key names with '\'; empty names are skipped. Hive, key and value names
// are matched without regard to ASCII case, an exact match first.
//
// A key's values are the members of the JSON object in the file "values.json" of its folder. The
// member's name is the value's name ("" is the key's default value); its content is an object
// {"type": <type name>, "data": <data>}:
//   "REG_SZ", "REG_EXPAND_SZ"  data: a string
//   "REG_MULTI_SZ"             data: an array of strings
//   "REG_DWORD"                data: an integer from 0 to 4294967295
//   "REG_QWORD"                data: an integer from 0 to 18446744073709551615
//   "REG_BINARY"               data: a string of hexadecimal digit pairs, "00ff10"
// for example
//   { "ProductName": {"type": "REG_SZ", "data": "Kestrun"},
//     "Paths": {"type": "REG_MULTI_SZ", "data": ["a", "b"]},
//     "Count": {"type": "REG_DWORD", "data": 3} }
// Texts are UTF-8 in the file and UTF-16 with a NUL after each string when read.
//
// Handles, type codes and flags keep the names of the registry interface that callers were
// written against. Errors are errno values in the system category: ENOENT a missing key or value,
// EBADF an invalid handle, ENOTSUP a value of a type the flags exclude, EOVERFLOW a buffer too
// small for the data, EBADMSG a values.json or value that does not follow the layout, EINVAL
// flags that admit no type.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

class TRegistryKeyHandle;
using HKEY = TRegistryKeyHandle*;

// Predefined hive handles: never opened, closing them does nothing.
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

// Value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

// Type restrictions of RegGetValue; at least one must be given.
inline constexpr uint32_t RRF_RT_REG_NONE = 0x1;
inline constexpr uint32_t RRF_RT_REG_SZ = 0x2;
inline constexpr uint32_t RRF_RT_REG_EXPAND_SZ = 0x4;
inline constexpr uint32_t RRF_RT_REG_BINARY = 0x8;
inline constexpr uint32_t RRF_RT_REG_DWORD = 0x10;
inline constexpr uint32_t RRF_RT_REG_MULTI_SZ = 0x20;
inline constexpr uint32_t RRF_RT_REG_QWORD = 0x40;
inline constexpr uint32_t RRF_RT_ANY = 0xFFFF;
// Without it, a REG_EXPAND_SZ value is read with its %NAME% references replaced by the
// environment's values, as REG_SZ.
inline constexpr uint32_t RRF_NOEXPAND = 0x10000000;

// Access rights of RegOpenKeyEx. Kept for the callers; the folders carry no rights per key.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x1;
inline constexpr uint32_t KEY_NOTIFY = 0x10;

// The root folder (UTF-8); empty when neither the variable nor a home folder is known.
std::string RegistryRootFolder();

// Opens the key `subKey` below `parent`; close it with RegCloseKey.
std::error_code RegOpenKeyEx(HKEY parent, std::u16string_view subKey, uint32_t access,
                             HKEY* result);

// Reads the value `valueName` of the key `subKey` below `key`. `type` (may be null) receives the
// value's type. With `data` null, `size` (may then be null too) receives the size in bytes;
// otherwise `size` gives the capacity of `data` and receives the size written, or on EOVERFLOW
// the size needed.
std::error_code RegGetValue(HKEY key, std::u16string_view subKey, std::u16string_view valueName,
                            uint32_t flags, uint32_t* type, void* data, uint32_t* size);

// The number of sub-keys of `key`.
std::error_code RegQueryInfoKey(HKEY key, uint32_t* subKeyCount);

std::error_code RegCloseKey(HKEY key);

// An event that stays signalled from a change until it is reset.
class TRegistryEvent;
using HANDLE = TRegistryEvent*;

std::error_code CreateRegistryEvent(HANDLE* event);
// Whether the event is signalled now; never waits.
bool IsRegistryEventSignalled(HANDLE event);
// Clears the signal, also of changes reported but not yet looked at.
void ResetRegistryEvent(HANDLE event);
// Frees the event whatever the result.
std::error_code CloseRegistryEvent(HANDLE event);

// Signals `event` when a value of `key` itself is set or removed (the key's values.json is
// written, replaced or removed); changes below its sub-keys are not reported. Asynchronous.
std::error_code RegNotifyChangeKeyValue(HKEY key, HANDLE event);

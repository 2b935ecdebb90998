#pragma once
// The devices that come with the host application: class name, kind, the name shown to the user
// and further names to search by. It turns a class name into a device identifier and an
// identifier back into its row. Built on first use (once, whatever the threads), never changed.

#include <core/TString.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct BuiltinDeviceEntry {
    BuiltinDeviceEntry(std::int32_t kind, const char* displayName,
                       const std::vector<TString>& typeAliases);
    BuiltinDeviceEntry(std::int32_t kind, const TString& displayName,
                       const std::vector<TString>& typeAliases);

    // A kestrun::velm_library::DeviceType: 1, 2 or 4.
    std::int32_t kind;
    TString displayName;
    std::vector<TString> typeAliases;
};

// A built-in device named by its class name; a kind of 0 means "as the table says".
struct TBuiltinDevice {
    explicit TBuiltinDevice(TString className) : kind(0), className(std::move(className)) {}

    std::int32_t kind;
    TString className;
};

class BuiltinDeviceTable {
public:
    using Map = std::map<TString, BuiltinDeviceEntry>;

    BuiltinDeviceTable() = delete;

    // Ordered by class name.
    static const Map& Rows();

    // Exact, case-sensitive; null when absent.
    static const BuiltinDeviceEntry* EntryForClassName(const TString& className);
    // 0 when absent.
    static std::int32_t KindOf(const TString& className);
    // UTF-8; the class name itself when the row is absent or has no display name.
    static std::string DisplayNameOf(const TString& className);
    // "device:kestrun:KIND:NAME?n=DISPLAY", the kind from the table ("undefined" when absent).
    static std::string DeviceIdOf(const TBuiltinDevice& device);
    // The row whose class name is the identifier's NAME, whatever its vendor and kind.
    static const BuiltinDeviceEntry* EntryForDeviceId(const std::string& deviceId);
    // A shared empty vector when there is no row.
    static const std::vector<TString>& TypeAliasesOfDeviceId(const std::string& deviceId);
};

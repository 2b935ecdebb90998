/*
 * Reads registry values through the RegGetValue family, where a nonzero result means failure. It
 * reads text values from HKEY_LOCAL_MACHINE, DWORD values from any root, and a key's subkey count.
 * Failures and wrong types give an empty result or 0. Closing keys and event handles logs failures
 * instead of returning them.
 */
#include <system/Registry.h>

#include <kestrun/logging/CategoryNames.h>
#include <kestrun/logging/LogFunction.h>

#include <vector>

namespace {

// Asks for the size first, then reads into a zero-filled buffer two bytes larger, so that a text
// stored without a terminator still ends.
kestrun::estd::optional<std::u16string> ReadRegistryText(HKEY root, std::u16string_view subKey,
                                                         std::u16string_view valueName) {
    uint32_t size = 0;
    // A null buffer asks only for the size in bytes.
    if (RegGetValue(root, subKey, valueName, RRF_RT_ANY, nullptr, nullptr, &size)) {
        return {};
    }
    const uint32_t capacity = size + 2;
    // The byte capacity is rounded up to char16_t units: size 10 gives capacity 12 and 6 units,
    // and the last unit stays NUL even when the stored text has none.
    std::vector<char16_t> buffer((capacity + 1) / 2, u'\0');
    uint32_t type = REG_NONE;
    uint32_t written = capacity;
    if (RegGetValue(root, subKey, valueName, RRF_RT_ANY, &type, buffer.data(), &written) ||
        (type != REG_SZ && type != REG_MULTI_SZ)) {
        return {};
    }
    // Up to the first NUL: a multi-string's first string.
    return std::u16string(buffer.data());
}

} // namespace

kestrun::estd::optional<TString> ReadRegistryString(const TString& subKey,
                                                    const TString& valueName) {
    kestrun::estd::optional<std::u16string> text =
        ReadRegistryText(HKEY_LOCAL_MACHINE, subKey.View(), valueName.View());
    if (!text) {
        return {};
    }
    return TString(*text);
}

kestrun::estd::optional<uint32_t> ReadRegistryDword(HKEY root, const TString& subKey,
                                                    const TString& valueName) {
    uint32_t value = 0;
    uint32_t size = sizeof value;
    if (RegGetValue(root, subKey.View(), valueName.View(), RRF_RT_REG_DWORD, nullptr, &value,
                    &size)) {
        return {};
    }
    return value;
}

uint32_t CountRegistrySubKeys(const TString& subKey) {
    HKEY key = nullptr;
    // A key that cannot be opened counts as having no subkeys.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, subKey.View(), KEY_QUERY_VALUE, &key)) {
        return 0;
    }
    uint32_t count = 0;
    // The key is closed after this whether or not the query succeeded.
    if (RegQueryInfoKey(key, &count)) {
        count = 0;
    }
    CloseRegistryKey(key);
    return count;
}

void CloseRegistryKey(HKEY key) {
    if (RegCloseKey(key)) {
        using namespace kestrun::logging;
        KESTRUN_LOG_DEFAULT(LogLevel::error) << "Error closing key";
    }
}

void CloseEventHandle(HANDLE event) {
    if (const std::error_code error = CloseRegistryEvent(event)) {
        using namespace kestrun::logging;
        // The error value is logged in hexadecimal.
        KESTRUN_LOG_DEFAULT(LogLevel::error)
            << "WinRegistry: Error closing event handle: "
            << RadixInteger{static_cast<uint32_t>(error.value()), 16};
    }
}

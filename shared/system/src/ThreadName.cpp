/*
 * Sets thread names from UTF-8 or UTF-16 text and always hands the platform layer UTF-8.
 */
#include <system/ThreadName.h>

#include <kestrun/string/conversion.h>

void setCurrentThreadName(const std::string& utf8Name) {
    // The round trip through UTF-16 replaces invalid bytes with U+FFFD.
    const std::u16string wide = kestrun::string::utf8_to_utf16(utf8Name);
    platform::SetCurrentThreadName(
        kestrun::string::utf16_to_utf8(wide.data(), wide.data() + wide.size()));
}

void NameMainThread() {
    setCurrentThreadName("MainThread");
}

// Returns KThreadNameFailed for a null name or a failed platform call, else KThreadNameOk.
int32_t SetThreadDescriptionIfAvailable(platform::ThreadHandle thread, const char16_t* name) {
    if (name == nullptr) {
        return KThreadNameFailed;
    }
    const std::u16string_view wide(name);
    const std::string utf8 = kestrun::string::utf16_to_utf8(wide.data(), wide.data() + wide.size());
    return platform::SetThreadName(thread, utf8) ? KThreadNameOk : KThreadNameFailed;
}

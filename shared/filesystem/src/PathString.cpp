/*
 * Converts between UTF-16 TString values and paths, cutting text at the first null, and builds an
 * absolute path from a component list.
 */
#include <kestrun/filesystem/PathString.h>

#include <kestrun/string/conversion.h>

#include <algorithm>
#include <cstring>

namespace kestrun::filesystem {

// The view may extend past a null unit, and only the units before it are converted.
path PathFromString(const TString& text) {
    const std::u16string_view units = text.View();
    const auto end = std::find(units.begin(), units.end(), u'\0');
    return path(kestrun::string::utf16_to_utf8(units.data(), units.data() + (end - units.begin())));
}

// A null Data() gives an empty path.
path PathFromStringChars(const TString& text) {
    const char16_t* chars = text.Data();
    return chars != nullptr ? path(chars) : path();
}

TString StringFromPath(const path& p) {
    const std::string& native = p.native();
    // strlen stops the conversion at the first embedded null byte.
    const std::size_t length = std::strlen(native.c_str());
    return TString(kestrun::string::utf8_to_utf16(native.data(), native.data() + length));
}

path PathFromComponents(const std::vector<TString>& components) {
    // The first component must be exactly "/", otherwise an empty path is returned. Example: {"/",
    // "a", "b"} gives "/a/b".
    if (components.empty() || components.front() != "/") {
        return {};
    }
    path result("/");
    for (auto it = components.begin() + 1; it != components.end(); ++it) {
        result /= PathFromString(*it);
    }
    return result;
}

} // namespace kestrun::filesystem

// Keyword paths from outside (keyword files, metadata of imported files): the input's lines are
// paths and names, in UTF-8 or, when the first byte is odd, as raw UTF-16 units (lone
// surrogates included). Every query and edit runs over them.

#include <kestrun/velm_library/KeywordPath.h>

#include <core/TString.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// Builds a TString from one line: UTF-8 when units is false, else each byte pair as one
// little-endian UTF-16 unit, so bytes 0x41 0x00 give the unit 0x0041.
TString Text(std::string_view bytes, bool units) {
    if (!units) {
        return TString::FromUtf8(bytes);
    }
    std::u16string text;
    // Stopping at i + 1 drops a trailing odd byte, so five bytes give two units.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return TString(std::u16string_view(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte is a setting, not text: its low bit picks the units mode, and its other seven
    // bits minus 8 give a level from -8 to 119 (0x13 gives units and level 1).
    const bool units = (data[0] & 1) != 0;
    const std::int32_t level = static_cast<std::int32_t>(data[0] >> 1) - 8;
    std::vector<TString> texts;
    // Splits on the byte '\n' before any pairing into units, so a trailing newline adds an empty
    // last text.
    for (std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);;) {
        const std::size_t end = rest.find('\n');
        texts.push_back(Text(rest.substr(0, end), units));
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    // Pads with empty texts so that path, other and name always exist.
    while (texts.size() < 3) {
        texts.emplace_back();
    }
    const TString& path = texts[0];
    const TString& other = texts[1];
    const TString& name = texts[2];

    NKeywordPath::Split(path.View(), other.View());
    const bool valid = NKeywordPath::IsValid(path);
    // A path must be its own ancestor exactly when it is valid.
    if (NKeywordPath::IsAncestorOrSelf(path, path) != valid) {
        std::abort();
    }
    const std::vector<TString> levels = NKeywordPath::Levels(path);
    const TString joined = NKeywordPath::Join(levels);
    if (!joined.View().empty() && NKeywordPath::Levels(joined).size() != levels.size()) {
        std::abort();
    }
    NKeywordPath::IsAncestorOrSelf(other, path);
    NKeywordPath::ReplaceComponent(path, name, level);
    NKeywordPath::WithTopLevel(path, name);
    const TString replaced = NKeywordPath::ReplacePrefix(path, other, name);
    // A path below other, with that prefix replaced by a valid name, must lie below name.
    if (NKeywordPath::IsAncestorOrSelf(other, path) && NKeywordPath::IsValid(name) &&
        !NKeywordPath::IsAncestorOrSelf(name, replaced)) {
        std::abort();
    }

    std::vector<TString> paths(texts.begin(), texts.end());
    NKeywordPath::AddIfAbsent{name}(paths);
    NKeywordPath::RenameAll{other, name, level}(paths);
    NKeywordPath::RemoveWithDescendants{other}(paths);
    // Removal must leave no path at or below other.
    for (const TString& remaining : paths) {
        if (NKeywordPath::IsAncestorOrSelf(other, remaining)) {
            std::abort();
        }
    }
    return 0;
}

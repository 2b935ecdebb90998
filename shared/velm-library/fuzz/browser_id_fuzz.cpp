// Browser identifiers from outside (saved browser state, links between places): the input's
// first NUL-separated piece is the identifier's text, the pieces after it are components
// appended to its relative path. An extended path ends with the component last appended.

#include <kestrun/velm_library/BrowserId.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv = kestrun::velm_library;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string_view> pieces;
    for (std::string_view rest(reinterpret_cast<const char*>(data), size);;) {
        const std::size_t end = rest.find('\0');
        pieces.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }

    const kv::BrowserId id(pieces[0]);
    const kv::BrowserId copy(id);
    const bool valid = copy.isValid();
    const std::string text = id.text();
    if (valid != !text.empty()) {
        std::abort();
    }
    if (valid && kv::BrowserId(text).text() != text) {
        std::abort();
    }
    (void)id.decodedRelPath();

    kv::BrowserId extended = id;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string before(extended.decodedRelPath());
        extended.appendToRelPath(pieces[i]);
        const std::string_view after = extended.decodedRelPath();
        // Either nothing happened, or the path grew by the component and lost its text form.
        if (after != before && (!after.ends_with(pieces[i]) || !extended.text().empty())) {
            std::abort();
        }
    }
    kv::BrowserId moved(std::move(extended));
    moved = kv::browserIdForEntry(
        moved, static_cast<kv::EntryType>(size % 33),
        kv::EntryId{static_cast<std::int32_t>(size % 2), static_cast<std::int64_t>(size)},
        std::string(pieces.back()));
    (void)moved.decodedRelPath();
    kv::makeViewBrowserId(std::string(pieces.back())).decodedRelPath();
    kv::makeQueryBrowserId(std::string(pieces[0])).isValid();
    return 0;
}

// Lexical path operations on arbitrary bytes: the input's first NUL byte separates a path from
// a base path. Walking a path backwards must reach its first element.

#include <kestrun/filesystem/Path.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/filesystem/PathString.h>

#include <core/TString.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using kestrun::filesystem::path;

namespace {

// Aborts unless reverse iteration yields the forward elements in reverse order. For "a/b" forward
// holds [a, b]; the reverse pass compares b with forward[1] and a with forward[0], and ends with
// count 2.
void Walk(const path& p) {
    std::vector<std::string> forward;
    for (const path& element : p) {
        forward.push_back(element.native());
    }
    size_t count = 0;
    for (auto it = p.rbegin(); it != p.rend(); ++it) {
        // Counting before the comparison means a reverse pass that yields more elements aborts
        // before it can index outside forward.
        if (++count > forward.size() || it->native() != forward[forward.size() - count]) {
            std::abort();
        }
    }
    // A reverse pass that yields fewer elements also aborts.
    if (count != forward.size()) {
        std::abort();
    }
    kestrun::filesystem::HasHiddenPathElement(p.begin(), p.end());
}

// The results are discarded; these calls only have to finish without crashing, and every
// normalized form must itself pass Walk.
void Take(const path& p) {
    Walk(p);
    p.filename();
    p.stem();
    p.extension();
    p.parent_path();
    p.root_path();
    p.relative_path();
    p.wstring();
    kestrun::filesystem::hash_value(p);
    Walk(p.lexically_normal());
    Walk(kestrun::filesystem::normalize(p));
    kestrun::filesystem::filename(p);
    kestrun::filesystem::parent_path(p);
    kestrun::filesystem::StringFromPath(p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Without a NUL, split is npos, so the whole input becomes p and base stays empty. For
    // example, "a\0b" gives p "a" and base "b".
    const size_t split = text.find('\0');
    const path p{text.substr(0, split)};
    // A NUL in the last byte gives an empty base as well.
    const path base{split == std::string_view::npos ? std::string_view() : text.substr(split + 1)};
    Take(p);
    Take(base);
    Walk(p / base);
    Walk(p.lexically_relative(base));
    Walk(kestrun::filesystem::relative(p, base));
    kestrun::filesystem::is_strict_descendant(p, base);
    kestrun::filesystem::is_descendant_or_same(p, base);
    p.is_strict_descendant_of(base);
    // Compare must agree with == on equality, and a path must compare equal to itself.
    if ((p.compare(base) == 0) != (p == base) || p.compare(p) != 0) {
        std::abort();
    }
    // The same bytes go through UTF-8 decoding, so the string-to-path conversions see the input as
    // a TString.
    const TString wide = TString::FromUtf8(text.substr(0, split));
    Walk(kestrun::filesystem::PathFromString(wide));
    Walk(kestrun::filesystem::PathFromStringChars(wide));
    return 0;
}

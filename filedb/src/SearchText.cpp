/*
 * Decides whether a search text is heavy enough to search. A text over 8 bytes always is. A
 * shorter text is weighed code point by code point: wide ideographs, Hangul syllables and
 * pictographs count 2, everything else counts 1. The text passes when its total weight is above 2.
 */
#include <filedb/SearchText.h>

#include <kestrun/string/conversion.h>

#include <array>
#include <cstddef>

namespace {

struct TWeightRange {
    char32_t first;
    char32_t last;
    int weight;
};

// Tested in this order; the ranges do not overlap.
constexpr std::array<TWeightRange, 26> KWeightRanges = {{
    {0x0000, 0x10FF, 1},
    // Wide ideographic ranges.
    {0x2E80, 0x2FDF, 2},
    {0x3000, 0x303F, 2},
    {0x31C0, 0x31EF, 2},
    {0x3200, 0x4DBF, 2},
    {0x4E00, 0x9FFF, 2},
    {0xF900, 0xFAFF, 2},
    {0xFE30, 0xFE4F, 2},
    {0x1F200, 0x1F2FF, 2},
    {0x20000, 0x2A6DF, 2},
    {0x2A700, 0x2EBEF, 2},
    {0x2F800, 0x2FA1F, 2},
    // Hangul jamo.
    {0x1100, 0x11FF, 1},
    {0x3130, 0x318F, 1},
    {0xA960, 0xA97F, 1},
    {0xD7B0, 0xD7FF, 1},
    // Hangul syllables.
    {0xAC00, 0xD7AF, 2},
    // Kana.
    {0x3040, 0x30FF, 1},
    {0x31F0, 0x31FF, 1},
    {0x1B000, 0x1B12F, 1},
    {0x1B130, 0x1B16F, 1},
    // Pictographs.
    {0x2600, 0x27BF, 2},
    {0x1F300, 0x1F64F, 2},
    {0x1F650, 0x1F67F, 2},
    {0x1F680, 0x1F6FF, 2},
    {0x1F900, 0x1F9FF, 2},
}};

// The first matching range wins, and a code point in no range weighs 1.
int Weight(char32_t codePoint) {
    for (const TWeightRange& range : KWeightRanges) {
        if (codePoint >= range.first && codePoint <= range.last) {
            return range.weight;
        }
    }
    return 1;
}

constexpr std::size_t KLongTextBytes = 8;
constexpr int KSearchWeight = 2;

} // namespace

// Three CJK ideographs take 9 bytes and pass on length alone. Two take 6 bytes, weigh 4 and pass.
// "abc" weighs 3 and passes, while "ab" weighs 2 and fails.
bool SearchTextWeight(const std::string& searchText) {
    if (searchText.size() > KLongTextBytes) {
        return true;
    }
    const char* position = searchText.data();
    const char* const end = position + searchText.size();
    int weight = 0;
    while (position < end) {
        const kestrun::string::decoded_code_point decoded =
            kestrun::string::decodeUtf8CodePoint(position, end);
        weight += Weight(decoded.code_point);
        // The decoder's next pointer drives the loop, so multi-byte characters advance by their
        // full length.
        position = decoded.next;
    }
    return weight > KSearchWeight;
}

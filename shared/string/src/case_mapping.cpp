/*
 * Maps single code points to upper or lower case by binary search in two generated tables of
 * from/to pairs, which static assertions check at compile time to be strictly ascending. A code
 * point absent from a table maps to itself; the string overloads apply the lower-case map to each
 * code point, with UTF-8 going through UTF-32 and back.
 */
#include "kestrun/string/case_mapping.h"

#include "kestrun/string/conversion.h"

#include <cstddef>

namespace kestrun::string {
namespace {

struct case_mapping {
    char32_t from;
    char32_t to;
};

#include "generated/case_tables.inc"

template <std::size_t N>
constexpr bool strictly_ascending(const case_mapping (&table)[N]) {
    for (std::size_t i = 1; i < N; ++i) {
        if (table[i - 1].from >= table[i].from) {
            return false;
        }
    }
    return true;
}

static_assert(strictly_ascending(kUpperCaseMap), "the upper-case map must be sorted");
static_assert(strictly_ascending(kLowerCaseMap), "the lower-case map must be sorted");

// Binary search: at most log2(N) + 1 comparisons, no allocation, nothing shared but constants.
template <std::size_t N>
char32_t look_up(const case_mapping (&table)[N], char32_t c) noexcept {
    const case_mapping* first = table;
    std::size_t count = N;
    while (count > 0) {
        const std::size_t half = count / 2;
        if (first[half].from < c) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first != table + N && first->from == c ? first->to : c;
}

} // namespace

char32_t to_upper_code_point(char32_t c) noexcept {
    return look_up(kUpperCaseMap, c);
}

char32_t to_lower_code_point(char32_t c) noexcept {
    return look_up(kLowerCaseMap, c);
}

std::u32string to_lower(std::u32string text) {
    for (char32_t& c : text) {
        c = to_lower_code_point(c);
    }
    return text;
}

std::string to_lower(const std::string& text) {
    return utf32_to_utf8(to_lower(utf8_to_utf32(text)));
}

} // namespace kestrun::string

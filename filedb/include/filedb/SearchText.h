#pragma once
// When a search text is long enough to search with. Label queries list the whole label for a
// shorter text: one or two Latin letters, one ideograph or one Hangul syllable.

#include <string>

// True for a text longer than 8 bytes; otherwise true when the weights of its code points add up
// to more than 2 (2 for an ideograph, a Hangul syllable or a pictograph, 1 for any other code
// point). A malformed or truncated sequence counts 1 and ends the count.
bool SearchTextWeight(const std::string& searchText);

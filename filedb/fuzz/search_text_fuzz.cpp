// The search-text rule on any bytes: it never reads outside the text, a text longer than 8 bytes
// always searches, and a text of at most 2 bytes never does (no code point weighs more than its
// bytes).

#include <filedb/SearchText.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool search = SearchTextWeight(text);
    if ((size > 8 && !search) || (size <= 2 && search)) {
        std::abort();
    }
    return 0;
}

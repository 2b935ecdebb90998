// The full-text tokenizer over arbitrary bytes, as the search table hands it every indexed name
// and every query. Each token lies inside the input, is as long as its offsets say, and the
// positions count up from 0.

#include <filedb/Fts3TokenizerModule.h>
#include <filedb/KestrunTokenizer.h>

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return 0;
    }
    const fts3::TTokenizerModule* module = KestrunTokenizerModule();
    fts3::TTokenizer* tokenizer = nullptr;
    if (module->create(0, nullptr, &tokenizer) != SQLITE_OK) {
        std::abort();
    }
    tokenizer->module = module;
    // A copy of its own, so that a read past the input is caught.
    const std::vector<char> input(data, data + size);
    fts3::TTokenizerCursor* cursor = nullptr;
    if (module->open(tokenizer, input.data(), static_cast<int>(size), &cursor) != SQLITE_OK) {
        std::abort();
    }
    cursor->tokenizer = tokenizer;
    const char* token = nullptr;
    int bytes = 0;
    int start = 0;
    int end = 0;
    int position = 0;
    int expected = 0;
    int result = SQLITE_OK;
    while ((result = module->next(cursor, &token, &bytes, &start, &end, &position)) == SQLITE_OK) {
        if (start < 0 || end > static_cast<int>(size) || start > end || bytes != end - start ||
            bytes == 0 || position != expected) {
            std::abort();
        }
        for (int i = 0; i < bytes; ++i) {
            (void)static_cast<volatile char>(token[i]);
        }
        ++expected;
    }
    if (result != SQLITE_DONE) {
        std::abort();
    }
    module->close(cursor);
    module->destroy(tokenizer);
    return 0;
}

/*
 * A SQLite full-text tokenizer module. Open wraps the input in a cursor. Next then runs a small
 * state machine: it scans for a chunk of token bytes, splits that chunk into words at case
 * changes, digit runs and Unicode word boundaries, and emits each word. Every word except a
 * chunk's last is also followed by a token that runs from that word to the end of the chunk. Emit
 * folds ASCII capitals into a buffer owned by the cursor and reused for each token.
 */
#include <filedb/KestrunTokenizer.h>

#include <filedb/FileDatabaseSqliteApi.h>

#include <kestrun/string/conversion.h>
#include <kestrun/string/word_boundary.h>

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// KScan finds the next chunk, KWord emits the next word, KTail emits the text from the last word's
// start to the chunk end, and KDone ends the stream.
enum : int32_t { KScan = 0, KWord = 1, KTail = 2, KDone = 3 };

// Slack added whenever the token buffer grows, so that similar tokens reuse it.
constexpr int32_t KBufferSlack = 20;

// base must stay the first member: Open hands out &base, and Next and Close cast that pointer back
// to the whole cursor.
struct TCursor {
    fts3::TTokenizerCursor base;
    const char* input;
    int32_t length;
    int32_t chunkEnd; // also where the next chunk's scan begins
    int32_t wordStart;
    int32_t current;
    int32_t tokenCounter;
    char* buffer;
    int32_t capacity;
    int32_t state;
};

bool IsDigit(unsigned char byte) {
    return byte >= '0' && byte <= '9';
}

bool IsLower(unsigned char byte) {
    return byte >= 'a' && byte <= 'z';
}

// '@' to 'Z', and '#', which folds like them.
bool IsUpper(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x5A) || byte == '#';
}

// Bytes of 0x80 and above count as token bytes, so UTF-8 sequences stay inside a chunk; spaces,
// punctuation and other ASCII bytes separate chunks.
bool IsTokenByte(unsigned char byte) {
    return byte >= 0x80 || byte == '#' || IsDigit(byte) || IsUpper(byte) || IsLower(byte);
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

char32_t FirstCodePoint(const char* begin, const char* end) {
    char32_t buffer[kestrun::string::utf32_chunk_size];
    const auto result = kestrun::string::utf8_to_utf32_chunk(buffer, begin, end);
    // An empty or undecodable range gives U+FFFD.
    return result.count > 0 ? buffer[0] : char32_t{0xFFFD};
}

// Whether the Unicode word-break rules separate the code point that starts at `i` from the one
// before it. At most the three bytes before the previous lead are searched, and at most one
// four-byte sequence is decoded on either side.
bool IsUnicodeBoundary(const unsigned char* text, int32_t i, int32_t n) {
    // Steps back over continuation bytes to the lead byte of the code point before i, at most
    // three steps and never below index 0.
    int32_t previous = i - 1;
    while (previous > 0 && previous > i - 4 && IsContinuation(text[previous])) {
        --previous;
    }
    const char* bytes = reinterpret_cast<const char*>(text);
    // The right-hand decode never reads past the chunk end n.
    const int32_t window = n - i < 4 ? n - i : 4;
    return kestrun::string::is_word_boundary(FirstCodePoint(bytes + previous, bytes + i),
                                             FirstCodePoint(bytes + i, bytes + i + window));
}

// Where the word that starts at `s` ends within the chunk that ends at `n`.
int32_t WordEnd(const unsigned char* t, int32_t s, int32_t n) {
    // Indexes are absolute in the whole input. For the chunk "ab12cd", the first call returns 2,
    // at the start of the digit run; from 2 it returns 4, at the end of the run; from 4 it returns
    // 6. The words are therefore ab, 12 and cd.
    if (s >= n) {
        return s;
    }
    const int32_t L = n - 1;
    for (int32_t i = s + 1; i < n; ++i) {
        // inside keeps t[i + 1] within the chunk.
        const bool inside = i > 0 && i < L;
        // A lower-to-upper case change between lower-case letters: 'fooBar', not 'fooBAR'.
        if (inside && IsUpper(t[i]) && IsLower(t[i - 1]) && IsLower(t[i + 1])) {
            return i;
        }
        // The end of a run of two or more digits.
        if (i > 1 && IsDigit(t[i - 2]) && IsDigit(t[i - 1]) && !IsDigit(t[i])) {
            return i;
        }
        // The start of a run of two or more digits.
        if (inside && !IsDigit(t[i - 1]) && IsDigit(t[i]) && IsDigit(t[i + 1])) {
            return i;
        }
        // A continuation byte never starts a word; other bytes are split only where the word-break
        // rules separate them from the code point before.
        if (IsContinuation(t[i]) || !IsUnicodeBoundary(t, i, n)) {
            continue;
        }
        // A single digit stays attached to its neighbour.
        const bool keepsDigit =
            (i == 1 && IsDigit(t[0]) && !IsDigit(t[1])) ||
            (inside && !IsDigit(t[i - 1]) && IsDigit(t[i]) && !IsDigit(t[i + 1])) ||
            (i > 1 && !IsDigit(t[i - 2]) && IsDigit(t[i - 1]) && !IsDigit(t[i])) ||
            (i == L && !IsDigit(t[i - 1]) && IsDigit(t[i]));
        if (!keepsDigit) {
            return i;
        }
    }
    return n;
}

// The token points into the cursor's buffer and stays valid only until the next Emit or Close; it
// is not NUL-terminated. The offsets given are absolute byte offsets into the input.
int Emit(TCursor& cursor, int32_t start, int32_t end, const char** token, int* tokenBytes,
         int* startOffset, int* endOffset, int* position) {
    const int32_t length = end - start;
    if (cursor.capacity < length) {
        // Keeps length + KBufferSlack from overflowing int32.
        if (length > std::numeric_limits<int32_t>::max() - KBufferSlack) {
            return SQLITE_NOMEM;
        }
        const int32_t capacity = length + KBufferSlack;
        void* grown = FileDatabaseSqliteApi().sqlite3_realloc64(
            cursor.buffer, static_cast<sqlite3_uint64>(capacity));
        if (grown == nullptr) {
            return SQLITE_NOMEM;
        }
        cursor.buffer = static_cast<char*>(grown);
        cursor.capacity = capacity;
    }
    const auto* source = reinterpret_cast<const unsigned char*>(cursor.input) + start;
    for (int32_t i = 0; i < length; ++i) {
        // '#' becomes 'C', which folding produces from nothing else.
        const unsigned char byte = source[i];
        // 'A' to 'Z' become lower case by adding 0x20; bytes of 0x80 and above are copied
        // unchanged, so non-ASCII letters are not folded.
        cursor.buffer[i] = static_cast<char>(IsUpper(byte) ? byte + 0x20 : byte);
    }
    *token = cursor.buffer;
    *tokenBytes = length;
    *startOffset = start;
    *endOffset = end;
    *position = cursor.tokenCounter++;
    return SQLITE_OK;
}

// Arguments are ignored; the zero-filled tokenizer carries no settings.
int Create(int, const char* const*, fts3::TTokenizer** tokenizer) {
    ISqliteApi& api = FileDatabaseSqliteApi();
    if (api.sqlite3_initialize() != SQLITE_OK) {
        return SQLITE_NOMEM;
    }
    void* memory = api.sqlite3_malloc64(sizeof(fts3::TTokenizer));
    if (memory == nullptr) {
        return SQLITE_NOMEM;
    }
    std::memset(memory, 0, sizeof(fts3::TTokenizer));
    *tokenizer = static_cast<fts3::TTokenizer*>(memory);
    return SQLITE_OK;
}

int Destroy(fts3::TTokenizer* tokenizer) {
    FileDatabaseSqliteApi().sqlite3_free(tokenizer);
    return SQLITE_OK;
}

int Open(fts3::TTokenizer*, const char* input, int bytes, fts3::TTokenizerCursor** out) {
    ISqliteApi& api = FileDatabaseSqliteApi();
    if (api.sqlite3_initialize() != SQLITE_OK) {
        return SQLITE_NOMEM;
    }
    auto* cursor = static_cast<TCursor*>(api.sqlite3_malloc64(sizeof(TCursor)));
    if (cursor == nullptr) {
        return SQLITE_NOMEM;
    }
    // Zero-fill starts the cursor in KScan at offset 0, with no buffer and capacity 0.
    std::memset(cursor, 0, sizeof(TCursor));
    cursor->input = input;
    // With no input the length is 0, so the first Next finds no chunk and returns SQLITE_DONE.
    if (input == nullptr) {
        cursor->length = 0;
    } else if (bytes < 0) {
        const size_t length = std::strlen(input);
        cursor->length = length > static_cast<size_t>(std::numeric_limits<int32_t>::max())
                             ? std::numeric_limits<int32_t>::max()
                             : static_cast<int32_t>(length);
    } else {
        cursor->length = bytes;
    }
    *out = &cursor->base;
    return SQLITE_OK;
}

int Close(fts3::TTokenizerCursor* base) {
    auto* cursor = reinterpret_cast<TCursor*>(base);
    ISqliteApi& api = FileDatabaseSqliteApi();
    // The buffer is still null if no token was ever emitted; sqlite3_free accepts null.
    api.sqlite3_free(cursor->buffer);
    api.sqlite3_free(cursor);
    return SQLITE_OK;
}

int Next(fts3::TTokenizerCursor* base, const char** token, int* tokenBytes, int* startOffset,
         int* endOffset, int* position) {
    TCursor& cursor = *reinterpret_cast<TCursor*>(base);
    const auto* text = reinterpret_cast<const unsigned char*>(cursor.input);
    while (true) {
        switch (cursor.state) {
        case KScan: {
            int32_t start = cursor.chunkEnd;
            while (start < cursor.length && !IsTokenByte(text[start])) {
                ++start;
            }
            int32_t end = start;
            while (end < cursor.length && IsTokenByte(text[end])) {
                ++end;
            }
            cursor.chunkEnd = end;
            cursor.current = start;
            cursor.wordStart = 0;
            // An empty chunk means no token bytes remain.
            cursor.state = start == end ? KDone : KWord;
            break;
        }
        case KWord: {
            const int32_t end = WordEnd(text, cursor.current, cursor.chunkEnd);
            cursor.wordStart = cursor.current;
            cursor.current = end;
            // For "fooBar" the tokens are: foo [0,3), then the tail foobar [0,6), then bar [3,6),
            // which ends the chunk and goes back to scanning.
            cursor.state = end == cursor.chunkEnd ? KScan : KTail;
            return Emit(cursor, cursor.wordStart, end, token, tokenBytes, startOffset, endOffset,
                        position);
        }
        case KTail:
            cursor.state = KWord;
            return Emit(cursor, cursor.wordStart, cursor.chunkEnd, token, tokenBytes, startOffset,
                        endOffset, position);
        default:
            // KDone returns SQLITE_DONE on this and every later call.
            return SQLITE_DONE;
        }
    }
}

const fts3::TTokenizerModule KModule{0, &Create, &Destroy, &Open, &Close, &Next};

} // namespace

const fts3::TTokenizerModule* KestrunTokenizerModule() {
    return &KModule;
}

void RegisterKestrunTokenizer(IDatabase& database) {
    database.RegisterTokenizer(TString(KTokenizerName), &KModule);
}

#pragma once
// SQLite's full-text tokenizer interface, version 0, declared after the layout SQLite documents
// for FTS3/FTS4 tokenizer modules (the distribution ships no header for it). SQLite fills the
// first member of the tokenizer and of the cursor itself after create and open.

namespace fts3 {

struct TTokenizerModule;

struct TTokenizer {
    const TTokenizerModule* module;
};

struct TTokenizerCursor {
    TTokenizer* tokenizer;
};

struct TTokenizerModule {
    int version; // 0: no language-id operation follows
    int (*create)(int argumentCount, const char* const* arguments, TTokenizer** tokenizer);
    int (*destroy)(TTokenizer* tokenizer);
    int (*open)(TTokenizer* tokenizer, const char* input, int bytes, TTokenizerCursor** cursor);
    int (*close)(TTokenizerCursor* cursor);
    int (*next)(TTokenizerCursor* cursor, const char** token, int* tokenBytes, int* startOffset,
                int* endOffset, int* position);
};

} // namespace fts3

#pragma once
// The full-text tokenizer "KestrunTokenizer": cuts every indexed text and every MATCH query of
// the search table into lower-cased words and, for compound names, every tail that starts at a
// word, so that 'bar' finds 'FooBar' and 'foobar' finds it whole. The module holds no state;
// each cursor belongs to one tokenizing call.

#include <filedb/Fts3TokenizerModule.h>

#include <kestrun/database/IDatabase.h>

inline constexpr char KTokenizerName[] = "KestrunTokenizer";

const fts3::TTokenizerModule* KestrunTokenizerModule();

// Registers the module under KTokenizerName on the connection, through the bound-pointer
// statement of the database layer.
void RegisterKestrunTokenizer(IDatabase& database);

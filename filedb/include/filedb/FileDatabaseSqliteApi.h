#pragma once
// The SQLite function table through which the file database's SQL functions and its full-text
// tokenizer reach SQLite. One table for the process, made on first use; tests substitute one to
// record calls and inject failures.

#include <kestrun/database/TSqliteApi.h>

#include <core/TInterfacePtr.h>

ISqliteApi& FileDatabaseSqliteApi();

// Installs `api` (null restores the real table) and returns the table installed before. Functions
// registered earlier keep the table they were registered with, which must stay alive while
// their connection is open; nothing may tokenize while the table changes.
TInterfacePtr<ISqliteApi> SetFileDatabaseSqliteApi(TInterfacePtr<ISqliteApi> api);

#pragma once
// The file database registers its SQL functions and collation on every connection the older
// layer opens. It lives above this library, so it fills this hook at start-up; until then
// IDatabase::RegisterSqlFunctions registers nothing.

#include <sqlite3.h>

using TSqlFunctionRegistration = void (*)(sqlite3* connection);

// Returns the hook it replaces; null clears it.
TSqlFunctionRegistration SetSqlFunctionRegistration(TSqlFunctionRegistration registration);
TSqlFunctionRegistration GetSqlFunctionRegistration();

#pragma once
// The file database's own named statements, in the order they are registered on every open. The
// components register theirs afterwards.

#include <kestrun/database/NamedStatementRegistry.h>

#include <vector>

const std::vector<TNamedStatement>& FileDatabaseStatements();

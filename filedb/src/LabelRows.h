#pragma once
// Readers for the label statements that do not select file rows: a column of names, one count
// or id. Each checks the column count on a row, and resets and releases the statement.

#include <kestrun/database/TDbStatement.h>

#include <core/TPtr.h>
#include <core/TString.h>

#include <cstdint>
#include <optional>
#include <vector>

// Column 0 of every row as text, in row order.
inline std::vector<TString> SQueryToTextVector(TPtr<TDbStatement> statement) {
    std::vector<TString> texts;
    while (statement->Step()) {
        statement->RequireColumns(1);
        TString text;
        statement->GetColumn(0, text);
        texts.push_back(std::move(text));
    }
    SReleaseStatement(statement);
    return texts;
}

// Column 0 of the first row as int32; none without a row.
inline std::optional<std::int32_t> SQueryToFirstInt(TPtr<TDbStatement> statement) {
    std::optional<std::int32_t> value;
    if (statement->Step()) {
        statement->RequireColumns(1);
        value.emplace(0);
        statement->GetColumn(0, *value);
    }
    SReleaseStatement(statement);
    return value;
}

// Column 0 of the first row as text; empty without a row.
inline TString SQueryToFirstText(TPtr<TDbStatement> statement) {
    TString text;
    if (statement->Step()) {
        statement->RequireColumns(1);
        statement->GetColumn(0, text);
    }
    SReleaseStatement(statement);
    return text;
}

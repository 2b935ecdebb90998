#pragma once
// The structure of an SQLite database as plain data: tables with their columns, and indices, each
// with the SQL text that creates it. A description is read from an open database or from its JSON
// form; two descriptions compare equal only once both are in the canonical order of Sort.

#include <core/TForgetable.h>
#include <core/TPtr.h>
#include <core/TString.h>

#include <cstdint>
#include <vector>

namespace NDbSchema {

// The values are stored; never renumber them.
enum class TType : int32_t {
    None = 0,
    Blob = 1,
    Bool = 2,
    DateTime = 3,
    Date = 4,
    Int = 5,
    Numeric = 6,
    Text = 7,
};

// The type whose name equals the text exactly; None for any other text (null included).
TType TypeFromName(const char* name);
// The empty text for a value outside the enumeration.
const char* TypeName(TType type);

struct TColumn {
    TString name;
    TType type = TType::None;
    // Empty for the default collating sequence.
    TString collation;
    bool notNull = false;
    // The column is (part of) the primary key.
    bool primaryKey = false;
    bool autoIncrement = false;
    // As declared; empty when there is none.
    TString defaultValue;

    // Name, collation and default value compare ignoring case.
    bool Equals(const TColumn& other) const;
};

struct TTable {
    TString name;
    // A full-text search table.
    bool isVirtual = false;
    // In table order until sorted.
    std::vector<TColumn> columns;
    TString sql;

    // By name, folding only A-Z.
    void SortColumns();
    // The name ignoring case, the virtual flag and the columns pairwise; not the SQL.
    bool Equals(const TTable& other) const;
};

struct TIndex {
    TString name;
    // In index order until sorted.
    std::vector<TString> columns;
    // May be empty.
    TString sql;

    // By code units, case-sensitive.
    void SortColumns();
    // The name ignoring case and the column names exactly; not the SQL.
    bool Equals(const TIndex& other) const;
};

class TSchema : public TForgetable {
public:
    // Columns of each table, columns of each index, then the tables and the indices by name.
    void Sort();
    // Tables, then indices, pairwise in their current order.
    bool Equals(const TSchema& other) const;
    bool Differs(const TSchema& other) const { return !Equals(other); }

    std::vector<TTable> tables;
    std::vector<TIndex> indices;
};

// A new empty schema with one reference.
TPtr<TSchema> NewSchema();

} // namespace NDbSchema

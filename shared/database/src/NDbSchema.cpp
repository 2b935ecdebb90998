/*
 * Models a database schema as tables, columns and indices, maps TType values to and from their
 * stored names, and compares schemas. TSchema::Sort orders each table's columns, each index's
 * columns and then the tables and indices themselves by name. The Equals methods compare vectors
 * position by position, so two schemas read in different orders only compare equal after both are
 * sorted. Table, column and collation names are compared ignoring case.
 */
#include <kestrun/database/NDbSchema.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace NDbSchema {

namespace {

// The position of each name is the TType value it stands for, since TypeFromName casts the index
// straight to TType; the order must follow the enumeration.
const char* const KTypeNames[] = {"None", "Blob", "Bool",    "DateTime",
                                  "Date", "Int",  "Numeric", "Text"};

// Names of tables, columns and indices order as the "C" locale's case-insensitive comparison
// does: only A-Z fold.
template <class T>
bool NameLess(const T& left, const T& right) {
    return left.name.CompareNoCase(right.name) < 0;
}

bool SameIgnoringCase(const TString& left, const TString& right) {
    return left.ToLower() == right.ToLower();
}

// The four-iterator std::equal returns false when the lengths differ, so vectors of different
// sizes never compare equal.
template <class T>
bool PairwiseEqual(const std::vector<T>& left, const std::vector<T>& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](const T& a, const T& b) { return a.Equals(b); });
}

} // namespace

// The match is exact and case-sensitive, and both a null name and an unknown name such as "int"
// give TType::None.
TType TypeFromName(const char* name) {
    if (name == nullptr) {
        return TType::None;
    }
    for (size_t value = 0; value < std::size(KTypeNames); ++value) {
        if (std::strcmp(name, KTypeNames[value]) == 0) {
            return static_cast<TType>(value);
        }
    }
    return TType::None;
}

// A value outside the table gives an empty string rather than reading past the array.
const char* TypeName(TType type) {
    const auto value = static_cast<int32_t>(type);
    if (value < 0 || value >= static_cast<int32_t>(std::size(KTypeNames))) {
        return "";
    }
    return KTypeNames[value];
}

// Default values compare ignoring case, like names, so defaults differing only in letter case
// count as equal.
bool TColumn::Equals(const TColumn& other) const {
    return SameIgnoringCase(name, other.name) && type == other.type &&
           SameIgnoringCase(collation, other.collation) && notNull == other.notNull &&
           primaryKey == other.primaryKey && autoIncrement == other.autoIncrement &&
           SameIgnoringCase(defaultValue, other.defaultValue);
}

void TTable::SortColumns() {
    std::sort(columns.begin(), columns.end(), NameLess<TColumn>);
}

bool TTable::Equals(const TTable& other) const {
    return SameIgnoringCase(name, other.name) && isVirtual == other.isVirtual &&
           PairwiseEqual(columns, other.columns);
}

void TIndex::SortColumns() {
    std::sort(columns.begin(), columns.end());
}

bool TIndex::Equals(const TIndex& other) const {
    return SameIgnoringCase(name, other.name) && columns == other.columns;
}

// Columns are sorted before the tables and indices, so every level is ordered before Equals walks
// it.
void TSchema::Sort() {
    for (TTable& table : tables) {
        table.SortColumns();
    }
    for (TIndex& index : indices) {
        index.SortColumns();
    }
    std::sort(tables.begin(), tables.end(), NameLess<TTable>);
    std::sort(indices.begin(), indices.end(), NameLess<TIndex>);
}

bool TSchema::Equals(const TSchema& other) const {
    return PairwiseEqual(tables, other.tables) && PairwiseEqual(indices, other.indices);
}

TPtr<TSchema> NewSchema() {
    // The object heap ends the program when memory runs out.
    return TPtr<TSchema>(new TSchema());
}

} // namespace NDbSchema

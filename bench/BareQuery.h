#pragma once
// The bare sqlite3 side of the benchmarks that time a component against hand-written SQL of the
// same result on the same connection: prepared statements stepped by hand, every column read into
// plain structs, so that the comparison costs the bare side what a reader of its own would.

#include "BenchDatabaseFolder.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The first nineteen of the twenty columns of a file row of `files AS f`, as the bare side selects
// them; the direct-match mark follows in each query. And the folder kinds of the library's places.
// clang-format off
#define BARE_COLUMNS \
    "f.name, f.file_id, f.mod_date, f.file_size, f.file_type, f.subtype, f.use_count, " \
    "f.place_id, (SELECT name FROM places WHERE file_id = f.place_id), f.colors, " \
    "f.device_type, f.device_id, f.device_arch, f.edit_source, f.edit_date, f.flags, " \
    "f.fe_version, 0, fileTypeShortName(f.file_type, f.subtype, f.device_arch)"
#define BARE_LIBRARY_KINDS "(0, 6, 1, 4, 5, 7, 8, 9)"
// clang-format on

// A row as the bare side reads it: the twenty columns of a file row, or the eleven of a plug-in.
struct TBareRow {
    std::string name;
    std::int32_t fileId = 0;
    std::int64_t modDate = 0;
    std::int64_t size = 0;
    std::int32_t type = 0;
    std::int32_t subtype = 0;
    std::int32_t useCount = 0;
    std::int32_t placeId = 0;
    std::string placeName;
    std::int32_t colors = 0;
    std::int32_t deviceType = 0;
    std::string deviceId;
    std::string devicePath;
    std::int32_t deviceArch = 0;
    std::string editSource;
    std::int64_t editDate = 0;
    std::int32_t flags = 0;
    std::int32_t feVersion = 0;
    std::int32_t distance = 0;
    std::string shortName;
    bool direct = false;
};

// The column's text; empty for NULL.
inline std::string Text(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(::sqlite3_column_text(statement, column));
    return text != nullptr
               ? std::string(text,
                             static_cast<std::size_t>(::sqlite3_column_bytes(statement, column)))
               : std::string();
}

inline void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    ::sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT);
}

// A prepared statement of the bare side; each run binds, steps every row and resets. A statement
// that does not prepare throws, so that a benchmark never times a query it could not run.
class TBareQuery {
public:
    TBareQuery(sqlite3* handle, const char* sql) : mStatement(PrepareOrThrow(handle, sql)) {}
    ~TBareQuery() { ::sqlite3_finalize(mStatement); }
    TBareQuery(const TBareQuery&) = delete;
    TBareQuery& operator=(const TBareQuery&) = delete;

    sqlite3_stmt* Get() const { return mStatement; }

    // Rows of the twenty file columns, appended.
    void Files(std::vector<TBareRow>& rows) {
        while (::sqlite3_step(mStatement) == SQLITE_ROW) {
            sqlite3_stmt* s = mStatement;
            TBareRow& row = rows.emplace_back();
            row.name = Text(s, 0);
            row.fileId = ::sqlite3_column_int(s, 1);
            row.modDate = ::sqlite3_column_int64(s, 2);
            row.size = ::sqlite3_column_int64(s, 3);
            row.type = ::sqlite3_column_int(s, 4);
            row.subtype = ::sqlite3_column_int(s, 5);
            row.useCount = ::sqlite3_column_int(s, 6);
            row.placeId = ::sqlite3_column_int(s, 7);
            row.placeName = Text(s, 8);
            row.colors = ::sqlite3_column_int(s, 9) & ~1;
            row.deviceType = ::sqlite3_column_int(s, 10);
            row.deviceId = Text(s, 11);
            row.deviceArch = ::sqlite3_column_int(s, 12);
            row.editSource = Text(s, 13);
            row.editDate = ::sqlite3_column_int64(s, 14);
            row.flags = ::sqlite3_column_int(s, 15);
            row.feVersion = ::sqlite3_column_int(s, 16);
            row.distance = ::sqlite3_column_int(s, 17);
            row.shortName = Text(s, 18);
            row.direct = ::sqlite3_column_int(s, 19) != 0;
        }
        ::sqlite3_reset(mStatement);
    }
    std::vector<TBareRow> Files() {
        std::vector<TBareRow> rows;
        Files(rows);
        return rows;
    }
    // Rows of the eleven plug-in columns, appended; the device architecture (column 7) is left
    // out, as the plug-in label leaves it.
    void Plugins(std::vector<TBareRow>& rows) {
        while (::sqlite3_step(mStatement) == SQLITE_ROW) {
            sqlite3_stmt* s = mStatement;
            TBareRow& row = rows.emplace_back();
            row.fileId = ::sqlite3_column_int(s, 0);
            row.name = Text(s, 1);
            row.type = ::sqlite3_column_int(s, 2);
            row.placeId = ::sqlite3_column_int(s, 3);
            row.placeName = Text(s, 4);
            row.devicePath = Text(s, 5);
            row.deviceId = Text(s, 6);
            row.colors = ::sqlite3_column_int(s, 8) & ~1;
            row.useCount = ::sqlite3_column_int(s, 9);
            row.shortName = Text(s, 10);
        }
        ::sqlite3_reset(mStatement);
    }
    // The first column of every row.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        while (::sqlite3_step(mStatement) == SQLITE_ROW) {
            names.push_back(Text(mStatement, 0));
        }
        ::sqlite3_reset(mStatement);
        return names;
    }

private:
    sqlite3_stmt* mStatement = nullptr;
};

// The bare statements of one connection, prepared once per SQL text (keyed by the text's address,
// as each comes from one array) and finalized when this goes, which must be before the
// connection closes.
class TBareQueries {
public:
    explicit TBareQueries(sqlite3* handle) : mHandle(handle) {}

    TBareQuery& Get(const char* sql) {
        std::unique_ptr<TBareQuery>& query = mQueries[sql];
        if (!query) {
            query = std::make_unique<TBareQuery>(mHandle, sql);
        }
        return *query;
    }

private:
    sqlite3* mHandle;
    std::map<const char*, std::unique_ptr<TBareQuery>> mQueries;
};

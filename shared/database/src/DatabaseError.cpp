/*
 * Gives the "database" error category texts for SQLite result codes and this library's own codes.
 * A value from 1 up to the table size picks the entry at value minus one: 1 gives the first text,
 * 2 the second. Zero, negatives and larger values give "Unknown error code:" with the number.
 * make_error_code ties a value to the single category instance.
 */
#include <kestrun/database/DatabaseError.h>

#include <array>

namespace kestrun::database {

namespace {

constexpr std::array<const char*, 31> kMessages = {
    "SQL error or missing database",
    "Internal logic error in SQLite",
    "Access permission denied",
    "Callback routine requested an abort",
    "The database file is locked",
    "A table in the database is locked",
    "A malloc() failed",
    "Attempt to write a readonly database",
    "Operation terminated by sqlite3_interrupt()",
    "Some kind of disk I/O error occurred",
    "The database disk image is malformed",
    "NOT USED. Table or record not found",
    "Insertion failed because database is full",
    "Unable to open the database file",
    "NOT USED. Database lock protocol error",
    "Database is empty",
    "The database schema changed",
    "String or BLOB exceeds size limit",
    "Abort due to constraint violation",
    "Data type mismatch",
    "Library used incorrectly",
    "Uses OS features not supported on host",
    "Authorization denied",
    "Auxiliary database format error",
    "2nd parameter to sqlite3_bind out of range",
    "File opened that is not a database file",
    "Notifications from sqlite3_log()",
    "Warnings from sqlite3_log()",
    "Database is not open",
    "Database is not initialized",
    "Can't open database, failed to remove corrupted marker",
};

} // namespace

const char* DatabaseErrorCategory::name() const noexcept { return "database"; }

std::string DatabaseErrorCategory::message(int value) const {
    // The size comes from the array, so a new entry widens the range without further change.
    if (value >= 1 && value <= static_cast<int>(kMessages.size())) {
        return kMessages[static_cast<std::size_t>(value - 1)];
    }
    return "Unknown error code: " + std::to_string(value);
}

const DatabaseErrorCategory& databaseErrorCategory() {
    // One instance for the program: error codes compare equal only when their category objects are
    // the same.
    static const DatabaseErrorCategory instance;
    return instance;
}

std::error_code make_error_code(int value) { return {value, databaseErrorCategory()}; }

} // namespace kestrun::database

/*
 * Checks the error category that turns SQLite result codes and the library's own codes into
 * std::error_code values. Each known value maps to a fixed text, and anything else maps to
 * "Unknown error code: " followed by its number. The category is named "database", and one
 * instance is returned even when threads ask for it at once. Its codes compare equal only to codes
 * of the same category.
 */
#include <kestrun/database/DatabaseError.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kdb = kestrun::database;

namespace {

// One expected pair of error value and message text.
struct MessageCase {
    int value;
    const char* message;
};

class DatabaseErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

// The text must be the same whether it is read from the category or from an error_code built by
// make_error_code.
TEST_P(DatabaseErrorMessageTest, EveryValueHasItsText) {
    EXPECT_EQ(kdb::databaseErrorCategory().message(GetParam().value), GetParam().message);
    EXPECT_EQ(kdb::make_error_code(GetParam().value).message(), GetParam().message);
}

// Values with no text of their own, including zero, a negative value and an extended result code,
// fall back to the unknown form, so an extended code is not reduced to its primary code.
INSTANTIATE_TEST_SUITE_P(
    Values, DatabaseErrorMessageTest,
    ::testing::Values(
        MessageCase{SQLITE_ERROR, "SQL error or missing database"},
        MessageCase{SQLITE_INTERNAL, "Internal logic error in SQLite"},
        MessageCase{SQLITE_PERM, "Access permission denied"},
        MessageCase{SQLITE_ABORT, "Callback routine requested an abort"},
        MessageCase{SQLITE_BUSY, "The database file is locked"},
        MessageCase{SQLITE_LOCKED, "A table in the database is locked"},
        MessageCase{SQLITE_NOMEM, "A malloc() failed"},
        MessageCase{SQLITE_READONLY, "Attempt to write a readonly database"},
        MessageCase{SQLITE_INTERRUPT, "Operation terminated by sqlite3_interrupt()"},
        MessageCase{SQLITE_IOERR, "Some kind of disk I/O error occurred"},
        MessageCase{SQLITE_CORRUPT, "The database disk image is malformed"},
        MessageCase{SQLITE_NOTFOUND, "NOT USED. Table or record not found"},
        MessageCase{SQLITE_FULL, "Insertion failed because database is full"},
        MessageCase{SQLITE_CANTOPEN, "Unable to open the database file"},
        MessageCase{SQLITE_PROTOCOL, "NOT USED. Database lock protocol error"},
        MessageCase{SQLITE_EMPTY, "Database is empty"},
        MessageCase{SQLITE_SCHEMA, "The database schema changed"},
        MessageCase{SQLITE_TOOBIG, "String or BLOB exceeds size limit"},
        MessageCase{SQLITE_CONSTRAINT, "Abort due to constraint violation"},
        MessageCase{SQLITE_MISMATCH, "Data type mismatch"},
        MessageCase{SQLITE_MISUSE, "Library used incorrectly"},
        MessageCase{SQLITE_NOLFS, "Uses OS features not supported on host"},
        MessageCase{SQLITE_AUTH, "Authorization denied"},
        MessageCase{SQLITE_FORMAT, "Auxiliary database format error"},
        MessageCase{SQLITE_RANGE, "2nd parameter to sqlite3_bind out of range"},
        MessageCase{SQLITE_NOTADB, "File opened that is not a database file"},
        MessageCase{SQLITE_NOTICE, "Notifications from sqlite3_log()"},
        MessageCase{SQLITE_WARNING, "Warnings from sqlite3_log()"},
        MessageCase{kdb::kErrorNotOpen, "Database is not open"},
        MessageCase{kdb::kErrorNotInitialized, "Database is not initialized"},
        MessageCase{kdb::kErrorCorruptedMarkerRemoval,
                    "Can't open database, failed to remove corrupted marker"},
        MessageCase{0, "Unknown error code: 0"}, MessageCase{32, "Unknown error code: 32"},
        MessageCase{-1, "Unknown error code: -1"},
        // An extended result code is carried unchanged and shown by its number.
        MessageCase{SQLITE_IOERR_READ, "Unknown error code: 266"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) {
        // Test names may hold only letters, digits and underscores, so a negative value is spelled
        // with "minus": -1 gives "minus1" and 32 gives "value32". Each value appears once, since
        // duplicate names would make the instantiation fail.
        const int value = info.param.value;
        return value < 0 ? "minus" + std::to_string(-value) : "value" + std::to_string(value);
    });

// The category reports its name, and every call returns the same object, which is also the one
// make_error_code attaches.
TEST(DatabaseErrorCategoryTest, NameAndIdentity) {
    EXPECT_STREQ(kdb::databaseErrorCategory().name(), "database");
    EXPECT_EQ(&kdb::databaseErrorCategory(), &kdb::databaseErrorCategory());
    EXPECT_EQ(&kdb::make_error_code(SQLITE_BUSY).category(), &kdb::databaseErrorCategory());
}

// Equality checks the category as well as the value, so the same number under the system or
// generic category differs. Comparing with a std::errc goes through equivalence, which must also
// fail.
TEST(DatabaseErrorCategoryTest, ComparesOnlyWithItsOwnValues) {
    const std::error_code corrupt = kdb::make_error_code(SQLITE_CORRUPT);
    EXPECT_EQ(corrupt, kdb::make_error_code(SQLITE_CORRUPT));
    EXPECT_NE(corrupt, std::error_code(SQLITE_CORRUPT, std::system_category()));
    EXPECT_NE(corrupt, std::error_code(SQLITE_CORRUPT, std::generic_category()));
    // Value 11 is EAGAIN in errno numbering; a database error never matches a std::errc.
    EXPECT_NE(corrupt, std::errc::resource_unavailable_try_again);
    EXPECT_NE(kdb::make_error_code(SQLITE_BUSY), std::errc::io_error);
    EXPECT_TRUE(corrupt);
}

// Eight threads ask for the category together, and collecting the addresses in a set shows that
// they all got one instance.
TEST(DatabaseErrorCategoryTest, SameInstanceFromThreadsDuringFirstUse) {
    // Each thread writes only its own preallocated slot, and all threads are joined before
    // reading, so no locking is needed.
    std::vector<const std::error_category*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &kdb::databaseErrorCategory(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::set<const std::error_category*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen.front(), &kdb::databaseErrorCategory());
}

} // namespace

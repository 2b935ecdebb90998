// A library file as it may lie on disk, damaged in any way, opened through the file database.
// No failure of the machine happens here, so an open for update never throws: it keeps the file,
// whose next write then reads back or marks the file damaged, or it keeps the file aside as it was
// found and starts a new empty one with a rescan due. An open without the right to update puts
// nothing aside and changes no row.
//
// Input: one byte of flags (bits 0-1: the companion, 1 "-wal", 2 "-journal", else none; bit 2:
// the write-ahead-log option; bit 3: a corruption marker beside the file), the library file's
// length (4 bytes, little-endian), the library file, then the companion's bytes.

#include <filedb/TFileDatabase.h>
#include <filedb/VersionTranslators.h>

#include <kestrun/assert.h>
#include <kestrun/database/CorruptionMarker.h>
#include <kestrun/database/IDatabase.h>
#include <kestrun_fuzz/ProcessTempFolder.h>

#include <core/TException.h>
#include <core/TPtr.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace sfs = std::filesystem;
namespace kfs = kestrun::filesystem;

struct Input {
    std::string file;
    std::string companion;
    std::string suffix; // "-wal", "-journal" or empty
    std::int32_t logOption = 0;
    bool marker = false;
};

[[noreturn]] void Fail(const std::string& why) {
    // "ERROR:" lets a campaign that runs the target in parallel jobs show the line.
    std::fprintf(stderr, "ERROR: library file oracle: %s\n", why.c_str());
    std::abort();
}

// A check of the code under test that fails aborts the run as the oracle does, but its own report
// carries no "ERROR:", so parallel jobs would show a bare signal.
[[maybe_unused]] const bool gChecksNamed = [] {
    kestrun::add_assertion_hook([](const char* expression, const char* file, int line) {
        std::fprintf(stderr, "ERROR: library file oracle: a check failed: %s (%s:%d)\n",
                     expression != nullptr ? expression : "", file != nullptr ? file : "", line);
    });
    return true;
}();

bool Parse(const uint8_t* data, size_t size, Input& input) {
    if (size < 5) {
        return false;
    }
    const std::uint32_t length =
        data[1] | data[2] << 8 | data[3] << 16 | static_cast<std::uint32_t>(data[4]) << 24;
    const char* rest = reinterpret_cast<const char*>(data) + 5;
    const size_t fileSize = std::min<size_t>(length, size - 5);
    input.file.assign(rest, fileSize);
    input.companion.assign(rest + fileSize, size - 5 - fileSize);
    const int companion = data[0] & 3;
    input.suffix = companion == 1 ? "-wal" : companion == 2 ? "-journal" : "";
    input.logOption = (data[0] & 4) != 0 ? TFileDatabase::KWriteAheadLog : 0;
    input.marker = (data[0] & 8) != 0;
    return true;
}

const std::string& Folder() {
    static const std::string folder = kestrun_fuzz::ProcessTempFolder() + "/library";
    return folder;
}

const std::string& Library() {
    static const std::string file = Folder() + "/Files.db";
    return file;
}

std::string Marker() {
    return kestrun::database::corruptionMarkerPath(kfs::path(Library())).native();
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const sfs::directory_entry& entry : sfs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The input alone in an empty folder.
void PlaceInput(const Input& input) {
    sfs::remove_all(Folder());
    sfs::create_directories(Folder());
    kestrun_fuzz::WriteInputFile(Library(), input.file);
    if (!input.suffix.empty()) {
        kestrun_fuzz::WriteInputFile(Library() + input.suffix, input.companion);
    }
    if (input.marker) {
        kestrun_fuzz::WriteInputFile(Marker(), "");
    }
}

// A copy of the library file and its log or journal, on which SQLite alone may do as it likes.
std::string CopyAside() {
    const std::string copy = kestrun_fuzz::ProcessTempFolder() + "/copy";
    sfs::remove_all(copy);
    sfs::create_directories(copy);
    for (const char* suffix : {"", "-wal", "-journal"}) {
        if (sfs::exists(Library() + suffix)) {
            sfs::copy_file(Library() + suffix, copy + "/Files.db" + suffix);
        }
    }
    return copy + "/Files.db";
}

void AppendRows(sqlite3* connection, const std::string& sql, std::string& out) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr);
    while (result == SQLITE_OK && (result = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
            out += std::to_string(sqlite3_column_type(statement, column)) + ":";
            out.append(bytes != nullptr ? bytes : "", sqlite3_column_bytes(statement, column));
            out += '|';
        }
        out += '\n';
    }
    // What SQLite says of a damaged file may change from one reading to the next.
    if (result != SQLITE_DONE) {
        out += "error\n";
    }
    sqlite3_finalize(statement);
}

std::vector<std::string> TableNames(sqlite3* connection) {
    std::vector<std::string> names;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection,
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE "
                       "'CREATE VIRTUAL%'",
                       -1, &statement, nullptr);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        names.emplace_back(name != nullptr ? name : "");
    }
    sqlite3_finalize(statement);
    return names;
}

// Every row of every table as SQLite alone reads it, and where it cannot.
std::string Rows() {
    const std::string copy = CopyAside();
    sqlite3* connection = nullptr;
    std::string out;
    if (sqlite3_open_v2(copy.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        AppendRows(connection, "SELECT type, name, tbl_name, sql FROM sqlite_master", out);
        for (const std::string& table : TableNames(connection)) {
            std::string quoted = "\"";
            for (const char c : table) {
                quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            }
            AppendRows(connection, "SELECT * FROM " + quoted + "\"", out);
        }
    } else {
        out = "cannot open";
    }
    sqlite3_close(connection);
    return out;
}

// The library file as SQLite's own recovery leaves it: a hot journal is rolled back into it at
// the first read, before anything can judge the file.
std::string Recovered() {
    const std::string copy = CopyAside();
    sqlite3* connection = nullptr;
    sqlite3_open_v2(copy.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(connection, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close(connection);
    return ReadBytes(copy);
}

bool Upgrade(void* database, std::int32_t found, std::int32_t current) {
    return MigrateOrRequestRescan(static_cast<TFileDatabase*>(database), found, current);
}

TPtr<TFileDatabase> NewDatabase(std::int32_t options) {
    return TPtr<TFileDatabase>(new TFileDatabase(options));
}

void Open(TFileDatabase& database) {
    database.OpenFile(kfs::path(Library()), {nullptr, &Upgrade, &database});
}

long long Scalar(TFileDatabase& database, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(database.GetDatabase()->GetHandle(), sql, -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
}

// What SQLite reads of a damaged file may differ from one reading to the next, so such a file,
// when no log or journal may change it, is compared by its bytes instead, but for the header fields
// an open may rewrite: the journal mode, the change counter, the page count and the version
// numbers.
std::string WithoutHousekeeping(std::string bytes) {
    for (const auto& [offset, length] : {std::pair{18, 2}, {24, 8}, {92, 8}}) {
        if (bytes.size() >= static_cast<size_t>(offset + length)) {
            bytes.replace(offset, length, length, '\0');
        }
    }
    return bytes;
}

void CheckOpenWithoutUpdate(const Input& input) {
    PlaceInput(input);
    const std::set<std::string> before = Names(Folder());
    const std::string rows = Rows();
    {
        TPtr<TFileDatabase> database = NewDatabase(input.logOption);
        try {
            Open(*database);
            database->Close();
        } catch (const TException&) {
            // Refusing the file is its right.
        }
    }
    // SQLite's own companions and a marker of damage met while reading may appear.
    for (const std::string& name : Names(Folder())) {
        if (before.count(name) == 0 && name != "Files.db-wal" && name != "Files.db-shm" &&
            name != "Files.db-journal" && name != "Files.db-corrupted.txt") {
            Fail("an open without update made " + name);
        }
    }
    if (!sfs::exists(Library())) {
        Fail("an open without update removed the file");
    }
    if (rows.find("error\n") == std::string::npos) {
        if (Rows() != rows) {
            Fail("an open without update changed a row");
        }
    } else if (input.suffix.empty() &&
               WithoutHousekeeping(ReadBytes(Library())) != WithoutHousekeeping(input.file)) {
        Fail("an open without update changed a damaged file");
    }
}

void CheckKeptAside(TFileDatabase& database, const std::string& found,
                    const std::string& recovered) {
    const std::string kept = ReadBytes(Library() + ".corrupt");
    if (kept != found && kept != recovered) {
        Fail("the file kept aside is not the file as it was found");
    }
    if (Scalar(database, "SELECT version FROM version") != 1218 ||
        Scalar(database, "SELECT platform FROM version") != 1 ||
        Scalar(database, "SELECT count(*) FROM files") != 0) {
        Fail("no empty file at the current version follows the file kept aside");
    }
    if (!database.IsRescanNeeded()) {
        Fail("the rescan check does not answer true after the file was kept aside");
    }
}

// A write and its read back work, or meet damage that marks the file for the next open.
void CheckWriteAndReadBack(TPtr<TFileDatabase>& database, const Input& input) {
    // Not below the process's own folder, whose name changes from run to run.
    const kfs::path probe("/Sounds/Probe.wav");
    try {
        const std::int32_t id = database->AddOrUpdateFile(probe, std::nullopt);
        if (id <= 0 || database->FileIdFromPath(probe) != id) {
            Fail("a write of a kept file neither read back nor raised");
        }
        return;
    } catch (const TException& exception) {
        const auto* failure = dynamic_cast<const IDatabase::TDatabaseException*>(&exception);
        if (failure == nullptr || !failure->IsCorruption() || !sfs::exists(Marker())) {
            Fail("a write of a kept file raised without marking it: " +
                 exception.GetText().ToStdString());
        }
    }
    database->Close();
    database = NewDatabase(TFileDatabase::KOpenForUpdate | input.logOption);
    try {
        Open(*database);
    } catch (const TException& exception) {
        Fail("the open after the marker raised: " + exception.GetText().ToStdString());
    }
}

// SQLite may report a failure that the rule counts as the machine's for nothing but the input's
// bytes; such an open leaves the file as it is, and is named once per text.
void NoteMachineFailure(const TException& exception, const std::string& found,
                        const std::string& recovered) {
    const std::string now = ReadBytes(Library());
    if ((now != found && now != recovered) || sfs::exists(Library() + ".corrupt")) {
        Fail("a failure of the machine changed the file: " + exception.GetText().ToStdString());
    }
    static std::set<std::string> named;
    if (named.insert(exception.GetText().ToStdString()).second) {
        std::fprintf(stderr, "library file oracle: allowed, reported as the machine's: %s\n",
                     exception.GetText().ToStdString().c_str());
    }
}

void CheckOpenForUpdate(const Input& input) {
    PlaceInput(input);
    const std::string recovered = input.suffix == "-journal" ? Recovered() : input.file;
    TPtr<TFileDatabase> database = NewDatabase(TFileDatabase::KOpenForUpdate | input.logOption);
    try {
        Open(*database);
    } catch (const TException& exception) {
        if (database->IsFileFailure(exception)) {
            Fail("an open for update raised: " + exception.GetText().ToStdString());
        }
        NoteMachineFailure(exception, input.file, recovered);
        return;
    }
    if (sfs::exists(Library() + ".corrupt")) {
        CheckKeptAside(*database, input.file, recovered);
    } else {
        CheckWriteAndReadBack(database, input);
    }
    database->Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input;
    if (!Parse(data, size, input)) {
        return 0;
    }
    // Only the file database's own exceptions are answers; any other that escapes is a fault.
    try {
        CheckOpenWithoutUpdate(input);
        CheckOpenForUpdate(input);
    } catch (const TException& exception) {
        Fail("an exception escaped: " + exception.GetText().ToStdString());
    } catch (const std::exception& exception) {
        Fail(std::string("an exception escaped: ") + exception.what());
    }
    return 0;
}

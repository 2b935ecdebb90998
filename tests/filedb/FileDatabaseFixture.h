#pragma once
// A file database in a temporary folder: a subclass of TFileDatabase that may be built over the
// recording function table and that offers the component places to recording components, an
// upgrade callback that records its calls, and helpers that read and damage the file directly.

#include "../shared/database/DatabaseTestSupport.h"
#include "../shared/database/OlderDatabaseSupport.h"
#include "../shared/database/RecordingSqliteApi.h"
#include "FileDatabaseTestSupport.h"

#include <filedb/TFileDatabase.h>

#include <kestrun/database/IDatabaseComponent.h>
#include <kestrun/database/TDbStatement.h>
#include <kestrun_test/DamagedFile.h>
#include <kestrun_test/TempDir.h>

#include <core/TPtr.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace filedb_test {

using database_test::Connection;

class TTestFileDatabase final : public TFileDatabase {
public:
    explicit TTestFileDatabase(std::int32_t options, TInterfacePtr<::ISqliteApi> table = {})
        : TFileDatabase(options), mTable(std::move(table)) {}

    using TFileDatabase::SetComponent;

protected:
    TInterfacePtr<IDatabase> NewDatabaseObject() override {
        return mTable ? CreateDatabaseWithApi(mTable) : TFileDatabase::NewDatabaseObject();
    }

private:
    TInterfacePtr<::ISqliteApi> mTable;
};

// Records each hook as "<name> <hook>".
class TRecordingComponent final : public TNoopDatabaseComponent {
public:
    TRecordingComponent(std::string name, std::vector<std::string>& events)
        : mName(std::move(name)), mEvents(events) {}
    void OnOpen() override { mEvents.push_back(mName + " OnOpen"); }
    void OnOpenForUpdate() override { mEvents.push_back(mName + " OnOpenForUpdate"); }
    void RegisterStatements() override { mEvents.push_back(mName + " RegisterStatements"); }
    void OnCreate() override { mEvents.push_back(mName + " OnCreate"); }
    void OnClose() override { mEvents.push_back(mName + " OnClose"); }

private:
    std::string mName;
    std::vector<std::string>& mEvents;
};

// What the upgrade callback answers and what it was asked.
struct UpgradeRecord {
    enum class Answer { upgrade, refuse, noMigration } answer = Answer::upgrade;
    TFileDatabase* database = nullptr;
    std::vector<std::pair<int, int>> calls;

    static bool Invoke(void* context, std::int32_t found, std::int32_t current) {
        auto* self = static_cast<UpgradeRecord*>(context);
        self->calls.emplace_back(found, current);
        switch (self->answer) {
        case Answer::upgrade:
            self->database->SetVersion(current);
            return true;
        case Answer::refuse:
            return false;
        case Answer::noMigration:
            // What the facade's callback does when no migration leads to the current version.
            return self->database->TranslateVersion(found, current);
        }
        return false;
    }
    TDatabaseUpgradeCallback Callback() { return {nullptr, &UpgradeRecord::Invoke, this}; }
};

// Runs a named statement of the database once, with integer parameters.
inline void Run(TFileDatabase& database, const char* sql,
                std::initializer_list<std::pair<const char*, std::int64_t>> parameters = {}) {
    TPtr<TDbStatement> statement(database.FindStatement(sql));
    ASSERT_TRUE(statement) << sql;
    for (const auto& [name, value] : parameters) {
        statement->Bind(name, value);
    }
    statement->Execute();
    SReleaseStatement(statement);
}

// The first column of the first row of SQL run on the database's own connection, -1 without a
// row; the connection sees the temporary objects.
inline long long Scalar(TFileDatabase& database, const std::string& sql) {
    sqlite3* handle = database.GetDatabase()->GetHandle();
    sqlite3_stmt* statement = nullptr;
    long long value = -1;
    if (::sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        ::sqlite3_step(statement) == SQLITE_ROW) {
        value = ::sqlite3_column_int64(statement, 0);
    }
    ::sqlite3_finalize(statement);
    return value;
}

using kestrun_test::Overwrite;

inline std::string Garbage(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    }
    return bytes;
}

class FileDatabaseTest : public ::testing::Test {
protected:
    FileDatabaseTest() : file(dir.file("files.db")) {}

    kestrun::filesystem::path Path() const { return kestrun::filesystem::path(file); }

    // Opens a new or existing file with the options; the upgrade callback is `upgrade`.
    TPtr<TTestFileDatabase> Open(std::int32_t options, TInterfacePtr<::ISqliteApi> table = {}) {
        TPtr<TTestFileDatabase> database(new TTestFileDatabase(options, std::move(table)));
        upgrade.database = database.Get();
        database->OpenFile(Path(), upgrade.Callback());
        return database;
    }
    // A file of the current version made by the database itself, closed again.
    void CreateFile() {
        TPtr<TTestFileDatabase> database = Open(TFileDatabase::KOpenForUpdate);
        database->Close();
    }
    // Rewrites the version row of a closed file.
    void SetStoredVersion(int version, int platform) {
        Connection connection(file);
        connection.exec("UPDATE version SET version = " + std::to_string(version) +
                        ", platform = " + std::to_string(platform));
    }

    kestrun_test::TempDir dir;
    std::string file;
    UpgradeRecord upgrade;
};

} // namespace filedb_test

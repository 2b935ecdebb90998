#pragma once
// A small application database for tests of the control: one table "items", a schema version,
// the shared newer-library database with the corruption callback the file database uses, two
// components that record their hooks, and database files written from SQL fixtures.

#include "DatabaseTestSupport.h"
#include "OlderDatabaseSupport.h"
#include "RecordingSqliteApi.h"

#include <kestrun/database/Database.h>
#include <kestrun/database/DatabaseError.h>
#include <kestrun/database/IDatabaseComponent.h>
#include <kestrun/database/NDatabaseTexts.h>
#include <kestrun/database/TDatabaseControl.h>

#include <core/TException.h>
#include <core/TPtr.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace database_test {

inline constexpr char KSelectItem[] = "SELECT id, name FROM items WHERE id = :id";
inline constexpr char KCountItems[] = "SELECT count(*) FROM items";
inline constexpr char KItemsSchema[] = "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT)";

// The version and platform written by a fixture; the control's schema version is 5.
inline constexpr int KTestSchemaVersion = 5;

inline std::string VersionTableSql(int version, int platform) {
    return "CREATE TABLE version (  version  INT,         platform INT );"
           "INSERT INTO version VALUES (" +
           std::to_string(version) + ", " + std::to_string(platform) + ");";
}
// The items table with one row that a recreation loses.
inline const std::string KItemsWithRow = std::string(KItemsSchema) +
                                         ";"
                                         "INSERT INTO items(name) VALUES ('kept');";

class TRecordingComponent final : public TNoopDatabaseComponent {
public:
    TRecordingComponent(std::string name, std::vector<std::string>& events,
                        std::function<void()> registerStatements = {})
        : mName(std::move(name)), mEvents(events),
          mRegisterStatements(std::move(registerStatements)) {}

    void OnOpen() override { mEvents.push_back(mName + " OnOpen"); }
    void OnOpenForUpdate() override { mEvents.push_back(mName + " OnOpenForUpdate"); }
    void RegisterStatements() override {
        mEvents.push_back(mName + " RegisterStatements");
        if (mRegisterStatements) {
            mRegisterStatements();
        }
    }
    void OnCreate() override { mEvents.push_back(mName + " OnCreate"); }
    void OnClose() override { mEvents.push_back(mName + " OnClose"); }

private:
    std::string mName;
    std::vector<std::string>& mEvents;
    std::function<void()> mRegisterStatements;
};

class TTestControl final : public TDatabaseControl {
public:
    // With a table, connections are built over it (the seam for injected results); with a newer
    // table, the shared database too.
    explicit TTestControl(bool upgradeAllowed, TInterfacePtr<::ISqliteApi> table = {},
                          std::shared_ptr<kestrun::database::ISqliteApi> newerTable = {})
        : TDatabaseControl(upgradeAllowed),
          first("A", events,
                [this] {
                    RegisterStatement({"KCountItems", KCountItems});
                }),
          second("B", events), mTable(std::move(table)), mNewerTable(std::move(newerTable)) {
        AddComponent(&first);
        AddComponent(&second);
    }
    ~TTestControl() override { mShared.reset(); }

    using TDatabaseControl::BeginTransaction;
    using TDatabaseControl::HasVersionTable;

    int GetSchemaVersion() override { return KTestSchemaVersion; }
    void CreateSchema() override {
        events.push_back("control CreateSchema");
        GetDatabase()->Execute(schemaSql.c_str());
    }
    void CreateTemporaryTables() override { events.push_back("control CreateTemporaryTables"); }
    void RegisterStatements() override {
        events.push_back("control RegisterStatements");
        RegisterStatement({"KSelectItem", KSelectItem});
    }
    void OnOpen() override { events.push_back("control OnOpen"); }
    void OnOpenForUpdate() override { events.push_back("control OnOpenForUpdate"); }
    void OnCreate() override { events.push_back("control OnCreate"); }
    void OnOpened() override { events.push_back("control OnOpened"); }

    void AttachSharedDatabase() override {
        ++attached;
        std::error_code error;
        auto callback = [this](std::error_code reported) {
            MarkDatabaseCorrupted();
            const int code = reported == kestrun::database::make_error_code(26) ? 23 : 11;
            throw IDatabase::TDatabaseException(code,
                                                NDatabaseTexts::sErrorDatabaseCorrupt.GetText());
        };
        std::shared_ptr<kestrun::database::Database> shared =
            mNewerTable ? std::make_shared<kestrun::database::Database>(
                              mNewerTable, GetDatabase()->GetHandle(), error, 1, callback, "")
                        : std::make_shared<kestrun::database::Database>(GetDatabase()->GetHandle(),
                                                                        error, 1, callback, "");
        if (error) {
            throw TException(NDatabaseTexts::sErrorDatabaseError,
                             TString::FromUtf8(error.message()));
        }
        mShared = std::move(shared);
    }
    void ReleaseSharedDatabase() override {
        if (mShared) {
            ++released;
        }
        mShared.reset();
    }
    void BeginTransaction(kestrun::database::Transaction& out, bool exclusive) override {
        if (beforeNextTransaction) {
            const std::function<void()> run = std::move(beforeNextTransaction);
            beforeNextTransaction = nullptr;
            run();
        }
        std::error_code error;
        if (!mShared) {
            throw TException(NDatabaseTexts::sErrorDatabaseError, TString("no shared database"));
        }
        mShared->beginTransaction(out, exclusive, error);
        if (error) {
            throw TException(NDatabaseTexts::sErrorDatabaseError,
                             TString::FromUtf8(error.message()));
        }
    }

    // Runs once, before the next transaction begins: another process's work at the moment an
    // open has judged the file and does not hold it yet.
    std::function<void()> beforeNextTransaction;
    // The hooks of the control and of both components, in the order they ran.
    std::vector<std::string> events;
    std::string schemaSql = KItemsSchema;
    int attached = 0;
    int released = 0;
    TRecordingComponent first;
    TRecordingComponent second;

protected:
    TInterfacePtr<IDatabase> NewDatabaseObject() override {
        return mTable ? CreateDatabaseWithApi(mTable) : TDatabaseControl::NewDatabaseObject();
    }

private:
    TInterfacePtr<::ISqliteApi> mTable;
    std::shared_ptr<kestrun::database::ISqliteApi> mNewerTable;
    std::shared_ptr<kestrun::database::Database> mShared;
};

// What the upgrade callback of a test does and what it was given.
struct UpgradeRecord {
    enum class Answer { yes, no, raise, run } answer = Answer::yes;
    TTestControl* control = nullptr;
    // For Answer::run: what runs first (say, an injection), then SQL run on the connection.
    std::function<void()> action;
    std::string sql;
    std::vector<std::pair<int, int>> calls;

    static bool Invoke(void* context, int32_t found, int32_t current) {
        auto* self = static_cast<UpgradeRecord*>(context);
        self->calls.emplace_back(found, current);
        self->control->events.push_back("upgrade");
        switch (self->answer) {
        case Answer::yes:
            self->control->SetVersion(current);
            return true;
        case Answer::no:
            return false;
        case Answer::raise:
            throw TException(TLocalizedText(u"migration failed"));
        case Answer::run:
            if (self->action) {
                self->action();
            }
            self->control->GetDatabase()->Execute(self->sql.c_str());
            self->control->SetVersion(current);
            return true;
        }
        return false;
    }
    TDatabaseUpgradeCallback Callback() { return {nullptr, &UpgradeRecord::Invoke, this}; }
};

// Writes a database file from SQL, straight through SQLite.
inline void WriteFixture(const std::string& path, const std::string& sql) {
    Connection connection(path);
    if (connection.exec(sql) != SQLITE_OK) {
        ADD_FAILURE() << "fixture SQL failed: " << ::sqlite3_errmsg(connection.get());
    }
}

// The events of one kind of hook, in order.
inline std::vector<std::string> EventsOf(const std::vector<std::string>& events,
                                         const std::string& hook) {
    std::vector<std::string> selected;
    for (const std::string& event : events) {
        if (event.size() > hook.size() &&
            event.compare(event.size() - hook.size(), hook.size(), hook) == 0 &&
            event[event.size() - hook.size() - 1] == ' ') {
            selected.push_back(event);
        }
    }
    return selected;
}

} // namespace database_test

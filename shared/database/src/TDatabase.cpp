#include "TDatabase.h"

#include "LDbStatement.h"

#include <kestrun/database/CorruptionMarker.h>
#include <kestrun/database/NDatabaseTexts.h>
#include <kestrun/database/SqlFunctionRegistration.h>

#include <core/Fatal.h>
#include <core/TNarrowString.h>
#include <core/TStringConversions.h>
#include <core/TStringLogLine.h>
#include <diagnostics/DebugOptions.h>
#include <kestrun/filesystem/Canonical.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/Operations.h>
#include <kestrun/logging/LogFunction.h>
#include <platform/FileDescriptor.h>
#include <platform/Processes.h>
#include <quarnix/UsageData.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>

namespace fs = kestrun::filesystem;

namespace {

using kestrun::logging::log_at;
using kestrun::logging::log_default;
using kestrun::logging::log_unconditional_info;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

// Connections are opened on several threads at once (one file database per thread).
std::atomic<int32_t> gDatabaseCount{0};

TDatabaseSleepFunction gSleep = nullptr;
TSqlFunctionRegistration gSqlFunctionRegistration = nullptr;

void Sleep(int32_t milliseconds) {
    if (gSleep != nullptr) {
        gSleep(milliseconds);
    } else {
        SleepMilliseconds(milliseconds);
    }
}

TString MakeLogName() {
    const int32_t number = ++gDatabaseCount;
    return TString("SQL[") + TString::FromInt(number) + TString("]");
}

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// What SQL functions registered through CreateFunction reach: the caller's record and the
// function table of the connection's database. Freed by SQLite when the function goes.
struct TIntFunctionBinding {
    TInterfacePtr<ISqliteApi> api;
    const TDbIntFunction* function;
};

void DeleteIntFunctionBinding(void* binding) {
    delete static_cast<TIntFunctionBinding*>(binding);
}

// A new empty file beside `target` that nobody else created; empty when none could be made.
fs::path CreateBackupFile(const fs::path& target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate(target.native() + ".backup-" +
                                 std::to_string(platform::GetCurrentProcessId()) + "-" +
                                 std::to_string(attempt));
        std::error_code error;
        const int descriptor = platform::OpenFileDescriptor(
            candidate.c_str(), platform::FileOpenMode::createExclusive, 0644, error);
        if (descriptor >= 0) {
            // An empty new file: nothing was written that a failed close could lose.
            (void)platform::CloseFileDescriptor(descriptor);
            return candidate;
        }
        if (error != std::errc::file_exists) {
            break;
        }
    }
    return fs::path();
}

// The path with the folder part resolved through its links; unchanged when the folder cannot be
// resolved (SQLite then reports the missing folder).
fs::path ResolveFolder(const fs::path& file) {
    std::error_code error;
    const fs::path folder = fs::canonical(file.parent_path(), error);
    return error ? file : folder / file.filename();
}

// The database file and the companions SQLite makes beside it are regular files or missing.
bool AreRegularFilesOrMissing(const fs::path& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::error_code ignored;
        const fs::file_status status =
            fs::symlink_status(fs::path(file.native() + suffix), ignored);
        if (status.type() != fs::file_type::not_found && !fs::is_regular_file(status)) {
            return false;
        }
    }
    return true;
}

void RemoveBackupFiles(const fs::path& file) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::error_code ignored;
        fs::remove(fs::path(file.native() + suffix), ignored);
    }
}

} // namespace

IDatabase::TDatabaseException::TDatabaseException(int code, const TString& message)
    : TException(NDatabaseTexts::sErrorDatabaseError, message), mCode(code) {}

TInterfacePtr<IDatabase> CreateDatabase() {
    return CreateDatabaseWithApi(CreateSqliteApi());
}

TInterfacePtr<IDatabase> CreateDatabaseWithApi(const TInterfacePtr<ISqliteApi>& api) {
    return TInterfacePtr<IDatabase>(new TDatabase(api));
}

TDatabaseSleepFunction SetDatabaseSleepFunction(TDatabaseSleepFunction sleep) {
    return std::exchange(gSleep, sleep);
}

TSqlFunctionRegistration SetSqlFunctionRegistration(TSqlFunctionRegistration registration) {
    return std::exchange(gSqlFunctionRegistration, registration);
}

TSqlFunctionRegistration GetSqlFunctionRegistration() {
    return gSqlFunctionRegistration;
}

TDatabase::TDatabase(TInterfacePtr<ISqliteApi> api)
    : mLogName(MakeLogName()), mApi(std::move(api)) {}

TDatabase::~TDatabase() {
    if (mConnection != nullptr) {
        FinalizeAllStatements();
        CloseConnection(mOwnsConnection);
    }
}

std::string TDatabase::BuildSynchronousPragma(const std::string& schema, int mode) {
    static const char* const names[] = {"OFF", "NORMAL", "FULL"};
    const DebugOptionLookup option = FindLoadedDebugOption("_DatabaseSyncType");
    if (option.found && !option.entry->values.empty()) {
        const std::string& value = option.entry->values.front();
        for (int candidate = 0; candidate < 3; ++candidate) {
            if (value == names[candidate]) {
                mode = candidate;
            }
        }
    }
    std::string pragma = "PRAGMA ";
    if (!schema.empty()) {
        pragma += schema + ".";
    }
    pragma += "synchronous = ";
    if (mode >= 0 && mode < 3) {
        pragma += names[mode];
    }
    return pragma;
}

void TDatabase::SetSynchronousMode(int mode) {
    if (mode == mSynchronousMode) {
        return;
    }
    mSynchronousMode = mode;
    if (IsOpen()) {
        ApplySynchronousMode();
    }
}

void TDatabase::SetJournalMode(int mode) {
    if (mode == mJournalMode) {
        return;
    }
    mJournalMode = mode;
    if (IsOpen() && !mLeaveFileAsFound) {
        ApplyJournalMode();
    }
}

void TDatabase::SetLeaveFileAsFound(bool leave) {
    if (leave == mLeaveFileAsFound) {
        return;
    }
    mLeaveFileAsFound = leave;
    if (IsOpen()) {
        ApplyCheckpointOnClose();
        if (!leave) {
            ApplyJournalMode();
        }
    }
}

bool TDatabase::IsOpenedReadOnly() {
    return IsOpen() && mApi->sqlite3_db_readonly(mConnection, "main") == 1;
}

// POSIX locks belong to the process: closing any descriptor of a file drops every lock that the
// process holds on it, SQLite's included, and another process may then write while this one
// believes it holds the file. So nothing beside SQLite ever opens a database file, its log or its
// journal while a connection of this process may hold it; what is needed of the file is read
// through SQLite's own handle.
bool TDatabase::ReadFileHeader(unsigned char* buffer, int bytes) {
    if (!IsOpen() || mInMemory) {
        return false;
    }
    sqlite3_file* file = nullptr;
    if (mApi->sqlite3_file_control(mConnection, "main", SQLITE_FCNTL_FILE_POINTER, &file) !=
            SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr) {
        return false;
    }
    // A short read fills the rest with zeros and says so: a header that is not all there is none.
    return file->pMethods->xRead(file, buffer, bytes, 0) == SQLITE_OK;
}

bool TDatabase::IsFileReplaced() {
    if (!IsOpen() || mInMemory) {
        return false;
    }
    int moved = 0;
    return mApi->sqlite3_file_control(mConnection, "main", SQLITE_FCNTL_HAS_MOVED, &moved) ==
               SQLITE_OK &&
           moved != 0;
}

void TDatabase::SetSuppressAutoCheckpoint(bool suppress) {
    if (mAutoCheckpoints != suppress) {
        return;
    }
    mAutoCheckpoints = !suppress;
    if (IsOpen()) {
        mApi->sqlite3_wal_autocheckpoint(mConnection, mAutoCheckpoints ? 1000 : 0);
    }
}

void TDatabase::SetInMemory() {
    mFilePath.clear();
    mInMemory = true;
}

void TDatabase::SetFilePath(const fs::path& path) {
    mFilePath = path;
    mInMemory = false;
}

void TDatabase::AttachHandle(sqlite3* connection) {
    if (mConnection != nullptr) {
        Close();
    }
    mConnection = connection;
    mOwnsConnection = false;
    PrepareTransactionStatements();
}

void TDatabase::Open() {
    // An adopted connection stays its owner's, so that nobody closes it twice.
    if (mConnection != nullptr) {
        return;
    }
    mOwnsConnection = true;
    mMarkedCorrupted = false;
    const std::string name = mInMemory ? std::string(":memory:") : mFilePath.native();
    {
        LogLine line = log_unconditional_info();
        line << "Database: Open database '" << name << "' (key: " << mLogName << ", sqlite "
             << OrEmpty(mApi->sqlite3_libversion()) << ")";
    }

    // Only absolute paths, and neither the file nor its companions through a link. The folders
    // above it may be links (a home or library folder on another disk), but SQLite's no-follow
    // flag refuses a link anywhere in the path, so SQLite is given the folder resolved.
    std::string openName = name;
    if (!mInMemory) {
        const char* refusal = nullptr;
        const fs::path resolved = ResolveFolder(mFilePath);
        if (!mFilePath.is_absolute()) {
            refusal = "not an absolute path";
        } else if (!AreRegularFilesOrMissing(resolved)) {
            refusal = "not a regular file";
        }
        if (refusal != nullptr) {
            {
                LogLine line = log_default(LogLevel::error);
                line << "Database: Failed to open: " << refusal;
            }
            throw TException(NDatabaseTexts::sErrorCantCreateIndex, TString(refusal));
        }
        openName = resolved.native();
    }

    const int flags =
        (mReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
        SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    sqlite3* connection = nullptr;
    const int result = mApi->sqlite3_open_v2(openName.c_str(), &connection, flags, nullptr);
    if (result != SQLITE_OK) {
        mConnection = connection;
        const TString message = TString::FromMultiByte(OrEmpty(GetErrorMessage()));
        {
            LogLine line = log_default(LogLevel::error);
            line << "Database: Failed to open: " << message;
        }
        const int code = GetErrorCode();
        mApi->sqlite3_close(connection);
        mConnection = nullptr;
        if (result == SQLITE_CORRUPT || result == SQLITE_NOTADB) {
            MarkCorrupted();
            throw TDatabaseException(code, NDatabaseTexts::sErrorDatabaseCorrupt.GetText());
        }
        throw TException(NDatabaseTexts::sErrorCantCreateIndex, message);
    }
    mConnection = connection;
    // Full-text tokenizers are registered only through a bound pointer, and SQL may not damage
    // the file on purpose.
    mApi->sqlite3_db_config(mConnection, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    mApi->sqlite3_db_config(mConnection, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);

    if (mBusyTimeout > 0) {
        mApi->sqlite3_busy_timeout(mConnection, mBusyTimeout);
    }
    if (FindLoadedDebugOption("_TraceSQL").found || mTraceSql) {
        mApi->sqlite3_trace_v2(mConnection, SQLITE_TRACE_STMT, &TDatabase::TraceStatement, this);
    }
    ApplyCheckpointOnClose();
    ApplySynchronousMode();
    if (!mLeaveFileAsFound) {
        ApplyJournalMode();
    }
    PrepareTransactionStatements();
}

void TDatabase::ApplyCheckpointOnClose() {
    mApi->sqlite3_db_config(mConnection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE,
                            mLeaveFileAsFound ? 1 : 0, nullptr);
}

void TDatabase::ApplySynchronousMode() {
    Execute(BuildSynchronousPragma(std::string(), mSynchronousMode).c_str());
}

void TDatabase::ApplyJournalMode() {
    switch (mJournalMode) {
    case KJournalPersist:
        Execute("PRAGMA journal_mode = PERSIST");
        break;
    case KJournalDelete:
        Execute("PRAGMA journal_mode = DELETE");
        break;
    case KJournalWal:
        Execute("PRAGMA journal_mode = WAL");
        mApi->sqlite3_wal_autocheckpoint(mConnection, mAutoCheckpoints ? 1000 : 0);
        break;
    case KJournalOff:
        Execute("PRAGMA journal_mode = OFF");
        break;
    default:
        break;
    }
}

void TDatabase::PrepareTransactionStatements() {
    if (!IsOpen() || mReadOnly) {
        return;
    }
    mBeginExclusive = Prepare("BEGIN EXCLUSIVE");
    mBegin = Prepare("BEGIN");
    mCommit = Prepare("COMMIT");
    mRollback = Prepare("ROLLBACK");
}

void TDatabase::ReleaseTransactionStatements() {
    mBeginExclusive = nullptr;
    mBegin = nullptr;
    mCommit = nullptr;
    mRollback = nullptr;
}

void TDatabase::FinalizeAllStatements() {
    while (LDbStatement* statement = static_cast<LDbStatement*>(mOpenStatements.First())) {
        statement->FinalizeHandle();
        statement->Unlink();
    }
}

void TDatabase::CloseConnection(bool close) {
    sqlite3* connection = std::exchange(mConnection, nullptr);
    if (!close) {
        return;
    }
    // A connection that stays open (a newer-library object still holds statements on it) must
    // not call back into this object once it is gone.
    mApi->sqlite3_trace_v2(connection, 0, nullptr, nullptr);
    if (mApi->sqlite3_close(connection) != SQLITE_OK) {
        LogLine line = log_default(LogLevel::error);
        line << "Index: Failed [0x000b]: " << OrEmpty(mApi->sqlite3_errmsg(connection));
    }
}

void TDatabase::Close() {
    if (mConnection == nullptr) {
        return;
    }
    FinalizeAllStatements();
    ReleaseTransactionStatements();
    // A borrowed connection is its owner's to close.
    CloseConnection(mOwnsConnection);
}

void TDatabase::BackupTo(const fs::path& target, int pagesPerStep) {
    if (!IsOpen()) {
        throw TException(NDatabaseTexts::sErrorDatabaseError, TString("Database is not open."));
    }
    // The earlier copy stays until the new one is complete.
    const fs::path file = CreateBackupFile(target);
    if (file.empty()) {
        throw TException(NDatabaseTexts::sErrorDatabaseError,
                         TString("Cannot create the backup file."));
    }
    TInterfacePtr<IDatabase> destination;
    sqlite3_backup* backup = nullptr;
    try {
        destination = CreateDatabaseWithApi(mApi);
        destination->SetFilePath(file);
        destination->SetJournalMode(KJournalDelete);
        destination->Open();
        backup = mApi->sqlite3_backup_init(destination->GetHandle(), "main", mConnection, "main");
        if (backup == nullptr) {
            throw TException(NDatabaseTexts::sErrorDatabaseError,
                             TString::FromMultiByte(OrEmpty(destination->GetErrorMessage())));
        }
        const int32_t limit = mBusyTimeout > 0 ? mBusyTimeout : 10000;
        int32_t waited = 0;
        for (bool done = false; !done;) {
            const int result = mApi->sqlite3_backup_step(backup, pagesPerStep);
            switch (result) {
            case SQLITE_OK:
                waited = 0;
                Sleep(250);
                break;
            case SQLITE_BUSY:
            case SQLITE_LOCKED:
                // SQLite has waited out the busy timeout already when one is set.
                if ((result == SQLITE_BUSY && mBusyTimeout > 0) || waited >= limit) {
                    throw TException(NDatabaseTexts::sErrorDatabaseError,
                                     TString("Backup timed out."));
                }
                waited += 250;
                Sleep(250);
                break;
            case SQLITE_DONE:
                done = true;
                break;
            default:
                throw TException(NDatabaseTexts::sErrorDatabaseError,
                                 TString("During backup sqlite returned error code: ") +
                                     TString::FromInt(result));
            }
        }
        destination->SetJournalMode(KJournalWal);
    } catch (...) {
        if (backup != nullptr) {
            mApi->sqlite3_backup_finish(backup);
        }
        destination = nullptr;
        RemoveBackupFiles(file);
        throw;
    }
    mApi->sqlite3_backup_finish(backup);
    destination = nullptr;
    std::error_code error;
    fs::rename(file, target, error);
    if (error) {
        RemoveBackupFiles(file);
        throw TException(NDatabaseTexts::sErrorDatabaseError, TString::FromUtf8(error.message()));
    }
}

bool TDatabase::RemoveDatabaseFiles() {
    if (mFilePath.empty()) {
        return false;
    }
    kestrun::database::removeCorruptionMarker(mFilePath);
    return kestrun::database::removeCorruptedDatabase(mFilePath);
}

const char* TDatabase::GetErrorMessage() {
    return mApi->sqlite3_errmsg(mConnection);
}

int TDatabase::GetErrorCode() {
    const int result = mApi->sqlite3_errcode(mConnection);
    switch (result) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return 0;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return SQLITE_PERM;
    case SQLITE_MISUSE:
    case SQLITE_RANGE:
        return SQLITE_MISUSE;
    case SQLITE_NOTADB:
        return 23;
    default:
        if ((result >= 2 && result <= 20) || result == 22 || result == 24) {
            return result;
        }
        return 1;
    }
}

void TDatabase::CallIntFunction(sqlite3_context* context, int, sqlite3_value** values) {
    // The binding is the way to the function table, so it is read from SQLite directly.
    const auto* binding = static_cast<const TIntFunctionBinding*>(::sqlite3_user_data(context));
    ISqliteApi* api = binding->api.Get();
    const TDbIntFunction* function = binding->function;
    const int64_t value = api->sqlite3_value_int64(values[0]);
    api->sqlite3_result_int(context, function->function(function->context, value));
}

void TDatabase::CreateFunction(const TString& name, const TDbIntFunction* function) {
    // SQLite does not check for a missing connection here.
    if (mConnection == nullptr) {
        return;
    }
    const TNarrowString text = name.ToUtf8();
    auto* binding = new TIntFunctionBinding{mApi, function};
    // SQLite frees the binding when the function is replaced or the connection closes, and also
    // when the registration fails; its result is not examined.
    mApi->sqlite3_create_function_v2(mConnection, OrEmpty(text.Data()), 1, SQLITE_UTF8, binding,
                                     &TDatabase::CallIntFunction, nullptr, nullptr,
                                     &DeleteIntFunctionBinding);
}

void TDatabase::RegisterTokenizer(const TString& name, const void* module) {
    // The pointer reaches SQLite only as a bound parameter: the literal form is switched off.
    TPtr<TDbStatement> statement = Prepare("SELECT fts3_tokenizer(:name, :ptr);");
    if (!statement) {
        return;
    }
    statement->Bind(":name", name)
        ->Bind(":ptr", TDbStatement::TBlob{&module, static_cast<int32_t>(sizeof(module))});
    statement->Execute();
    statement->Reset();
}

void TDatabase::RegisterSqlFunctions() {
    if (gSqlFunctionRegistration != nullptr && mConnection != nullptr) {
        gSqlFunctionRegistration(mConnection);
    }
}

void TDatabase::Execute(const char* sql) {
    if (mMarkedCorrupted) {
        return;
    }
    if (mApi->sqlite3_exec(mConnection, sql, nullptr, nullptr, nullptr) == SQLITE_OK) {
        return;
    }
    const int code = GetErrorCode();
    const TString message = TString::FromMultiByte(OrEmpty(GetErrorMessage()));
    if (IsCorruptionCode(code)) {
        MarkCorrupted();
    }
    throw TDatabaseException(code, message);
}

void TDatabase::Execute(const TString& sql) {
    const TNarrowString text = sql.ToUtf8();
    Execute(OrEmpty(text.Data()));
}

TPtr<TDbStatement> TDatabase::Prepare(const char* sql) {
    sqlite3_stmt* handle = nullptr;
    int result;
    // The busy timeout makes each attempt wait inside SQLite.
    do {
        result = mApi->sqlite3_prepare_v2(mConnection, sql, -1, &handle, nullptr);
    } while (result == SQLITE_BUSY);
    if (result != SQLITE_OK) {
        LogLine line = log_default(LogLevel::error);
        line << "Index: Failed [0x000c]: " << OrEmpty(GetErrorMessage());
        return nullptr;
    }
    TPtr<TDbStatement> statement = CreateDbStatement(this, handle, mApi);
    mOpenStatements.InsertFront(statement.Get());
    return statement;
}

TPtr<TDbStatement> TDatabase::Prepare(const TString& sql) {
    const TNarrowString text = sql.ToUtf8();
    return Prepare(OrEmpty(text.Data()));
}

void TDatabase::UnregisterStatement(TDbStatement* statement) {
    UList::UConstIterator position(mOpenStatements);
    position.SetToObject(statement);
    mOpenStatements.EraseAndAdvance(position);
}

int64_t TDatabase::GetLastInsertRowId() {
    if (mConnection == nullptr) {
        return 0;
    }
    return mApi->sqlite3_last_insert_rowid(mConnection);
}

int TDatabase::GetChanges() {
    if (mConnection == nullptr) {
        return 0;
    }
    return mApi->sqlite3_changes(mConnection);
}

void TDatabase::MarkCorrupted() {
    if (mMarkedCorrupted) {
        return;
    }
    {
        LogLine line = log_default(LogLevel::warn);
        line << "Database: database corrupted; must be fixed on next start-up";
    }
    ReportCorruptDatabase(TString::FromUtf8(mFilePath.filename().native()));
    mMarkedCorrupted = true;
    if (!mFilePath.empty() && !kestrun::database::writeCorruptionMarker(mFilePath)) {
        mMarkedCorrupted = false;
        LogLine line = log_default(LogLevel::error);
        line << "Database: Failed to write corrupted database indicator file. Database will not "
                "be rebuilt on next start-up.";
    }
}

int TDatabase::TraceStatement(unsigned type, void* context, void* statement, void*) {
    if (type != SQLITE_TRACE_STMT || statement == nullptr) {
        return 0;
    }
    auto* self = static_cast<TDatabase*>(context);
    char* sql = self->mApi->sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql != nullptr) {
        {
            LogLine line = log_at(LogLevel::info, "dev");
            line << self->mLogName << ": " << sql;
        }
        self->mApi->sqlite3_free(sql);
    }
    return 0;
}

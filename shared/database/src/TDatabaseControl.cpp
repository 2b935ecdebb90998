#include <kestrun/database/TDatabaseControl.h>

#include <kestrun/database/CorruptionMarker.h>
#include <kestrun/database/NDatabaseTexts.h>

#include <core/TLocalizedText.h>
#include <core/TStringLogLine.h>
#include <diagnostics/DebugOptions.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/logging/LogFunction.h>
#include <platform/FileAttributes.h>

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace fs = kestrun::filesystem;
using kestrun::database::Transaction;

namespace {

using kestrun::logging::log_default;
using kestrun::logging::log_unconditional_info;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

inline constexpr char KCreateVersionTable[] =
    "CREATE TABLE version (  version  INT,         platform INT )";
inline constexpr char KInsertVersion[] =
    "INSERT INTO version (version, platform) VALUES (:version, :platform)";
inline constexpr char KCountVersionTables[] =
    "SELECT count(*) FROM sqlite_master  WHERE name = 'version' AND type = 'table'";
inline constexpr char KVersionTableInfo[] = "PRAGMA table_info(version)";
inline constexpr char KSelectVersion[] = "SELECT version, platform FROM version";
inline constexpr char KUpdateVersion[] = "UPDATE version    SET version = :version";
inline constexpr char KPageSize[] = "PRAGMA page_size = 4096";
inline constexpr char KAnalyze[] = "ANALYZE";
// Reads the file's header and catalogue, so that a file that is not a database shows at open.
inline constexpr char KProbeCatalogue[] = "SELECT count(*) FROM sqlite_master";
inline constexpr char KQuickCheck[] = "PRAGMA quick_check";
inline constexpr char KReadOnlyByItsHeader[] =
    "SQLite opens it read-only, though this process may write it";

[[noreturn]] void ThrowText(const char16_t* text) {
    throw TException(TLocalizedText(text));
}

// Failures of the machine rather than of the file: the file itself may be perfectly sound.
// Read-only is one only where this process may not write (see IsMachineFailure).
bool IsEnvironmentCode(int code) {
    switch (code) {
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
        return true;
    default:
        return false;
    }
}

// Whether this process may not write the file, its folder or a log or journal beside it. SQLite
// also opens a file read-only that it may write, when the file's own header asks for a newer
// writer; that file is damaged or foreign.
bool MayNotWriteFileOrFolder(const fs::path& file) {
    if (file.empty()) {
        return false;
    }
    const std::string name = file.native();
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const std::string companion = name + suffix;
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(fs::path(companion), ignored)) &&
            !platform::MayWrite(companion.c_str())) {
            return true;
        }
    }
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    return !platform::MayWrite(name.c_str()) || !platform::MayWrite(folder.native().c_str());
}

} // namespace

TDatabaseControl::TDatabaseControl(bool upgradeAllowed)
    : mUpgradeAllowed(upgradeAllowed), mStatements(this) {}

TDatabaseControl::~TDatabaseControl() {
    mComponents.clear();
    mStatements.Clear();
}

void TDatabaseControl::Forget() {
    if (mOpened) {
        Close();
    }
    TForgetable::Forget();
}

bool TDatabaseControl::TranslateVersion(int, int) {
    return false;
}

TInterfacePtr<IDatabase> TDatabaseControl::NewDatabaseObject() {
    return CreateDatabase();
}

void TDatabaseControl::Open(const fs::path& file, const TDatabaseUpgradeCallback& upgrade) {
    bool exists = false;
    if (!file.empty()) {
        std::error_code ignored;
        exists = fs::status(file, ignored).type() == fs::file_type::regular;
    }
    if (!mUpgradeAllowed && !exists) {
        ThrowText(u"No Database file found");
    }
    CreateDatabaseObject(file);
    bool existing = exists;
    if (mUpgradeAllowed && exists) {
        existing = OpenFileRecovering();
    } else {
        mDatabase->Open();
        AttachSharedDatabase();
    }
    SetUpOpenedDatabase(existing, upgrade);
    OnOpened();
    // Judged and committed: from now on the connection's own settings may change the file. A
    // checkpoint that comes first is of a file that was already in write-ahead-log mode.
    mDatabase->SetLeaveFileAsFound(false);
}

void TDatabaseControl::OpenFile(const fs::path& file, const TDatabaseUpgradeCallback& upgrade) {
    Open(file, upgrade);
    mOpened = true;
}

void TDatabaseControl::OpenInMemory() {
    Open(fs::path(), TDatabaseUpgradeCallback());
    mOpened = true;
}

void TDatabaseControl::CreateDatabaseObject(const fs::path& file) {
    // An earlier connection (left by a failed open) goes with its shared object first, which
    // must never outlive the connection it borrows.
    if (mDatabase) {
        CloseConnection();
    }
    mDatabase = NewDatabaseObject();
    if (!file.empty()) {
        mDatabase->SetFilePath(file);
        // Nothing writes to the file before it is judged, so that one put aside is as it was.
        mDatabase->SetLeaveFileAsFound(true);
        mDatabase->SetSynchronousMode(IDatabase::KSynchronousFull);
    } else {
        mDatabase->SetInMemory();
    }
    ConfigureDatabase();
    mDatabase->SetTraceSql(mTraceSql);
    mDatabase->SetBusyTimeout(mBusyTimeout);
}

bool TDatabaseControl::OpenFileRecovering() {
    if (IsUsableFile()) {
        return true;
    }
    CloseConnection();
    PutFileAside();
    mDatabase->Open();
    AttachSharedDatabase();
    return false;
}

void TDatabaseControl::OpenAndReadCatalogue() {
    mDatabase->Open();
    AttachSharedDatabase();
    mDatabase->Execute(KProbeCatalogue);
}

bool TDatabaseControl::IsUsableFile() {
    try {
        OpenAndReadCatalogue();
    } catch (const IDatabase::TDatabaseException& exception) {
        // A file that merely cannot be reached stays; whatever else SQLite answers to the first
        // read is the file's own fault, a header it cannot read included. A failure to open the
        // file at all (a link, no such folder) is no answer of SQLite's and is not caught.
        if (exception.GetCode() == SQLITE_NOMEM) {
            if (!FailsAgainOnAFreshConnection()) {
                throw;
            }
            return false;
        }
        if (!IsFileFailure(exception)) {
            throw;
        }
        LogLine line = log_unconditional_info();
        line << "Database: The file cannot be read: " << exception.GetText();
        return false;
    }
    if (IsReadOnlyByItsOwnHeader()) {
        LogLine line = log_unconditional_info();
        line << "Database: The file cannot be used: " << KReadOnlyByItsHeader;
        return false;
    }
    return PassesQuickCheck();
}

bool TDatabaseControl::FailsAgainOnAFreshConnection() {
    // A damaged catalogue makes SQLite report a memory failure for every statement; a failure
    // of the machine does not come back at once.
    CloseConnection();
    try {
        OpenAndReadCatalogue();
    } catch (const IDatabase::TDatabaseException& exception) {
        if (exception.GetCode() == SQLITE_NOMEM || IsFileFailure(exception)) {
            LogLine line = log_unconditional_info();
            line << "Database: Reading the catalogue failed again on a new connection: the file "
                    "is damaged";
            return true;
        }
        throw;
    }
    // The first failure is reported, on a closed connection.
    CloseConnection();
    return false;
}

bool TDatabaseControl::PassesQuickCheck() {
    const fs::path file = mDatabase->GetFilePath();
    std::error_code ignored;
    const bool marked =
        fs::exists(fs::symlink_status(kestrun::database::corruptionMarkerPath(file), ignored));
    const TString problem = QuickCheckProblem();
    if (!marked) {
        if (problem.Length() == 0) {
            return true;
        }
        LogLine line = log_unconditional_info();
        line << "Database: Quick check failed: " << problem;
        return false;
    }
    LogLine line = log_unconditional_info();
    line << "Database: Corruption marker found, quick check ";
    if (problem.Length() != 0) {
        line << "failed: " << problem;
        return false;
    }
    line << "passed";
    if (!kestrun::database::removeCorruptionMarker(file)) {
        line << "; the marker could not be removed";
    }
    return true;
}

TString TDatabaseControl::QuickCheckProblem() {
    TPtr<TDbStatement> check = mDatabase->Prepare(KQuickCheck);
    if (!check) {
        const int code = mDatabase->GetErrorCode();
        const char* text = mDatabase->GetErrorMessage();
        const TString message = TString::FromMultiByte(text != nullptr ? text : "");
        if (IsMachineFailure(code)) {
            throw IDatabase::TDatabaseException(code, message);
        }
        return message;
    }
    TString first;
    try {
        if (check->Step()) {
            check->RequireColumns(1);
            check->GetColumn(0, first);
        }
    } catch (const TException& exception) {
        SReleaseStatement(check);
        if (!IsFileFailure(exception)) {
            throw;
        }
        return exception.GetText();
    }
    SReleaseStatement(check);
    if (first == "ok") {
        return TString();
    }
    return first.Length() != 0 ? first : TString("no answer");
}

void TDatabaseControl::PutFileAside() {
    {
        LogLine line = log_unconditional_info();
        line << "Database: Reopen file: '" << mDatabase->GetFilePath() << "'";
    }
    if (mDatabase->GetFilePath().empty()) {
        return;
    }
    // Reopening a file that could not be put aside would create the schema into it.
    if (!mDatabase->RemoveDatabaseFiles()) {
        throw TException(NDatabaseTexts::sErrorDatabaseError,
                         TString("The database file could not be put aside."));
    }
    OnFileKeptAside();
}

void TDatabaseControl::CloseConnection() {
    ReleaseSharedDatabase();
    mDatabase->Close();
}

void TDatabaseControl::SetUpOpenedDatabase(bool existing, const TDatabaseUpgradeCallback& upgrade) {
    Transaction guard;
    BeginTransaction(guard, true);
    RegisterSqlFunctions();
    if (!existing) {
        CreateNew();
        CommitTransactionOrThrow(guard);
        return;
    }
    // Damage that the open's own writes meet may show only when they are committed.
    const bool kept = CheckVersionAndOpen(upgrade, guard) &&
                      KeepsFileThrough([&] { CommitTransactionOrThrow(guard); }, guard);
    if (!kept) {
        // The new file that took the damaged one's place.
        CommitTransactionOrThrow(guard);
    }
}

void TDatabaseControl::CreateNew() {
    CreateVersionTable(GetSchemaVersion());
    CreateNewContent();
}

void TDatabaseControl::CreateNewContent() {
    CreateSchemaWithPageSize();
    CreateTemporaryTables();
    Execute(KAnalyze);
    RegisterAllStatements();
    NotifyCreated();
}

void TDatabaseControl::CreateSchemaWithPageSize() {
    Execute(KPageSize);
    CreateSchema();
}

void TDatabaseControl::OpenExisting() {
    CreateTemporaryTables();
    RegisterAllStatements();
    NotifyOpened();
}

void TDatabaseControl::RegisterAllStatements() {
    RegisterStatements();
    for (IDatabaseComponent* component : mComponents) {
        component->RegisterStatements();
    }
}

void TDatabaseControl::NotifyCreated() {
    OnCreate();
    for (IDatabaseComponent* component : mComponents) {
        component->OnCreate();
    }
}

void TDatabaseControl::NotifyOpened() {
    if (mUpgradeAllowed) {
        OnOpenForUpdate();
        for (IDatabaseComponent* component : mComponents) {
            component->OnOpenForUpdate();
        }
    } else {
        OnOpen();
        for (IDatabaseComponent* component : mComponents) {
            component->OnOpen();
        }
    }
}

void TDatabaseControl::CreateVersionTable(int version) {
    if (!mDatabase || HasVersionTable()) {
        return;
    }
    try {
        mDatabase->Execute(KCreateVersionTable);
    } catch (const TException&) {
        CloseConnection();
        throw;
    }
    TPtr<TDbStatement> statement = mDatabase->Prepare(KInsertVersion);
    if (!statement) {
        {
            LogLine line = log_default(LogLevel::error);
            const char* message = mDatabase->GetErrorMessage();
            line << "Database: Failed: " << (message != nullptr ? message : "");
        }
        CloseConnection();
        throw TException(NDatabaseTexts::sErrorDatabaseCorrupt);
    }
    statement->Bind(":version", static_cast<int32_t>(version))
        ->Bind(":platform", static_cast<int32_t>(KPlatform));
    statement->Execute();
    SReleaseStatement(statement);
}

bool TDatabaseControl::HasVersionTable() {
    TPtr<TDbStatement> count;
    mStatements.Prepare(count, KCountVersionTables);
    int32_t tables = 0;
    if (count->Step()) {
        count->RequireColumns(1);
        count->GetColumn(0, tables);
    }
    SReleaseStatement(count);
    if (tables != 1) {
        return false;
    }
    TPtr<TDbStatement> info;
    mStatements.Prepare(info, TString(KVersionTableInfo));
    int rows = 0;
    while (info->Step()) {
        info->RequireColumns(6);
        int32_t cid = 0;
        TString name;
        TString type;
        int32_t notNull = 0;
        TString defaultValue;
        int32_t primaryKey = 0;
        info->GetColumn(0, cid);
        info->GetColumn(1, name);
        info->GetColumn(2, type);
        info->GetColumn(3, notNull);
        info->GetColumn(4, defaultValue);
        info->GetColumn(5, primaryKey);
        ++rows;
        if (!(type == "INT")) {
            SReleaseStatement(info);
            return false;
        }
    }
    SReleaseStatement(info);
    return rows == 2;
}

int TDatabaseControl::ReadVersionOutcome(int expectedVersion, int expectedPlatform,
                                         int* foundVersion, int* foundPlatform) {
    if (!mDatabase) {
        return KVersionCurrent;
    }
    if (!HasVersionTable()) {
        return KVersionUnknown;
    }
    TPtr<TDbStatement> select;
    mStatements.Prepare(select, KSelectVersion);
    if (!select->Step()) {
        SReleaseStatement(select);
        return KVersionUnknown;
    }
    select->RequireColumns(2);
    int32_t version = 0;
    int32_t platform = 0;
    select->GetColumn(0, version);
    select->GetColumn(1, platform);
    SReleaseStatement(select);
    if (foundVersion != nullptr) {
        *foundVersion = version;
    }
    if (foundPlatform != nullptr) {
        *foundPlatform = platform;
    }
    if (version < expectedVersion) {
        return KVersionOlder;
    }
    if (version > expectedVersion) {
        return KVersionNewer;
    }
    return expectedPlatform == 0 || platform == expectedPlatform ? KVersionCurrent
                                                                 : KVersionOtherPlatform;
}

int TDatabaseControl::GetVersionStatus(int expectedVersion, int expectedPlatform, int* foundVersion,
                                       int* foundPlatform) {
    if (foundVersion != nullptr) {
        *foundVersion = 0;
    }
    if (foundPlatform != nullptr) {
        *foundPlatform = 0;
    }
    return ReadVersionOutcome(expectedVersion, expectedPlatform, foundVersion, foundPlatform);
}

bool TDatabaseControl::CheckVersionAndOpen(const TDatabaseUpgradeCallback& upgrade,
                                           Transaction& guard) {
    int found = 0;
    int outcome = KVersionCurrent;
    if (!KeepsFileThrough(
            [&] { outcome = ReadVersionOutcome(GetSchemaVersion(), KPlatform, &found, nullptr); },
            guard)) {
        return false;
    }
    if (mUpgradeAllowed) {
        return HandleVersionOutcome(outcome, found, upgrade, guard);
    }
    if (outcome != KVersionCurrent) {
        ThrowText(u"Database is not usable");
    }
    if (IsReadOnlyByItsOwnHeader()) {
        throw IDatabase::TDatabaseException(SQLITE_READONLY, TString(KReadOnlyByItsHeader));
    }
    OpenExisting();
    return true;
}

bool TDatabaseControl::KeepsFileThrough(const std::function<void()>& step, Transaction& guard) {
    try {
        step();
        return true;
    } catch (const TException& exception) {
        if (!mUpgradeAllowed || !IsFileFailure(exception)) {
            throw;
        }
        RecreateDamaged(exception, guard);
        return false;
    }
}

bool TDatabaseControl::IsReadOnlyByItsOwnHeader() {
    // Every write of such a file would fail, at every start.
    return mDatabase->IsOpenedReadOnly() && !MayNotWriteFileOrFolder(mDatabase->GetFilePath());
}

void TDatabaseControl::RecreateDamaged(const TException& exception, Transaction& guard) {
    {
        LogLine line = log_unconditional_info();
        line << "Database: The file cannot be used: " << exception.GetText();
    }
    Recreate(guard);
}

bool TDatabaseControl::HandleVersionOutcome(int outcome, int foundVersion,
                                            const TDatabaseUpgradeCallback& upgrade,
                                            Transaction& guard) {
    switch (outcome) {
    case KVersionCurrent:
        return KeepsFileThrough([this] { OpenExisting(); }, guard);
    case KVersionOlder: {
        {
            LogLine line = log_unconditional_info();
            line << "Database: Database is at version " << foundVersion << ", upgrade to "
                 << GetSchemaVersion();
        }
        return KeepsFileThrough([&] { Upgrade(foundVersion, upgrade); }, guard);
    }
    case KVersionNewer: {
        LogLine line = log_unconditional_info();
        line << "Database: Database is at version " << foundVersion << ".  Need to recreate";
        break;
    }
    case KVersionOtherPlatform: {
        LogLine line = log_unconditional_info();
        line << "Database: Database is from a different platform.  Need to recreate";
        break;
    }
    default: {
        LogLine line = log_unconditional_info();
        line << "Database: Database is at a unknown version.  Need to recreate";
        break;
    }
    }
    Recreate(guard);
    return false;
}

int TDatabaseControl::FailureCode(const TException& exception) {
    if (const auto* failure = dynamic_cast<const IDatabase::TDatabaseException*>(&exception)) {
        return failure->GetCode();
    }
    // A statement that did not compile says why only through the connection.
    return mDatabase && mDatabase->IsOpen() ? mDatabase->GetErrorCode() : 0;
}

bool TDatabaseControl::IsMachineFailure(int code) {
    if (code == SQLITE_READONLY) {
        return MayNotWriteFileOrFolder(mDatabase ? mDatabase->GetFilePath() : fs::path());
    }
    return IsEnvironmentCode(code);
}

bool TDatabaseControl::IsFileFailure(const TException& exception) {
    return !IsMachineFailure(FailureCode(exception));
}

void TDatabaseControl::Upgrade(int foundVersion, const TDatabaseUpgradeCallback& upgrade) {
    const int current = GetSchemaVersion();
    if (upgrade.invoker == nullptr || !upgrade.invoker(upgrade.context, foundVersion, current)) {
        throw TException(NDatabaseTexts::sErrorDatabaseCorrupt);
    }
    OpenExisting();
    Execute(KAnalyze);
}

void TDatabaseControl::Recreate(Transaction& guard) {
    try {
        try {
            std::error_code ignored;
            guard.rollback(ignored);
        } catch (const TException&) {
            // The file is put aside next; its transaction ends with the connection.
        }
        CloseForRecreate();
        PutFileAside();
        mDatabase->Open();
        AttachSharedDatabase();
        RegisterSqlFunctions();
        Transaction fresh;
        BeginTransaction(fresh, true);
        guard = std::move(fresh);
        CreateNew();
    } catch (const TException&) {
        Close();
        throw;
    }
}

void TDatabaseControl::CloseForRecreate() {
    CloseConnection();
    mOpened = false;
    ClearStatements();
    for (IDatabaseComponent* component : mComponents) {
        component->OnClose();
    }
}

void TDatabaseControl::Close() {
    if (mDatabase) {
        CloseConnection();
        mDatabase = nullptr;
    }
    mOpened = false;
}

void TDatabaseControl::SetTraceSql(bool trace) {
    mTraceSql = trace;
    if (mDatabase) {
        mDatabase->SetTraceSql(trace);
    }
}

void TDatabaseControl::Execute(const char* sql) {
    mDatabase->Execute(sql);
}

void TDatabaseControl::Analyze() {
    Execute(KAnalyze);
}

void TDatabaseControl::MarkDatabaseCorrupted() {
    mDatabase->MarkCorrupted();
}

Transaction TDatabaseControl::BeginTransaction() {
    Transaction guard;
    BeginTransaction(guard, true);
    return guard;
}

void TDatabaseControl::SetVersion(int version) {
    TPtr<TDbStatement> statement;
    mStatements.Prepare(statement, KUpdateVersion);
    statement->Bind(":version", static_cast<int32_t>(version));
    statement->Execute();
    SReleaseStatement(statement);
}

void TDatabaseControl::ExecuteSchema(const NDbSchema::TSchema& schema) {
    for (const NDbSchema::TTable& table : schema.tables) {
        if (table.sql.Length() != 0) {
            mDatabase->Execute(table.sql);
        }
    }
    for (const NDbSchema::TIndex& index : schema.indices) {
        if (index.sql.Length() != 0) {
            mDatabase->Execute(index.sql);
        }
    }
}

void CommitTransactionOrThrow(Transaction& guard) {
    if (!guard.active()) {
        return;
    }
    std::error_code error;
    guard.commit(error);
    if (error) {
        throw TException(NDatabaseTexts::sErrorDatabaseError, TString::FromUtf8(error.message()));
    }
}

bool ShouldLogFileDatabaseSql(const TString& name, const DebugOptionLookup& option) {
    if (!option.found || option.entry == nullptr) {
        return false;
    }
    if (name.Length() == 0 || option.entry->value.empty()) {
        return true;
    }
    for (const TString& piece : TString::FromUtf8(option.entry->value).Split(",")) {
        if (piece == name) {
            return true;
        }
    }
    return false;
}

bool ShouldLogFileDatabaseSql(const TString& name) {
    // A copy: the option store may change later, the answer of this process does not.
    static const std::optional<DebugOptionEntry> option = []() -> std::optional<DebugOptionEntry> {
        if (!AreDebugOptionsLoaded() || GetDebugOptions().empty()) {
            return std::nullopt;
        }
        const DebugOptionLookup lookup = FindLoadedDebugOption("_LogFileDatabaseSQL");
        if (!lookup.found) {
            return std::nullopt;
        }
        return *lookup.entry;
    }();
    DebugOptionLookup lookup;
    if (option) {
        lookup.entry = &*option;
        lookup.found = true;
    }
    return ShouldLogFileDatabaseSql(name, lookup);
}

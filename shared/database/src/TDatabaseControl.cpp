#include <kestrun/database/TDatabaseControl.h>

#include <kestrun/database/CorruptionMarker.h>
#include <kestrun/database/DatabaseError.h>
#include <kestrun/database/NDatabaseTexts.h>

#include <core/TLocalizedText.h>
#include <core/TStringLogLine.h>
#include <diagnostics/DebugOptions.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/logging/LogFunction.h>

#include <sqlite3.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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
inline constexpr char KPageCount[] = "PRAGMA page_count";
inline constexpr char KReadOnlyByItsHeader[] =
    "SQLite opens it read-only: its header asks for a newer writer";
inline constexpr char KOpenedReadOnly[] =
    "The file could not be opened for writing: SQLite opened it read-only";
// Each one means that another process created the file or put it aside while this open held it.
constexpr int KMostChangesInOneOpen = 20;

[[noreturn]] void ThrowText(const char16_t* text) {
    throw TException(TLocalizedText(text));
}

// Failures of the machine rather than of the file: the file itself may be perfectly sound.
// Read-only is one but for a file whose own header asks for it (see IsReadOnlyByItsOwnHeader).
bool IsEnvironmentCode(int code) {
    switch (code & 0xff) {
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

// A quick-check problem line of a page that could not be read for a failure of the machine
// ("unable to get the page. error code=N"): its code, else 0.
int MachineFailureOfCheckLine(const TString& line) {
    const std::string text = line.ToStdString();
    static const std::string marker = "unable to get the page. error code=";
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) {
        return 0;
    }
    int code = 0;
    std::from_chars(text.data() + at + marker.size(), text.data() + text.size(), code);
    switch (code & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_NOMEM:
        return code;
    default:
        return 0;
    }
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
    try {
        OpenAsFound(file, upgrade);
    } catch (...) {
        mConfirmingDamage = false;
        throw;
    }
    mConfirmingDamage = false;
}

void TDatabaseControl::OpenAsFound(const fs::path& file, const TDatabaseUpgradeCallback& upgrade) {
    for (int changes = 0;;) {
        bool exists = false;
        if (!file.empty()) {
            std::error_code ignored;
            exists = fs::status(file, ignored).type() == fs::file_type::regular;
        }
        if (!mUpgradeAllowed && !exists) {
            ThrowText(u"No Database file found");
        }
        try {
            OpenJudged(file, exists, upgrade);
            return;
        } catch (const TDamageToConfirm&) {
            // The open's transaction has rolled back on the way here.
            CloseForRecreate();
            mConfirmingDamage = true;
        } catch (const TFileChanged& change) {
            CloseForRecreate();
            // What was seen of the file before says nothing of the one now at the path.
            mConfirmingDamage = false;
            if (++changes == KMostChangesInOneOpen) {
                throw TException(NDatabaseTexts::sErrorDatabaseError,
                                 TString("Other processes changed the database file again and "
                                         "again while it was opened."));
            }
            LogLine line = log_unconditional_info();
            line << "Database: " << change.what
                 << "; the open starts again on the file now at the path";
        }
    }
}

void TDatabaseControl::OpenJudged(const fs::path& file, bool exists,
                                  const TDatabaseUpgradeCallback& upgrade) {
    CreateDatabaseObject(file);
    TFoundAs found = exists ? TFoundAs::existing : TFoundAs::missing;
    if (mUpgradeAllowed && exists) {
        found = OpenFileRecovering();
    } else {
        mDatabase->Open();
        AttachSharedDatabase();
    }
    SetUpOpenedDatabase(found, upgrade);
    OnOpened();
    // Judged and committed: from now on the connection's own settings may change the file. A
    // checkpoint that comes first is of a file that was already in write-ahead-log mode.
    mDatabase->SetLeaveFileAsFound(false);
}

void TDatabaseControl::ConfirmDamage(const TString& reason) {
    if (mConfirmingDamage) {
        return;
    }
    // SQLite reports a read that failed with an I/O error as damage ("database disk image is
    // malformed"), and a quick check meets it as a page it cannot get; damage shows again on a
    // new connection, a failure of the machine that has passed does not.
    {
        LogLine line = log_unconditional_info();
        line << "Database: The file seems damaged, it is judged again on a new connection: "
             << reason;
    }
    throw TDamageToConfirm();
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

TDatabaseControl::TFoundAs TDatabaseControl::OpenFileRecovering() {
    switch (JudgeFoundFile()) {
    case TFoundFile::usable:
        return TFoundAs::existing;
    case TFoundFile::empty: {
        // What a failed creation leaves: nothing in it is worth keeping, and putting it aside
        // would replace an older file kept aside.
        LogLine line = log_unconditional_info();
        line << "Database: The file holds no page; it is created in place";
        return TFoundAs::empty;
    }
    case TFoundFile::damaged:
        break;
    }
    // Another process that judged the same file may have put it aside and created the next one.
    ThrowIfFileReplaced();
    CloseConnection();
    PutFileAside();
    mDatabase->Open();
    AttachSharedDatabase();
    return TFoundAs::missing;
}

void TDatabaseControl::ThrowIfFileReplaced() {
    if (mDatabase->IsFileReplaced()) {
        throw TFileChanged{"Another process put the file aside meanwhile"};
    }
}

void TDatabaseControl::ThrowIfCreatedMeanwhile() {
    if (QueryNumber(KProbeCatalogue) != 0) {
        throw TFileChanged{"Another process created the file meanwhile"};
    }
}

void TDatabaseControl::OpenAndReadCatalogue() {
    mDatabase->Open();
    AttachSharedDatabase();
    mDatabase->Execute(KProbeCatalogue);
}

TDatabaseControl::TFoundFile TDatabaseControl::JudgeFoundFile() {
    try {
        OpenAndReadCatalogue();
    } catch (const IDatabase::TDatabaseException& exception) {
        // A file that merely cannot be reached stays; whatever else SQLite answers to the first
        // read is the file's own fault, a header it cannot read included. A failure to open the
        // file at all (a link, no such folder) is no answer of SQLite's and is not caught.
        if ((exception.GetCode() & 0xff) == SQLITE_NOMEM) {
            if (!FailsAgainOnAFreshConnection()) {
                throw;
            }
            return TFoundFile::damaged;
        }
        if (!IsFileFailure(exception)) {
            throw;
        }
        if (MayBeAFailedRead(FailureCode(exception))) {
            ConfirmDamage(exception.GetText());
        }
        LogLine line = log_unconditional_info();
        line << "Database: The file cannot be read: " << exception.GetText();
        return TFoundFile::damaged;
    }
    if (IsReadOnlyByItsOwnHeader()) {
        LogLine line = log_unconditional_info();
        line << "Database: The file cannot be used: " << KReadOnlyByItsHeader;
        return TFoundFile::damaged;
    }
    if (mDatabase->IsOpenedReadOnly()) {
        throw IDatabase::TDatabaseException(SQLITE_READONLY, TString(KOpenedReadOnly));
    }
    if (HoldsNoPage()) {
        return TFoundFile::empty;
    }
    return PassesQuickCheck() ? TFoundFile::usable : TFoundFile::damaged;
}

bool TDatabaseControl::HoldsNoPage() {
    // SQLite counts a file of one byte as empty too; that one holds something of somebody's.
    std::error_code error;
    if (fs::file_size(mDatabase->GetFilePath(), error) != 0 || error) {
        return false;
    }
    return QueryNumber(KPageCount) == 0;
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
    if (problem.Length() != 0) {
        ConfirmDamage(TString("quick check: ") + problem);
    }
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
    std::vector<TString> problems;
    try {
        while (check->Step()) {
            check->RequireColumns(1);
            TString line;
            check->GetColumn(0, line);
            problems.push_back(line);
        }
    } catch (const TException& exception) {
        SReleaseStatement(check);
        if (!IsFileFailure(exception)) {
            throw;
        }
        return exception.GetText();
    }
    SReleaseStatement(check);
    // A page the check could not read leaves its verdict open: the pages below it then look
    // unused, though nothing may be wrong with the file.
    for (const TString& line : problems) {
        if (const int code = MachineFailureOfCheckLine(line)) {
            throw IDatabase::TDatabaseException(code, TString("Quick check: ") + line);
        }
    }
    if (problems.empty()) {
        return TString("no answer");
    }
    return problems.front() == "ok" ? TString() : problems.front();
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
    OnContentLost();
}

void TDatabaseControl::CloseConnection() {
    ReleaseSharedDatabase();
    mDatabase->Close();
}

void TDatabaseControl::SetUpOpenedDatabase(TFoundAs found,
                                           const TDatabaseUpgradeCallback& upgrade) {
    Transaction guard;
    BeginTransaction(guard, true);
    // While this open waited for the file, another process may have put it aside.
    ThrowIfFileReplaced();
    RegisterSqlFunctions();
    if (found != TFoundAs::existing) {
        // Whether the file is new was seen before the open held it.
        ThrowIfCreatedMeanwhile();
        if (found == TFoundAs::empty) {
            OnContentLost();
        }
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

int32_t TDatabaseControl::QueryNumber(const char* sql) {
    TPtr<TDbStatement> query;
    mStatements.Prepare(query, sql);
    int32_t number = 0;
    if (query->Step()) {
        query->RequireColumns(1);
        query->GetColumn(0, number);
    }
    SReleaseStatement(query);
    return number;
}

bool TDatabaseControl::HasVersionTable() {
    if (QueryNumber(KCountVersionTables) != 1) {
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
        if (MayBeAFailedRead(FailureCode(exception))) {
            ConfirmDamage(exception.GetText());
        }
        RecreateDamaged(exception, guard);
        return false;
    }
}

bool TDatabaseControl::IsReadOnlyByItsOwnHeader() {
    // A header that asks for a newer writer (a write version above 2 at byte 18) makes SQLite open
    // the file read-only whoever opens it: every write of it would fail at every start. SQLite
    // also opens a file read-only by itself when its read-write open fails (an I/O error, a full
    // disk, an access refused by a share or a security module), and that is the machine's; the
    // header tells the two apart. Either way the connection is read-only, so a read-write one
    // needs no look, and a header that cannot be read is no such header.
    if (!mDatabase || !mDatabase->IsOpenedReadOnly()) {
        return false;
    }
    unsigned char header[100] = {};
    return mDatabase->ReadFileHeader(header, sizeof(header)) && header[18] > 2;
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
    if ((code & 0xff) == SQLITE_READONLY) {
        return !IsReadOnlyByItsOwnHeader();
    }
    return IsEnvironmentCode(code);
}

bool TDatabaseControl::MayBeAFailedRead(int code) {
    return (code & 0xff) == SQLITE_CORRUPT;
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
    // Another process that judged the same file may have put it aside and created the next one.
    ThrowIfFileReplaced();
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
        ThrowIfCreatedMeanwhile();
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
    if (!error) {
        return;
    }
    // The commit's own code: a full disk must stay a full disk, whatever the rollback after it
    // left as the connection's last code.
    if (error.category() == kestrun::database::databaseErrorCategory()) {
        throw IDatabase::TDatabaseException(error.value(), TString::FromUtf8(error.message()));
    }
    throw TException(NDatabaseTexts::sErrorDatabaseError, TString::FromUtf8(error.message()));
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

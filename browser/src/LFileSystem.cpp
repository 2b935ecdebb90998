/*
 * Owns the process's file database behind one facade object. Opening replaces any earlier
 * database, installs an upgrade callback and, for maintenance opens, a statistics trigger that
 * observes the change notifications. Most queries and updates go through Database(), which yields
 * null when no database is open or once it was marked corrupted, so callers get an empty answer
 * instead of a query. A single notifications object fans file-system events out to observers and
 * can also be registered with a volume-changes source. SFileSystem holds the process-wide
 * instance, which InstallFileSystemHooks publishes as provider and as exit-cleanup target.
 */
#include <browser/LFileSystem.h>

#include <filedb/VersionTranslators.h>
#include <quarnix/OsLayerHooks.h>

#include <kestrun/database/TDatabaseControl.h>

namespace kfs = kestrun::filesystem;

namespace {

// Adapts the database's upgrade callback, whose context is the facade pointer given in Open, to
// the static translator; its boolean result is passed back to the database unchanged.
bool UpgradeThroughFacade(void* context, std::int32_t from, std::int32_t to) {
    return LFileSystem::STranslateInheritedBuiltinContent(static_cast<LFileSystem*>(context), from,
                                                          to);
}

} // namespace

// Both collaborators exist from construction, so observer calls and SliceFolder work before any
// database is opened; the no-op registry stays until SetLibrarySliceRegistry replaces it.
LFileSystem::LFileSystem()
    : mNotifications(new TFileSystemNotifications()),
      mLibrarySliceRegistry(new TNoopLibrarySliceRegistry()) {}

// Releases the stats trigger, which was created on the database, before the database itself, and
// drops the notifications only after the volume source they were registered with.
LFileSystem::~LFileSystem() {
    mStatsTrigger = nullptr;
    mAsyncFileRegister = static_cast<IAsyncFileRegister*>(nullptr);
    mVolumeChangesSource = nullptr;
    mLibrarySliceRegistry = nullptr;
    mNotifications = nullptr;
    mDatabase = nullptr;
}

// Drops the database before the base class forgets the rest, so Database() answers null from here
// on.
void LFileSystem::Forget() {
    mDatabase = nullptr;
    TFileSystem::Forget();
}

// Unregisters the trigger's observer before dropping the trigger, so notifications never reach a
// released trigger; with no trigger this does nothing.
void LFileSystem::ReleaseStatsTrigger() {
    if (mStatsTrigger) {
        mNotifications->RemoveObserver(mStatsTrigger->GetObserver());
        mStatsTrigger = nullptr;
    }
}

void LFileSystem::ReplaceDatabase(std::int32_t options) {
    // An earlier trigger would keep the old database open and analyse it on the new one's changes.
    ReleaseStatsTrigger();
    // Assigning releases this facade's hold on any previous database; options are those given to
    // Open, or KOpenForUpdate for the temporary database.
    mDatabase = new TFileDatabase(options);
    // SQL tracing follows the logging setting of the FileSystem category.
    mDatabase->SetTraceSql(ShouldLogFileDatabaseSql(TString(u"FileSystem")));
    // Weakly: the database may outlive the facade through a reference held elsewhere.
    const TWeakPtr<LFileSystem> self(this);
    // The cleanup component asks this lookup for a product's slice folder; once the facade is gone
    // the lookup answers nullopt instead of touching it.
    mDatabase->Cleanup().SetLibrarySliceFolderLookup(
        [self](const TString& productId) -> std::optional<kfs::path> {
            LFileSystem* facade = self.Get();
            return facade != nullptr ? facade->SliceFolder(productId) : std::nullopt;
        });
}

std::optional<kfs::path> LFileSystem::SliceFolder(const TString& productId) {
    // A null registry and a product with no slice both yield nullopt.
    const TInterfacePtr<ILibrarySliceRegistry> registry = mLibrarySliceRegistry;
    if (!registry) {
        return std::nullopt;
    }
    const TInterfacePtr<ILibrarySlice> slice = registry->FindSliceForProduct(productId);
    if (!slice) {
        return std::nullopt;
    }
    return slice->GetFolder();
}

// Opening replaces the database even when one is already open; a failure anywhere leaves no
// database and rethrows.
void LFileSystem::Open(const kfs::path& path, std::int32_t options, std::int32_t threshold,
                       std::int32_t stalePercent) {
    try {
        ReplaceDatabase(options);
        // Schema upgrades during opening call back through UpgradeThroughFacade with this facade
        // as context; mDatabase is already assigned here, which STranslateInheritedBuiltinContent
        // relies on.
        mDatabase->Open(path, TDatabaseUpgradeCallback{nullptr, &UpgradeThroughFacade, this});
        mDatabase->SetOpened(true);
        // Only maintenance opens get a statistics trigger, and its observer is added to the
        // facade's notifications.
        if ((options & KMaintenance) != 0) {
            // Percent to fraction: a stalePercent of 25 gives a stale factor of 0.25.
            const float staleFactor = static_cast<float>(stalePercent) * 0.01f;
            mStatsTrigger = CreateDbStatsTrigger(mDatabase, threshold, staleFactor);
            AddObserver(mStatsTrigger->GetObserver());
        }
    } catch (...) {
        ReleaseStatsTrigger();
        mDatabase = nullptr;
        throw;
    }
}

// An in-memory database opened for update, without a stats trigger; on failure the database is
// dropped and the exception rethrown.
void LFileSystem::OpenTemporaryDatabase() {
    try {
        ReplaceDatabase(KOpenForUpdate);
        mDatabase->OpenInMemory();
    } catch (...) {
        mDatabase = nullptr;
        throw;
    }
}

// Reads mDatabase directly rather than through Database(), since it runs inside Open. When
// MigrateOrRequestRescan returns false the step is refused and nothing is marked; otherwise the
// cleanup component marks inherited builtin content and the step succeeds.
bool LFileSystem::STranslateInheritedBuiltinContent(LFileSystem* facade, std::int32_t from,
                                                    std::int32_t to) {
    TFileDatabase* database = facade->mDatabase.Get();
    if (!MigrateOrRequestRescan(database, from, to)) {
        return false;
    }
    database->Cleanup().MarkInheritedBuiltinContent();
    return true;
}

// The gate for the database-backed operations: null when none is open or once it was marked
// corrupted, so those operations fall back to their empty answer.
TFileDatabase* LFileSystem::Database() const {
    if (!mDatabase || mDatabase->IsDatabaseMarkedCorrupted()) {
        return nullptr;
    }
    return mDatabase.Get();
}

bool LFileSystem::IsDatabaseHealthy() {
    return Database() != nullptr;
}

// Only a healthy database is marked; afterwards Database() is null and later calls do nothing.
void LFileSystem::MarkDatabaseCorrupted() {
    if (TFileDatabase* database = Database()) {
        database->MarkDatabaseCorrupted();
    }
}

// Unlike Database(), this still hands out the connection of a database marked corrupted.
std::shared_ptr<kestrun::database::Database> LFileSystem::GetSharedDatabase() {
    return mDatabase ? mDatabase->GetSharedDatabase() : nullptr;
}

// An empty path when there is no database or no underlying connection.
kfs::path LFileSystem::GetDatabasePath() {
    if (!mDatabase || mDatabase->GetDatabase() == nullptr) {
        return {};
    }
    return mDatabase->GetDatabase()->GetFilePath();
}

// A null source is stored and nothing is registered; otherwise the shared notifications object is
// registered as the source's volume-changes observer.
void LFileSystem::SetVolumeChangesSource(TInterfacePtr<IOsVolumeChangesSource> source) {
    mVolumeChangesSource = source;
    if (mVolumeChangesSource) {
        TInterfacePtr<IOsVolumeChangesObserver> observer(mNotifications.Get());
        mVolumeChangesSource->RegisterVolumeChangesObserver(observer);
    }
}

void LFileSystem::AddObserver(TFileSystemObserver* observer) {
    mNotifications->AddObserver(observer);
}

void LFileSystem::RemoveObserver(TFileSystemObserver* observer) {
    mNotifications->RemoveObserver(observer);
}

void LFileSystem::NotifyRefresh() {
    mNotifications->NotifyRefresh();
}

TInterfacePtr<ILibrarySliceRegistry> LFileSystem::GetLibrarySliceRegistry() {
    return mLibrarySliceRegistry;
}

void LFileSystem::SetLibrarySliceRegistry(TInterfacePtr<ILibrarySliceRegistry> registry) {
    mLibrarySliceRegistry = registry;
}

// Only a register that is also a TForgetable is kept; any other, or null, leaves the member null.
// Passing the register already held returns early.
void LFileSystem::SetAsyncFileRegister(TInterfacePtr<IAsyncFileRegister> asyncRegister) {
    IAsyncFileRegister* target = asyncRegister.Get();
    TForgetable* object = target != nullptr ? dynamic_cast<TForgetable*>(target) : nullptr;
    if (object == mAsyncFileRegister.Target()) {
        return;
    }
    mAsyncFileRegister = object != nullptr ? target : nullptr;
}

std::optional<kestrun::velm_library::Metadata>
LFileSystem::GetMetadataValuesForFile(std::int32_t fileId) {
    TFileDatabase* database = Database();
    // File ids below 1 are answered with nullopt without a query.
    if (database == nullptr || fileId < 1) {
        return std::nullopt;
    }
    return database->GetMetadataValuesForFile(fileId, false);
}

kestrun::estd::optional<kestrun::velm_library::Metadata>
LFileSystem::GetFileInfoWithMetadata(const kfs::path& path, std::int32_t& fileId) {
    // Reset first so that every early return leaves fileId at 0.
    fileId = 0;
    TFileDatabase* database = Database();
    if (database == nullptr) {
        return kestrun::estd::nullopt;
    }
    TFileRecord record = database->LoadFileRecord(path);
    // A record with an empty path means no row matched the path.
    if (record.mLocation.mPath.empty()) {
        return kestrun::estd::nullopt;
    }
    // The id is reported even when the row carries no metadata.
    fileId = record.mFileId;
    if (!record.mMetadata) {
        return kestrun::estd::nullopt;
    }
    return kestrun::estd::optional<kestrun::velm_library::Metadata>(std::move(*record.mMetadata));
}

kestrun::estd::optional<kestrun::velm_library::Metadata>
LFileSystem::GetFileInfoWithMetadata(const kfs::path& path) {
    std::int32_t fileId = 0;
    return GetFileInfoWithMetadata(path, fileId);
}

std::vector<std::int32_t> LFileSystem::GetMetadataKeysForKeywordTree(std::int32_t keywordId) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->MetadataComponent().GetMetadataKeysForKeywordTree(keywordId)
               : std::vector<std::int32_t>();
}

std::int32_t LFileSystem::GetDatabaseVersion() {
    TFileDatabase* database = Database();
    // -1 when there is no usable database.
    return database != nullptr ? database->GetSchemaVersion() : -1;
}

bool LFileSystem::IsRescanNeeded() {
    TFileDatabase* database = Database();
    return database != nullptr && database->IsRescanNeeded();
}

std::int32_t LFileSystem::FileIdFromPath(const kfs::path& path) {
    // An empty path answers 0 without a query, as does a missing database.
    if (path.empty()) {
        return 0;
    }
    TFileDatabase* database = Database();
    return database != nullptr ? database->FileIdFromPath(path) : 0;
}

TFileLocation LFileSystem::FindOrResolveFile(const kfs::path& path) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->FindOrResolveFile(path) : TFileLocation();
}

TFileLocation LFileSystem::PathFromFileId(std::int32_t fileId, bool checkExistence) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->PathFromFileId(fileId, checkExistence) : TFileLocation();
}

std::int32_t LFileSystem::GetParentId(std::int32_t fileId) {
    TFileDatabase* database = Database();
    if (database == nullptr) {
        return 0;
    }
    // Whether the file is a root is discarded; only the parent id is returned.
    bool isRoot = false;
    return database->GetParentId(fileId, isRoot);
}

std::vector<std::int32_t> LFileSystem::GetPlaceAncestors(std::int32_t fileId) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->GetPlaceAncestors(fileId) : std::vector<std::int32_t>();
}

// Each As accessor exposes this same object through one interface; the variants ending in 2 return
// what their partners return.
TInterfacePtr<IFileSystemUpdate> LFileSystem::AsFileSystemUpdate() {
    return TInterfacePtr<IFileSystemUpdate>(this);
}

TInterfacePtr<IFileSystemUpdate> LFileSystem::AsFileSystemUpdate2() {
    return AsFileSystemUpdate();
}

TInterfacePtr<IFolderProperties> LFileSystem::AsFolderProperties() {
    return TInterfacePtr<IFolderProperties>(this);
}

TInterfacePtr<IFolderProperties> LFileSystem::AsFolderProperties2() {
    return AsFolderProperties();
}

TInterfacePtr<IFileSystemPlugins> LFileSystem::AsFileSystemPlugins() {
    return TInterfacePtr<IFileSystemPlugins>(this);
}

TInterfacePtr<IFileSystemVisibility> LFileSystem::AsFileSystemVisibility() {
    return TInterfacePtr<IFileSystemVisibility>(this);
}

TInterfacePtr<IFileSystemRescan> LFileSystem::AsFileSystemRescan() {
    return TInterfacePtr<IFileSystemRescan>(this);
}

TInterfacePtr<IFileSystemImportExport> LFileSystem::AsFileSystemImportExport() {
    return TInterfacePtr<IFileSystemImportExport>(this);
}

void LFileSystem::AnalyzeDatabase() {
    if (TFileDatabase* database = Database()) {
        database->Analyze();
    }
}

void LFileSystem::RegenerateStatsIfAbsent() {
    if (TFileDatabase* database = Database()) {
        database->OptimizerStats().RegenerateStatsIfAbsent();
    }
}

bool LFileSystem::StatisticsPresent() {
    TFileDatabase* database = Database();
    return database != nullptr && database->OptimizerStats().StatisticsPresent();
}

// False without a database, otherwise the database's own result.
bool LFileSystem::DeleteUnreferencedAncestorsAndKeywords(const kfs::path& userKeywords) {
    TFileDatabase* database = Database();
    return database != nullptr && database->DeleteUnreferencedAncestorsAndKeywords(userKeywords);
}

void LFileSystem::CleanupFeatureValues() {
    if (TFileDatabase* database = Database()) {
        database->SoundAnalysis().CleanupFeatureValues();
    }
}

void LFileSystem::IncrementFeValuesUpdateCount() {
    if (TFileDatabase* database = Database()) {
        database->IncrementFeValuesUpdateCount();
    }
}

bool LFileSystem::IsInLibraryRoots(std::int32_t fileId) {
    TFileDatabase* database = Database();
    return database != nullptr && database->IsFileBelowLibraryRoots(fileId);
}

// Forwarded as a file-removed notification with the folder and force flags unchanged.
void LFileSystem::NotifyChange(std::int32_t fileId, const kfs::path& path, bool isFolder,
                               bool force) {
    mNotifications->NotifyFileRemoved(fileId, path, isFolder, force);
}

void LFileSystem::NotifyMetadataChanged(std::int32_t fileId) {
    // Observers learn whether the file lies below the library roots; without a database that is
    // false.
    mNotifications->NotifyMetadataChanged(fileId, IsInLibraryRoots(fileId));
}

void LFileSystem::CleanupOnExit() {
    // The trigger goes first so its observer is gone before the final cleanup and analysis run.
    ReleaseStatsTrigger();
    // No health test: a connection marked corrupted executes nothing.
    if (mDatabase) {
        mDatabase->CleanupAndAnalyze();
    }
}

LFileSystem* SFileSystem() {
    // The process's reference, never given back.
    static LFileSystem* const facade = [] {
        auto* created = new LFileSystem();
        created->AddReference();
        return created;
    }();
    return facade;
}

// Both hooks reach the facade through SFileSystem, so whichever runs first creates it.
void InstallFileSystemHooks() {
    SetFileSystemExitCleanup([] { SFileSystem()->CleanupOnExit(); });
    SSetFileSystemProvider([]() -> TFileSystem* { return SFileSystem(); });
}

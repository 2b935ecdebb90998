/*
 * Maintains the library folder rows (places), the unavailable-place list and the virtual folders,
 * and rewrites each of them whole inside one write transaction. StoreLibraryFolders clears the
 * library folder rows, inserts the given folders and the plugins place, and updates their levels.
 * It then moves place ids between files by comparing the place-id sets from before and after the
 * rewrite. The read helpers return file ids from the place rows and drop any id below 1.
 */
#include <filedb/TFileDatabase.h>

#include "NamedStatementUse.h"

#include <filedb/FileDatabaseVocabulary.h>
#include <filedb/FileRowStatements.h>
#include <filedb/PlaceStatements.h>

#include <kestrun/database/Transaction.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/logging/LogFunction.h>
#include <kestrun/velm_library/PluginDescription.h>

using kestrun::database::Transaction;
namespace kfs = kestrun::filesystem;

// Folders with ids below 1 are skipped entirely; for the rest, the tree is marked before the
// folder's row goes in. The roots are read back after the commit, so they show what was actually
// stored.
std::vector<TLibraryFolder>
TFileDatabase::StoreLibraryFolders(const std::vector<TLibraryFolder>& folders) {
    Transaction guard;
    BeginTransaction(guard, true);
    // Read under the exclusive lock, so that no other writer changes the set in between.
    const std::set<std::int32_t> oldPlaceIds = LoadPlaceIds();
    {
        TNamedStatementUse clear(*this, KDeleteAllFromLibraryFoldersStmt);
        clear->Execute();
    }
    for (const TLibraryFolder& folder : folders) {
        if (folder.mFileId < 1) {
            continue;
        }
        MarkUnusedFilesAsOutdated(folder.mFileId);
        ResetUnusedMarkForTree(folder.mFileId);
        InsertLibraryFolder(folder);
    }
    // Runs after the given folders are inserted, so the plugins place exists even when the list
    // leaves it out; the returned id is not used here.
    GetOrCreatePluginsPlaceId();
    {
        // Runs after every insert, the plugins row included, so every row gets its level.
        TNamedStatementUse levels(*this, KUpdateLibraryFoldersLevelStmt);
        levels->Execute();
    }
    // Must come after the inserts and the level update, since it reads the new set of place ids
    // itself.
    ReassignPlaceIds(oldPlaceIds);
    CommitTransactionOrThrow(guard);
    return LoadLibraryRoots();
}

std::vector<TLibraryFolder> TFileDatabase::LoadLibraryRoots() {
    std::vector<TLibraryFolder> roots;
    TNamedStatementUse query(*this, KLoadLibraryRootsStmt);
    while (query->Step()) {
        TLibraryFolder root;
        query->GetColumn(0, root.mFileId);
        query->GetColumn(1, root.mFolderKind);
        query->GetColumn(2, root.mName);
        if (root.mFileId >= 1) {
            roots.push_back(root);
        }
    }
    return roots;
}

// A set, so duplicate file ids collapse into one.
std::set<std::int32_t> TFileDatabase::LoadPlaceIds() {
    std::set<std::int32_t> ids;
    TNamedStatementUse query(*this, KSqlLoadLibraryFoldersFileIdStmt);
    while (query->Step()) {
        std::int32_t id = 0;
        query->GetColumn(0, id);
        ids.insert(id);
    }
    return ids;
}

// A folder of kind KNoPlaceRow gets no row, although StoreLibraryFolders still marks its tree.
void TFileDatabase::InsertLibraryFolder(const TLibraryFolder& folder) {
    if (folder.mFolderKind == TLibraryFolder::KNoPlaceRow) {
        return;
    }
    TNamedStatementUse insert(*this, KInsertLibraryFolderStmt);
    insert->Bind(":fileid", folder.mFileId)
        ->Bind(":kind", folder.mFolderKind)
        ->Bind(":name", folder.mName);
    insert->Execute();
}

// Returns the existing plugins place id when it is positive; otherwise it finds or creates the
// plugin root and gives it a plugins place row. A failed creation returns its non-positive id and
// writes no row.
std::int32_t TFileDatabase::GetOrCreatePluginsPlaceId() {
    {
        TNamedStatementUse query(*this, KGetPluginsPlaceIdQuery);
        const std::int32_t id = query.FirstInt(0);
        if (id > 0) {
            return id;
        }
    }
    const std::int32_t id =
        FindOrCreateRootFileId(TResourceIdentity::ForPlugin(TPluginDescription{}));
    if (id > 0) {
        InsertLibraryFolder(TLibraryFolder{id, KPluginsFolderKind, TString::FromUtf8("Plugins")});
    }
    return id;
}

// Example: old {4, 9} and new {4, 12}. Place 9 is gone, so its place id moves to the place
// enclosing 9, if there is one. Place 12 is new, so MovePlaceIdBelow receives 12's current place
// id and then 12 for both remaining arguments. Place 4 is left alone.
void TFileDatabase::ReassignPlaceIds(const std::set<std::int32_t>& oldPlaceIds) {
    const std::set<std::int32_t> newPlaceIds = LoadPlaceIds();
    for (const std::int32_t removed : oldPlaceIds) {
        if (newPlaceIds.count(removed) != 0) {
            continue;
        }
        if (const std::optional<std::int32_t> enclosing = GetPlaceIdOptional(removed)) {
            MovePlaceId(removed, *enclosing);
        }
    }
    for (const std::int32_t added : newPlaceIds) {
        if (oldPlaceIds.count(added) == 0) {
            MovePlaceIdBelow(GetPlaceId(added), added, added);
        }
    }
}

// Clears the list and rebuilds it from `paths`; a path without a file row is only logged.
void TFileDatabase::StoreUnavailablePlaces(const std::vector<kfs::path>& paths) {
    Transaction guard;
    BeginTransaction(guard, true);
    {
        TNamedStatementUse clear(*this, KDeleteAllFromUnavailPlaceStmt);
        clear->Execute();
    }
    for (const kfs::path& path : paths) {
        StoreUnavailablePlace(path);
    }
    CommitTransactionOrThrow(guard);
}

void TFileDatabase::StoreUnavailablePlace(const kfs::path& path) {
    const std::int32_t id = FileIdFromPath(path);
    {
        kestrun::logging::LogLine line =
            kestrun::logging::log_at(kestrun::logging::LogLevel::debug, "database");
        line << "DbGarbageCollect: Store unvailable place for path " << path.string() << " -> "
             << id;
    }
    if (id > 0) {
        TNamedStatementUse insert(*this, KInsertUnavailPlaceStmt);
        insert->Bind(":fileid", id);
        insert->Execute();
    }
}

// A path with no file row is never reported as below a read-only root.
bool TFileDatabase::IsBelowReadOnlyLibraryRoot(const kfs::path& path) {
    const std::int32_t id = FileIdFromPath(path);
    if (id < 1) {
        return false;
    }
    TNamedStatementUse query(*this, KSqlFileBelowReadOnlyLibraryRootsQuery);
    query->Bind(":fileid", id);
    return query.FirstInt(0) > 0;
}

// Keeps the order the query returns and drops ids below 1.
std::vector<std::int32_t> TFileDatabase::GetPlaceAncestors(std::int32_t fileId) {
    std::vector<std::int32_t> ids;
    TNamedStatementUse query(*this, KGetPlaceAncestorsStmt);
    query->Bind(":fileid", fileId);
    while (query->Step()) {
        std::int32_t id = 0;
        query->GetColumn(0, id);
        if (id >= 1) {
            ids.push_back(id);
        }
    }
    return ids;
}

// Both the folder table and the pattern table are cleared before any insert, so every pattern row
// afterwards comes from `folders`.
void TFileDatabase::StoreVirtualFolders(const std::vector<TVirtualFolder>& folders) {
    Transaction guard;
    BeginTransaction(guard, true);
    for (const char* sql : {KSqlDeleteAllVFoldersStmt, KSqlDeleteAllVFolderPatternsStmt}) {
        TNamedStatementUse clear(*this, sql);
        clear->Execute();
    }
    for (const TVirtualFolder& folder : folders) {
        InsertVirtualFolder(folder);
    }
    CommitTransactionOrThrow(guard);
}

void TFileDatabase::InsertVirtualFolder(const TVirtualFolder& folder) {
    {
        TNamedStatementUse insert(*this, KSqlInsertVFolderStmt);
        insert->Bind(":groupid", folder.mGroupId)->Bind(":name", folder.mName);
        insert->Execute();
    }
    // Read right after the folder insert and before the pattern inserts change the last row id, so
    // every pattern points at this folder.
    const auto id = static_cast<std::int32_t>(GetDatabase()->GetLastInsertRowId());
    for (const TString& pattern : folder.mPatterns) {
        TNamedStatementUse insert(*this, KSqlInsertVFolderPatternStmt);
        insert->Bind(":vfolderid", id)->Bind(":name", pattern);
        insert->Execute();
    }
}

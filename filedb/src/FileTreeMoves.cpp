/*
 * Moves, copies and deletes rows of the file tree, each inside its own transaction level, keeping
 * parent ids, ancestor relations, place ids, feature values, metadata references and devices in
 * step with one another. A move or copy first turns its target identity into an existing row, a
 * new name and a new parent, creating any missing parent folders on the way.
 * IsRelocationIntoItself runs before that step so that a refused request writes nothing.
 * DeleteFileTreeRows is the shared removal used by replacement, deletion and keyword removal;
 * PurgeFileTree runs a smaller set of deletes.
 */
#include <filedb/TFileDatabase.h>

#include "NamedStatementUse.h"
#include "PathFileType.h"

#include <filedb/FileRowStatements.h>
#include <filedb/FlagStatements.h>
#include <filedb/MetadataStatements.h>
#include <filedb/PlaceStatements.h>

#include <core/TException.h>
#include <core/TLocalizedText.h>

#include <kestrun/database/Transaction.h>
#include <kestrun/filesystem/PathResolution.h>

#include <algorithm>
#include <vector>

using kestrun::database::Transaction;
namespace kfs = kestrun::filesystem;

namespace {

// The folder chain that becomes the new parent: a folder target's last folder is the new name.
TResourceIdentity ParentChainOf(const TResourceIdentity& target) {
    TResourceIdentity chain = target;
    // A folder target with an empty folder list is returned unchanged and is named by its leaf.
    if (chain.mIsFolder && !chain.mFolders.empty()) {
        chain.mFolders.pop_back();
        chain.mIsFolder = false;
    }
    return chain;
}

// For a folder target with folders {a, b, c}, ParentChainOf keeps {a, b} and the new name is c;
// for a file target the chain is unchanged and the name is its leaf.
TString NewNameOf(const TResourceIdentity& target) {
    if (target.mIsFolder && !target.mFolders.empty()) {
        return target.mFolders.back();
    }
    return target.mLeaf;
}

} // namespace

bool TFileDatabase::IsFolder(std::int32_t fileId) {
    TNamedStatementUse query(*this, KIsFileAFolderQuery);
    query->Bind(":fileid", fileId);
    return query.FirstInt(0) != 0;
}

std::int32_t TFileDatabase::CountChildren(std::int32_t fileId,
                                          std::vector<std::int32_t>* children) {
    // Without an output vector only the count query runs. With one, each child id is appended in
    // row order and the count is the number appended, so ids already in the vector are kept but
    // not counted.
    if (children == nullptr) {
        TNamedStatementUse query(*this, KCountChildrenQuery);
        query->Bind(":fileid", fileId);
        return query.FirstInt(0);
    }
    TNamedStatementUse query(*this, KAllChildrenQuery);
    query->Bind(":fileid", fileId);
    std::int32_t count = 0;
    while (query->Step()) {
        std::int32_t child = 0;
        query->GetColumn(0, child);
        children->push_back(child);
        ++count;
    }
    return count;
}

std::int32_t TFileDatabase::GetPlaceId(std::int32_t fileId) {
    const std::optional<std::int32_t> place = GetPlaceIdOptional(fileId);
    if (!place) {
        // GetPlaceIdOptional gives no value when the query returns no row; this form throws
        // instead.
        throw TException(TLocalizedText("Unknown File Id"));
    }
    return *place;
}

std::optional<std::int32_t> TFileDatabase::GetPlaceIdOptional(std::int32_t fileId) {
    TNamedStatementUse query(*this, KGetPlaceIdQuery);
    query->Bind(":fileid", fileId);
    if (!query->Step()) {
        return std::nullopt;
    }
    std::int32_t place = 0;
    query->GetColumn(0, place);
    return place;
}

// Binds the old place, the ancestor and the new place into one update; MoveFileRow calls it after
// reparenting, with the moved row as the ancestor.
void TFileDatabase::MovePlaceIdBelow(std::int32_t placeId, std::int32_t ancestorId,
                                     std::int32_t newPlaceId) {
    TNamedStatementUse update(*this, KUpdateFilesWithPlaceIdAndAncestorToPlaceIdStmt);
    update->Bind(":toplaceid", newPlaceId)
        ->Bind(":placeid", placeId)
        ->Bind(":ancestorid", ancestorId);
    update->Execute();
}

void TFileDatabase::MovePlaceId(std::int32_t placeId, std::int32_t newPlaceId) {
    TNamedStatementUse update(*this, KUpdateFilesWithPlaceIdToPlaceIdStmt);
    update->Bind(":toplaceid", newPlaceId)->Bind(":placeid", placeId);
    update->Execute();
}

void TFileDatabase::IncrementFeValuesUpdateCount() {
    TNamedStatementUse update(*this, KIncrementFeValuesUpdateCount);
    update->Execute();
}

std::int32_t TFileDatabase::ResolveRelocationTarget(std::int32_t fileId,
                                                    const TResourceIdentity& target,
                                                    std::int32_t& currentParentId, TString& newName,
                                                    std::int32_t& newParentId) {
    // Looked up before EnsureFolderChain below can add folders, so a row that exists only because
    // of this call is never treated as one to replace.
    const std::int32_t existing = FindFileId(target);
    bool isRoot = false;
    currentParentId = GetParentId(fileId, isRoot);
    // A root row gets no parent: it is named by the target's root, its parent becomes 0 and no
    // folder is created.
    if (isRoot) {
        newName = target.mRoot;
        newParentId = 0;
    } else {
        newName = NewNameOf(target);
        // EnsureFolderChain may insert rows, which makes this the first write of a move or copy;
        // callers run their refusal check before calling here.
        newParentId = EnsureFolderChain(ParentChainOf(target), std::nullopt).first;
    }
    return existing;
}

namespace {

// True when `ancestorId` is `fileId` or lies above it; follows parent_id, which stays sound
// even where the ancestor pairs would not.
bool IsSameOrAbove(TFileDatabase& database, std::int32_t ancestorId, std::int32_t fileId) {
    // The visited list ends the walk if parent ids form a cycle. With parents 7→4→1→0,
    // IsSameOrAbove(4, 7) visits 7 and 4 and returns true, while IsSameOrAbove(9, 7) visits 7, 4
    // and 1, reaches 0 and returns false.
    std::vector<std::int32_t> visited;
    for (std::int32_t id = fileId; id >= 1;) {
        if (id == ancestorId) {
            return true;
        }
        if (std::find(visited.begin(), visited.end(), id) != visited.end()) {
            return false;
        }
        visited.push_back(id);
        bool isRoot = false;
        id = database.GetParentId(id, isRoot);
    }
    return false;
}

} // namespace

// A target that would put the row inside its own subtree, or replace an ancestor of it (whose
// delete takes the row along). Checked before anything is created, so that a refusal changes
// nothing also inside a caller's transaction.
static bool IsRelocationIntoItself(TFileDatabase& database, std::int32_t fileId,
                                   const TResourceIdentity& target, std::int32_t existing) {
    // An existing row other than the file itself that sits above it would be deleted as the
    // replaced row, and the file with it. An existing row equal to the file passes here; CopyFile
    // refuses that case itself.
    if (existing >= 1 && existing != fileId && IsSameOrAbove(database, existing, fileId)) {
        return true;
    }
    bool isRoot = false;
    database.GetParentId(fileId, isRoot);
    // A root row is given parent 0 without building a chain, so no chain can lead into its
    // subtree.
    if (isRoot) {
        return false;
    }
    // Walk the existing part of the new parent's chain; missing folders would be made below the
    // last one found.
    const TResourceIdentity chain = ParentChainOf(target);
    std::int32_t id = 0;
    // When the chain's root is not in the database, every folder of the chain would be new, and
    // none of them can lie inside the row.
    if (!database.FindRootFileId(chain, id) || id < 1) {
        return false;
    }
    if (IsSameOrAbove(database, fileId, id)) {
        return true;
    }
    // Testing for equality is enough: the walk goes down from the root one child at a time, so a
    // folder beneath the row can only be reached through the row itself.
    for (const TString& folder : chain.mFolders) {
        id = database.FindChildFileId(id, folder);
        if (id < 1) {
            return false;
        }
        if (id == fileId) {
            return true;
        }
    }
    return false;
}

std::int32_t TFileDatabase::MoveFile(std::int32_t fileId, const kfs::path& path) {
    // The file type is taken from the normalized path, the same path the identity is built from.
    const kfs::path normalized = kfs::normalize(path);
    return MoveFileRow(fileId,
                       TResourceIdentity::FromPath(normalized, SFileTypeOfPath(normalized)));
}

std::int32_t TFileDatabase::MoveFileRow(std::int32_t fileId, const TResourceIdentity& target) {
    // Only disk targets are handled; any other kind returns 0 without opening a transaction.
    if (target.mKind != TResourceIdentity::kDisk) {
        return 0;
    }
    Transaction guard;
    BeginTransaction(guard, true);
    const std::int32_t existingBefore = FindFileId(target);
    if (IsRelocationIntoItself(*this, fileId, target, existingBefore)) {
        // Nothing was written; an uncommitted level would undo a caller's transaction.
        CommitTransactionOrThrow(guard);
        return 0;
    }
    std::int32_t parentId = 0;
    std::int32_t newParentId = 0;
    TString newName;
    const std::int32_t existing =
        ResolveRelocationTarget(fileId, target, parentId, newName, newParentId);
    // The row's own location is no row to replace.
    if (existing > 0 && existing != fileId) {
        DeleteFileTreeRows(existing);
    }
    // Only non-folder rows flag their old parent for reimport and, after the move, flag themselves
    // for export.
    const bool isFolder = IsFolder(fileId);
    if (!isFolder && parentId > 0) {
        mImportExport.SetPendingReimportFlag(parentId);
    }
    {
        // The rename always runs, so a move within the same parent is a rename only.
        TNamedStatementUse rename(*this, KUpdateFileNameStmt);
        rename->Bind(":newname", newName)->Bind(":fileid", fileId);
        rename->Execute();
    }
    // With an unchanged parent, the parent id, ancestor relations and place ids are left as they
    // are.
    if (newParentId != parentId) {
        // Read before the parent update, so that the old place is known when the rows are moved
        // below; the second GetPlaceId call at the end runs after the new link is in place.
        const std::int32_t oldPlace = GetPlaceId(fileId);
        {
            TNamedStatementUse update(*this, KUpdateFileParentIdStmt);
            update->Bind(":newparentid", newParentId)->Bind(":fileid", fileId);
            update->Execute();
        }
        {
            // The row's own ancestor link is dropped and a new one is made to the new parent; a
            // move to the root (parent 0) gets no link, as with a copied root row.
            TNamedStatementUse unlink(*this, KDeleteAncestorBottomRelationStmt);
            unlink->Bind(":fileid", fileId);
            unlink->Execute();
        }
        if (newParentId > 0) {
            TNamedStatementUse link(*this, KInsertAncestorRelationStmt);
            link->Bind(":fileid", fileId)->Bind(":parentid", newParentId);
            link->Execute();
        }
        MovePlaceIdBelow(oldPlace, fileId, GetPlaceId(fileId));
    }
    if (!isFolder && fileId > 0) {
        mImportExport.SetPendingExportFlagForColoredFile(fileId);
    }
    // Runs on every successful move, whether or not the parent changed, using the new name.
    RecomputeSubtype(fileId, fileId, newName);
    CommitTransactionOrThrow(guard);
    return fileId;
}

std::int32_t TFileDatabase::CopyFileToPath(std::int32_t fileId, const kfs::path& path,
                                           bool recursive) {
    return CopyFile(fileId, TResourceIdentity::FromPath(path, SFileTypeOfPath(path)), recursive);
}

std::int32_t TFileDatabase::CopyFile(std::int32_t fileId, const TResourceIdentity& target,
                                     bool recursive) {
    if (target.mKind != TResourceIdentity::kDisk) {
        return 0;
    }
    Transaction guard;
    BeginTransaction(guard, true);
    const std::int32_t existingBefore = FindFileId(target);
    // A target equal to the source would be deleted by the replacement step below before the copy
    // is made, so it is refused here.
    if (existingBefore == fileId || IsRelocationIntoItself(*this, fileId, target, existingBefore)) {
        // Nothing was written; an uncommitted level would undo a caller's transaction.
        CommitTransactionOrThrow(guard);
        return 0;
    }
    std::int32_t parentId = 0;
    std::int32_t newParentId = 0;
    TString newName;
    const std::int32_t existing =
        ResolveRelocationTarget(fileId, target, parentId, newName, newParentId);
    // Unlike a move, every existing target row is replaced; the source itself was excluded above.
    if (existing > 0) {
        DeleteFileTreeRows(existing);
    }
    // The copy keeps the source's name until the rename. A result of 0 means the source row was
    // missing; the rename is then skipped and 0 is returned.
    const std::int32_t copy = CopyFileRow(fileId, newParentId, recursive);
    if (copy > 0) {
        TNamedStatementUse rename(*this, KUpdateFileNameStmt);
        rename->Bind(":newname", newName)->Bind(":fileid", copy);
        rename->Execute();
    }
    CommitTransactionOrThrow(guard);
    return copy;
}

std::int32_t TFileDatabase::CopyFileRow(std::int32_t fileId, std::int32_t newParentId,
                                        bool recursive) {
    {
        // Copies one row under newParentId, along with its feature values, metadata references,
        // ancestor link and devices. When recursive, each child of the source is then copied under
        // the copy. Returns the new id, or 0 when there is no source row.
        TNamedStatementUse insert(*this, KCopyFileIntoQuery);
        insert->Bind(":newparentid", newParentId)->Bind(":fileid", fileId);
        insert->Execute();
    }
    // Without a source row nothing was inserted, and the last insert id names some other row.
    if (GetDatabase()->GetChanges() < 1) {
        return 0;
    }
    const auto copy = static_cast<std::int32_t>(GetDatabase()->GetLastInsertRowId());
    {
        TNamedStatementUse values(*this, KCopyFeValuesStmt);
        values->Bind(":newfileid", copy)->Bind(":fileid", fileId);
        values->Execute();
    }
    // Changes here count only the feature-value copy just run, so the counter moves only when some
    // values were copied.
    if (GetDatabase()->GetChanges() > 0) {
        IncrementFeValuesUpdateCount();
    }
    {
        TNamedStatementUse flag(*this, KUpdateHasFeaturesFlagForFileStmt);
        flag->Bind(":fileid", copy);
        flag->Execute();
    }
    {
        TNamedStatementUse metadata(*this, KCopyMetadataRefIntoQuery);
        metadata->Bind(":newfileid", copy)->Bind(":fileid", fileId);
        metadata->Execute();
    }
    // As for an inserted row: a root copy has no ancestors.
    if (newParentId > 0) {
        TNamedStatementUse link(*this, KInsertAncestorRelationStmt);
        link->Bind(":fileid", copy)->Bind(":parentid", newParentId);
        link->Execute();
    }
    RefreshFileDevices(copy);
    if (recursive) {
        // The child list of the source is complete before any child is copied, and the refusal
        // check keeps the target parent out of the source's subtree, so no copy shows up among the
        // children being listed.
        std::vector<std::int32_t> children;
        CountChildren(fileId, &children);
        for (const std::int32_t child : children) {
            CopyFileRow(child, copy, recursive);
        }
    }
    return copy;
}

void TFileDatabase::DeleteFileTreeRows(std::int32_t fileId) {
    {
        TNamedStatementUse search(*this, KDeleteSearchAggregationTreeStmt);
        search->Bind(":ancestorid", fileId);
        search->Execute();
    }
    {
        TNamedStatementUse metadata(*this, KDeleteMetadataRefTreeStmt);
        metadata->Bind(":fileid", fileId);
        metadata->Execute();
    }
    {
        TNamedStatementUse values(*this, KDeleteFeValuesTreeStmt);
        values->Bind(":fileid", fileId);
        values->Execute();
    }
    // Changes count only the feature-value delete, the last statement run, so the counter moves
    // only when values were removed.
    if (GetDatabase()->GetChanges() > 0) {
        IncrementFeValuesUpdateCount();
    }
    for (const char* sql :
         {KDeleteMetadataReferencesForFileId, KDeleteDescendantTreeStmt,
          KDeleteAncestorRelationsForNodeStmt, KDeleteAllFileDevicesForFileStmt}) {
        TNamedStatementUse remove(*this, sql);
        remove->Bind(":fileid", fileId);
        remove->Execute();
    }
}

void TFileDatabase::DeleteFileTreeInTransaction(std::int32_t fileId) {
    Transaction guard;
    BeginTransaction(guard, true);
    DeleteFileTreeRows(fileId);
    CommitTransactionOrThrow(guard);
}

void TFileDatabase::DeleteFileTree(std::int32_t fileId) {
    // Read before the transaction and the delete, while the row still exists. A folder skips the
    // parent lookup, so it has parentId 0 and isRoot false and flags nothing.
    const bool isFolder = IsFolder(fileId);
    bool isRoot = false;
    const std::int32_t parentId = isFolder ? 0 : GetParentId(fileId, isRoot);
    Transaction guard;
    BeginTransaction(guard, true);
    DeleteFileTreeRows(fileId);
    if (!isFolder && parentId > 0 && !isRoot) {
        mImportExport.SetPendingReimportFlag(parentId);
    }
    CommitTransactionOrThrow(guard);
}

// Runs only the metadata and tree-relation deletes. Search aggregation, feature values and devices
// are left in place, and the feature-value counter does not change.
void TFileDatabase::PurgeFileTree(std::int32_t fileId) {
    Transaction guard;
    BeginTransaction(guard, true);
    for (const char* sql : {KDeleteMetadataRefTreeStmt, KDeleteMetadataReferencesForFileId,
                            KDeleteDescendantTreeStmt, KDeleteAncestorRelationsForNodeStmt}) {
        TNamedStatementUse remove(*this, sql);
        remove->Bind(":fileid", fileId);
        remove->Execute();
    }
    CommitTransactionOrThrow(guard);
}

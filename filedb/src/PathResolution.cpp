/*
 * Translates between file ids and their place in a tree of file rows, where each row names one
 * element and points to its parent, and a row whose parent is below 1 is a root. A lookup walks
 * downward: FindRootFileId matches the root name, then FindChildFileId runs once per folder and
 * once more for the leaf, with 0 for any miss. The reverse direction uses ReadIdentityRow to turn
 * a row into a TResourceIdentity, and CompleteIdentityFromParents then climbs the parent links to
 * fill in root and folders. The strategy classes reuse the downward walk for the folder and then
 * look up the leaf with their own query and extra bindings.
 */
#include <filedb/ResourceIdentityStrategies.h>
#include <filedb/TFileDatabase.h>

#include "NamedStatementUse.h"

#include <filedb/FileDatabaseVocabulary.h>
#include <filedb/FileRowStatements.h>
#include <filedb/RescanStatements.h>

#include <kestrun/database/Transaction.h>
#include <kestrun/filesystem/Path.h>

#include <quarnix/FileTypes.h>

#include <algorithm>
#include <vector>

using kestrun::database::Transaction;
namespace kfs = kestrun::filesystem;

namespace {

// Folder types are those from 71 to 76 inclusive; ReadIdentityRow uses this test to decide between
// folder and leaf.
bool IsFolderFileType(AFileTypes::TFileType fileType) {
    return fileType >= 71 && fileType <= 76;
}

} // namespace

// Returns false and leaves `id` untouched when no root carries the identity's root name; otherwise
// column 0 becomes `id`.
bool TFileDatabase::FindRootFileId(const TResourceIdentity& identity, std::int32_t& id) {
    TNamedStatementUse query(*this, KFindRootQuery);
    query->Bind(":name", identity.mRoot);
    if (!query->Step()) {
        return false;
    }
    query->GetColumn(0, id);
    return true;
}

// Returns 0 when the parent has no child of that name.
std::int32_t TFileDatabase::FindChildFileId(std::int32_t parentId, const TString& name) {
    TNamedStatementUse query(*this, KFindChildFileQuery);
    query->Bind(":parentid", parentId)->Bind(":name", name);
    return query.FirstInt(0);
}

// Example: root R with folders [A, B]: R gives 1, A under 1 gives 5, B under 5 gives 9, and 9 is
// returned. Any miss, or any id below 1 along the way, returns 0. For a folder identity the last
// folder is the folder itself, so the result is already its id.
std::int32_t TFileDatabase::FindParentFileId(const TResourceIdentity& identity) {
    std::int32_t id = 0;
    if (!FindRootFileId(identity, id) || id < 1) {
        return 0;
    }
    for (const TString& folder : identity.mFolders) {
        id = FindChildFileId(id, folder);
        if (id < 1) {
            return 0;
        }
    }
    return id;
}

// A folder identity stops after the folder walk, while a file takes one more child lookup for its
// leaf under that folder.
std::int32_t TFileDatabase::FindFileId(const TResourceIdentity& identity) {
    const std::int32_t parentId = FindParentFileId(identity);
    if (parentId < 1 || identity.mIsFolder) {
        return parentId;
    }
    return FindChildFileId(parentId, identity.mLeaf);
}

// When the root name is not found, creates a root row under parent 0 and returns InsertFile's id.
std::int32_t TFileDatabase::FindOrCreateRootFileId(const TResourceIdentity& identity) {
    std::int32_t id = 0;
    if (FindRootFileId(identity, id)) {
        return id;
    }
    return InsertFile(0, 0, identity.mRoot, 0, 0, TFileTypeId{71}, TFlagsArgument{3, true},
                      std::nullopt);
}

std::int32_t TFileDatabase::FileIdFromPath(const kfs::path& path) {
    // The same walk as the file-name strategy: one indexed lookup per element.
    return FindFileId(TResourceIdentity::FromPath(path, 0));
}

// Returns an empty location for ids below 1, for an unknown id, and for a row whose parents do not
// lead to a root.
TFileLocation TFileDatabase::PathFromFileId(std::int32_t fileId, bool checkExistence) {
    if (fileId < 1) {
        return {};
    }
    TResourceIdentity identity;
    {
        // Scoped so the statement is released before the location is built.
        TNamedStatementUse query(*this, KGetFileQuery);
        query->Bind(":fileid", fileId);
        if (!query->Step() || !ReadIdentityRow(query.Statement(), identity)) {
            return {};
        }
    }
    return TResourceIdentity::ToFileLocation(identity, checkExistence);
}

bool TFileDatabase::IsFileBelowLibraryRoots(std::int32_t fileId) {
    TNamedStatementUse query(*this, KSqlFileBelowLibraryRoots);
    query->Bind(":fileid", fileId);
    return query.FirstInt(0) > 0;
}

// The lookup and the insert share one transaction, so the existing id handed on (0 when there is
// no such child) reflects the same state the insert sees.
std::int32_t TFileDatabase::AddOrUpdateChildFile(std::int32_t parentId, const TString& name,
                                                 std::int64_t modificationDate, std::int64_t size,
                                                 TFileTypeId fileType, TFlagsArgument flags,
                                                 const TScanMetadata& metadata) {
    Transaction guard;
    BeginTransaction(guard, true);
    const std::int32_t existing = FindChildFileId(parentId, name);
    const std::int32_t id =
        InsertFile(existing, parentId, name, modificationDate, size, fileType, flags, metadata);
    CommitTransactionOrThrow(guard);
    return id;
}

// Expects the columns id, parent id, type code, modification date, size and name, in that order. A
// root folder succeeds at once; otherwise the name goes into mFolders for a folder or into mLeaf
// for a file, and the parents must lead to a root, so a non-folder row with no parent fails.
bool TFileDatabase::ReadIdentityRow(TPtr<TDbStatement>& row, TResourceIdentity& identity,
                                    std::int32_t* fileId) {
    std::int32_t id = 0;
    std::int32_t parentId = 0;
    std::int32_t fileType = 0;
    std::int64_t modificationDate = 0;
    std::int64_t size = 0;
    TString name;
    row->GetColumn(0, id);
    row->GetColumn(1, parentId);
    row->GetColumn(2, fileType);
    row->GetColumn(3, modificationDate);
    row->GetColumn(4, size);
    row->GetColumn(5, name);
    if (fileId != nullptr) {
        *fileId = id;
    }
    identity = TResourceIdentity();
    identity.mKind = TResourceIdentity::kDisk;
    identity.mCode = fileType;
    identity.mModificationTime = modificationDate;
    identity.mSize = size;
    identity.mIsFolder = IsFolderFileType(AFileTypes::FileTypeFromFourCC(fileType));
    if (identity.mIsFolder) {
        if (parentId < 1) {
            identity.mRoot = std::move(name);
            return true;
        }
        identity.mFolders.push_back(std::move(name));
    } else {
        identity.mLeaf = std::move(name);
    }
    return CompleteIdentityFromParents(parentId, identity) > 0;
}

// Returns the root's id on success, and 0 for a start below 1, a missing row or a circle of
// parents. Example: starting at B with the chain B to A to R, the names are collected as [B, A]; R
// has parent 0 and becomes mRoot, and [A, B] is inserted before the folders already present.
std::int32_t TFileDatabase::CompleteIdentityFromParents(std::int32_t fileId,
                                                        TResourceIdentity& identity) {
    // Collected innermost first and put in front once; a damaged file may hold a circle of
    // parents, which ends the walk like a missing row.
    std::vector<TString> names;
    std::vector<std::int32_t> visited;
    std::int32_t id = fileId;
    TNamedStatementUse query(*this, KGetParentIdQuery);
    while (id >= 1) {
        if (std::find(visited.begin(), visited.end(), id) != visited.end()) {
            return 0;
        }
        visited.push_back(id);
        query->Bind(":fileid", id);
        if (!query->Step()) {
            return 0;
        }
        std::int32_t parentId = 0;
        TString name;
        query->GetColumn(0, parentId);
        query->GetColumn(1, name);
        // Reset so that the same statement can be bound again on the next step of the walk.
        query->Reset();
        if (parentId < 1) {
            identity.mRoot = std::move(name);
            identity.mFolders.insert(identity.mFolders.begin(),
                                     std::make_move_iterator(names.rbegin()),
                                     std::make_move_iterator(names.rend()));
            return id;
        }
        names.push_back(std::move(name));
        id = parentId;
    }
    return 0;
}

// A missing row gives 0 with isRoot false, and a root row gives 0 with isRoot true, which is how
// the two cases are told apart.
std::int32_t TFileDatabase::GetParentId(std::int32_t fileId, bool& isRoot) {
    isRoot = false;
    TNamedStatementUse query(*this, KGetParentIdQuery);
    query->Bind(":fileid", fileId);
    if (!query->Step()) {
        return 0;
    }
    std::int32_t parentId = 0;
    query->GetColumn(0, parentId);
    query->Reset();
    isRoot = parentId == 0;
    return parentId;
}

std::int32_t
TFileDatabase::TFileNameResourceIdentityStrategy::Find(const TResourceIdentity& identity) {
    return mDatabase->FindFileId(identity);
}

std::int32_t
TFileDatabase::TPluginResourceIdentityStrategy::Find(const TResourceIdentity& identity) {
    const std::int32_t parentId = mDatabase->FindParentFileId(identity);
    if (parentId < 1) {
        return 0;
    }
    // Uses the same folder walk as the file-name strategy, but the leaf must also match this
    // strategy's device id.
    TNamedStatementUse query(*mDatabase, KFindPluginInFolderQuery);
    query->Bind(":parentid", parentId)->Bind(":name", identity.mLeaf)->Bind(":deviceid", mDeviceId);
    return query.FirstInt(0);
}

std::int32_t TFileDatabase::TPackResourceIdentityStrategy::Find(const TResourceIdentity& identity) {
    const std::int32_t parentId = mDatabase->FindParentFileId(identity);
    if (parentId < 1) {
        return 0;
    }
    // The leaf must also carry this strategy's file type.
    TNamedStatementUse query(*mDatabase, KFindPackInFolderQuery);
    query->Bind(":parent_id", parentId)
        ->Bind(":name", identity.mLeaf)
        ->Bind(":filetype", mFileType);
    return query.FirstInt(0);
}

std::int32_t
TFileDatabase::TKeywordResourceIdentityStrategy::Find(const TResourceIdentity& identity) {
    const std::int32_t parentId = mDatabase->FindParentFileId(identity);
    if (parentId < 1) {
        return 0;
    }
    // Matches by folder and leaf name only, and gives 0 when the query yields no row.
    TNamedStatementUse query(*mDatabase, KFindKeywordInFolderQuery);
    query->Bind(":parentid", parentId)->Bind(":name", identity.mLeaf);
    return query.FirstInt(0);
}

/*
 * Edits and removes keywords, which are stored as rows of the file tree. A rename moves file
 * mappings or keyword rows to the new path, then deletes the old keyword through DeleteKeyword.
 * DeleteKeyword removes mappings and removes the subtree only when no system keyword uses it. Each
 * method opens its own transaction level, and the levels nest when one method calls another.
 */
#include <filedb/TFileDatabase.h>

#include "NamedStatementUse.h"

#include <filedb/MetadataStatements.h>
#include <filedb/RowReaders.h>

#include <kestrun/database/Transaction.h>
#include <kestrun/velm_library/KeywordPath.h>
#include <kestrun/velm_library/MetadataKeys.h>

#include <algorithm>
#include <utility>

using kestrun::database::Transaction;
using kestrun::velm_library::makeMetadataKeyId;

void TFileDatabase::SetFileKeywords(std::int32_t fileId, const std::vector<TString>& add,
                                    const std::vector<TString>& remove) {
    if (fileId <= 0) {
        return;
    }
    // Converting to sets drops duplicate paths from both lists.
    mMetadata.SetKeywordMetadata(fileId, std::set<TString>(add.begin(), add.end()),
                                 std::set<TString>(remove.begin(), remove.end()), true, false);
}

TFileDatabase::TKeywordAssignments TFileDatabase::DeleteKeyword(std::int32_t keywordId) {
    Transaction guard;
    BeginTransaction(guard, true);
    // Captured before the mappings are removed below, so the caller gets each file's former
    // keywords.
    TKeywordAssignments result = mMetadata.GetUserKeywordsByFileId(keywordId);
    const std::vector<std::int32_t> keys = mMetadata.GetMetadataKeysForKeywordTree(keywordId);
    // Runs while the file mappings still exist.
    mMetadata.SetPendingExportFlagByKeyword(keywordId);
    mMetadata.RemoveUserKeywordFileMappings(keywordId);
    mMetadata.RemoveUserKeywordMetadataMappings(keywordId);
    const auto userKey = static_cast<std::int32_t>(makeMetadataKeyId("UKey"));
    // The subtree goes only when no metadata key uses it, or when the only key is the user-keyword
    // key.
    if (keys.empty() || (keys.size() == 1 && keys.front() == userKey)) {
        // Only user keywords used the subtree: its rows go. A system keyword keeps them.
        DeleteFileTreeInTransaction(keywordId);
    }
    CommitTransactionOrThrow(guard);
    return result;
}

TFileDatabase::TKeywordRenameResult TFileDatabase::RenameKeyword(std::int32_t keywordId,
                                                                 const TString& currentPath,
                                                                 const TString& newName) {
    TKeywordRenameResult result;
    Transaction guard;
    BeginTransaction(guard, true);
    const std::vector<FileDataRecord> siblings = GetSiblings(keywordId);
    // A sibling already carrying the new name refuses the rename, and the result stays empty.
    if (std::any_of(siblings.begin(), siblings.end(), [&newName](const FileDataRecord& sibling) {
            return sibling.mName == newName;
        })) {
        // Nothing was written; the commit keeps an enclosing transaction usable.
        CommitTransactionOrThrow(guard);
        return result;
    }
    const TString newPath = NKeywordPath::WithTopLevel(currentPath, newName);
    // An empty name, or one holding the separator, has no new path: every path would be
    // replaced by the empty text and the old user keywords would be deleted with nothing in their
    // place.
    if (!NKeywordPath::IsValid(newPath)) {
        CommitTransactionOrThrow(guard);
        return result;
    }
    const TKeywordAssignments users = mMetadata.GetUserKeywordsByFileId(keywordId);
    if (users.empty()) {
        // When no file uses the keyword, only the keyword rows are recreated under the new path,
        // and the result stays empty.
        for (const TString& path : mMetadata.GetKeywordPaths(keywordId)) {
            AddOrUpdateKeyword(NKeywordPath::ReplacePrefix(path, currentPath, newPath));
        }
    } else {
        for (const auto& [fileId, oldPaths] : users) {
            std::vector<TString> newPaths;
            newPaths.reserve(oldPaths.size());
            for (const TString& old : oldPaths) {
                newPaths.push_back(NKeywordPath::ReplacePrefix(old, currentPath, newPath));
            }
            // Only the new paths are added here; the old mappings go when DeleteKeyword removes
            // the old keyword below.
            SetFileKeywords(fileId, newPaths, {});
            result.emplace(fileId, std::make_pair(oldPaths, std::move(newPaths)));
        }
    }
    DeleteKeyword(keywordId);
    CommitTransactionOrThrow(guard);
    return result;
}

std::vector<FileDataRecord> TFileDatabase::GetSiblings(std::int32_t fileId) {
    TNamedStatementUse query(*this, KSiblingsQuery);
    query->Bind(":fileid", fileId);
    return SQueryToFileDataVector(query.Statement());
}

// Clears every user keyword row, then inserts one for each path, creating missing keywords.
// Returns true when at least one keyword had to be created.
bool TFileDatabase::StoreUserKeywords(const std::vector<TString>& keywordPaths) {
    bool created = false;
    Transaction guard;
    BeginTransaction(guard, true);
    {
        TNamedStatementUse drop(*this, KDropAllUserKeywordsStmt);
        drop->Execute();
    }
    for (const TString& path : keywordPaths) {
        std::int32_t id = FindKeywordFileId(path);
        if (id < 1) {
            id = AddOrUpdateKeyword(path);
            created = true;
        }
        TNamedStatementUse insert(*this, KInsertUserKeywordsStmt);
        insert->Bind(":fileid", id);
        insert->Execute();
    }
    CommitTransactionOrThrow(guard);
    return created;
}

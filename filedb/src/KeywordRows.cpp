/*
 * Keeps a file's keyword mappings in line with the keyword paths in its metadata, creating keyword
 * rows through the keyword resource strategy as needed. Each call opens its own transaction level,
 * so calls nest inside a caller's transaction.
 */
#include <filedb/ResourceIdentityStrategies.h>
#include <filedb/TFileDatabase.h>

#include "NamedStatementUse.h"

#include <filedb/MetadataStatements.h>

#include <kestrun/database/Transaction.h>

#include <set>
#include <string>

using kestrun::database::Transaction;
using kestrun::velm_library::makeMetadataKeyId;
using kestrun::velm_library::Metadata;

void TFileDatabase::SyncKeywordsFromMetadata(std::int32_t fileId, const Metadata& metadata) {
    Transaction guard;
    BeginTransaction(guard, true);
    // Starts from every keyword currently mapped to the file and removes each one the metadata
    // still names. If the file maps {5, 9} and the metadata paths resolve to 9 and a new 12, then
    // 12 is assigned, 9 is kept and the mapping to 5 is deleted.
    std::set<std::int32_t> stale;
    {
        TNamedStatementUse query(*this, KKeywordIdsForFileQuery);
        query->Bind(":fileid", fileId);
        while (query->Step()) {
            std::int32_t id = 0;
            query->GetColumn(0, id);
            stale.insert(id);
        }
    }
    for (const auto key :
         {makeMetadataKeyId("Keyw"), makeMetadataKeyId("UKey"), makeMetadataKeyId("AKey")}) {
        for (const std::string& path : metadata.values<std::string>(key)) {
            // An empty path yields 0 and erasing 0 removes nothing, so it leaves the stale set
            // unchanged.
            stale.erase(AssignKeyword(fileId, TString::FromUtf8(path)));
        }
    }
    for (const std::int32_t keywordId : stale) {
        TNamedStatementUse remove(*this, KDeleteKeywordMappingStmt);
        remove->Bind(":fileid", fileId)->Bind(":keywid", keywordId);
        remove->Execute();
    }
    CommitTransactionOrThrow(guard);
}

std::int32_t TFileDatabase::AssignKeyword(std::int32_t fileId, const TString& keywordPath) {
    // Returns before opening a transaction, so a rejected call writes nothing.
    if (fileId <= 0 || keywordPath.View().empty()) {
        return 0;
    }
    Transaction guard;
    BeginTransaction(guard, true);
    const std::int32_t keywordId = AddOrUpdateKeyword(keywordPath);
    // A keyword id of 0 or less means no keyword row was made, and no mapping is written.
    if (keywordId > 0) {
        TNamedStatementUse assign(*this, KAssignKeywordToFileStmt);
        assign->Bind(":fileid", fileId)->Bind(":keywid", keywordId);
        assign->Execute();
    }
    CommitTransactionOrThrow(guard);
    return keywordId;
}

std::int32_t TFileDatabase::AddOrUpdateKeyword(const TString& keywordPath) {
    TKeywordResourceIdentityStrategy strategy(*this);
    return AddOrUpdateResource(TResourceIdentity::ForKeyword(keywordPath), std::nullopt, strategy);
}

std::int32_t TFileDatabase::FindKeywordFileId(const TString& keywordPath) {
    const TResourceIdentity identity = TResourceIdentity::ForKeyword(keywordPath);
    // Only looks rows up and never creates one; a missing parent gives 0.
    const std::int32_t parentId = FindParentFileId(identity);
    if (parentId < 1) {
        return 0;
    }
    return FindChildFileId(parentId, identity.mLeaf);
}

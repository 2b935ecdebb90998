/*
 * Stores and reads a file's metadata and its search aggregation rows through registered named
 * statements. A write replaces the whole stored set. WriteMetadata clears the file's reference
 * rows and then writes each key's values: integers go straight into the value-id column, and
 * strings go through a shared value row that FindOrInsertMetadataValue finds or inserts.
 * GetMetadataValuesForFile reads the rows back and uses the key's type in metadataKeyTable to
 * choose between the integer and the text column. ApplyMetadataChanges reads the current set and
 * applies the changes, and it writes only when the result differs, renewing the search row and the
 * devices in the same transaction.
 */
#include <filedb/TFileDatabase.h>

#include "NamedStatementUse.h"
#include "TypeShortName.h"

#include <filedb/FileRowStatements.h>
#include <filedb/MetadataStatements.h>
#include <filedb/SearchAggregationText.h>

#include <kestrun/database/Transaction.h>
#include <kestrun/estd/variant.h>
#include <kestrun/logging/LogFunction.h>

#include <string>

using kestrun::database::Transaction;
using kestrun::velm_library::Metadata;
using kestrun::velm_library::MetadataChanges;
using kestrun::velm_library::MetadataKey;
using kestrun::velm_library::MetadataKeyId;
using kestrun::velm_library::metadataKeyTable;
using kestrun::velm_library::MetadataValues;
using kestrun::velm_library::MetadataValueType;

// Replaces the file's stored metadata with `metadata` inside one write transaction; the keyword
// sync runs before the old reference rows are deleted.
void TFileDatabase::WriteMetadata(std::int32_t fileId, const Metadata& metadata) {
    Transaction guard;
    BeginTransaction(guard, true);
    SyncKeywordsFromMetadata(fileId, metadata);
    {
        TNamedStatementUse remove(*this, KDeleteMetadataRefStmt);
        remove->Bind(":fileid", fileId);
        remove->Execute();
    }
    // A key the table does not know is logged and skipped, and because the delete above has
    // already run, its values are gone after the rewrite.
    for (const auto& [key, values] : metadata.mValues) {
        const MetadataKey& row = metadataKeyTable().keyForId(key);
        if (!row) {
            kestrun::logging::LogLine line =
                kestrun::logging::log_default(kestrun::logging::LogLevel::info);
            line << "Database: Unknown metadata key: " << static_cast<unsigned int>(key);
            continue;
        }
        WriteMetadataValuesForKey(fileId, row, values);
    }
    CommitTransactionOrThrow(guard);
}

// Writes nothing when `values` holds neither alternative. Each value becomes one reference row for
// (file, key, value id); for example, integers {3, 7} under one key give two rows, with value ids
// 3 and 7.
void TFileDatabase::WriteMetadataValuesForKey(std::int32_t fileId, const MetadataKey& key,
                                              const MetadataValues& values) {
    // String values first find their shared row, so the insert statement is bound per value.
    if (const auto* integers = kestrun::estd::get_if<std::set<std::int64_t>>(&values)) {
        // For integers the statement is taken once, file and key are bound once, and only the
        // value id is rebound before each Execute.
        TNamedStatementUse insert(*this, KInsertMetadataRefValueStmt);
        insert->Bind(":fileid", fileId)->Bind(":key", static_cast<std::int64_t>(key.mId));
        for (const std::int64_t value : *integers) {
            insert->Bind(":valueid", value);
            insert->Execute();
        }
    } else if (const auto* texts = kestrun::estd::get_if<std::set<std::string>>(&values)) {
        for (const std::string& text : *texts) {
            const std::int32_t valueId = FindOrInsertMetadataValue(text);
            TNamedStatementUse insert(*this, KInsertMetadataRefValueStmt);
            insert->Bind(":fileid", fileId)
                ->Bind(":key", static_cast<std::int64_t>(key.mId))
                ->Bind(":valueid", static_cast<std::int64_t>(valueId));
            insert->Execute();
        }
    }
}

// Returns the id of the shared value row that holds `value`, and inserts that row only when the
// lookup finds none, so equal strings across files share one id.
std::int32_t TFileDatabase::FindOrInsertMetadataValue(const std::string& value) {
    {
        TNamedStatementUse find(*this, KFindMetadataValueQuery);
        find->Bind(":value", value);
        if (find->Step()) {
            std::int32_t id = 0;
            find->GetColumn(0, id);
            find->Reset();
            return id;
        }
    }
    TNamedStatementUse insert(*this, KInsertMetadataValueStmt);
    insert->Bind(":value", value);
    insert->Execute();
    // Read right after the insert, before any other insert can change the last row id; the row id
    // is narrowed to 32 bits.
    return static_cast<std::int32_t>(GetDatabase()->GetLastInsertRowId());
}

// Returns nullopt when the query yields no row, so callers see a file with no stored metadata and
// an unknown file id the same way.
std::optional<Metadata> TFileDatabase::GetMetadataValuesForFile(std::int32_t fileId,
                                                                bool excludeTransient) {
    // excludeTransient only picks the query variant; both variants yield the integer, the text and
    // the key id in columns 0 to 2.
    TNamedStatementUse query(*this, excludeTransient ? KGetNonTransientMetadataValuesForFileQuery
                                                     : KGetMetadataValuesForFileQuery);
    query->Bind(":fileid", fileId);
    Metadata metadata;
    bool any = false;
    while (query->Step()) {
        any = true;
        // Integer values are 64 bits wide: pack sizes above 4 GiB must come back whole.
        std::int64_t integer = 0;
        std::string text;
        std::int64_t keyColumn = 0;
        query->GetColumn(0, integer);
        query->GetColumn(1, text);
        query->GetColumn(2, keyColumn);
        const auto key = static_cast<MetadataKeyId>(keyColumn);
        // Both columns are read for every row, and the key's type in the table decides which one
        // becomes the value.
        if (metadataKeyTable().keyForId(key).mType == MetadataValueType::Integer) {
            metadata.addValue(key, integer);
        } else {
            metadata.addValue(key, std::move(text));
        }
    }
    if (!any) {
        return std::nullopt;
    }
    return metadata;
}

MetadataChanges TFileDatabase::ApplyMetadataChanges(std::int32_t fileId,
                                                    const MetadataChanges& changes) {
    // A file with no rows starts from empty metadata.
    const Metadata current = GetMetadataValuesForFile(fileId, false).value_or(Metadata());
    const Metadata desired = kestrun::velm_library::applyMetadataChanges(current, changes);
    // The diff between desired and current is both the return value and the test for writing: with
    // no change, no transaction is opened and nothing is written.
    MetadataChanges result = kestrun::velm_library::diffMetadata(desired, current);
    if (result.empty()) {
        return result;
    }
    Transaction guard;
    BeginTransaction(guard, true);
    TString name;
    // The search row is renewed only when the file's name is found; metadata and devices are
    // written either way.
    const bool found = GetFileNameById(fileId, name);
    if (found) {
        UpdateSearchAggregation(fileId, name, STypeShortName(desired.mFileType), desired);
    }
    // WriteMetadata and the search write each begin their own transaction while this one is open.
    WriteMetadata(fileId, desired);
    RefreshFileDevices(fileId);
    CommitTransactionOrThrow(guard);
    return result;
}

// Inserts a fresh search row built from name, type short name and metadata, then points the file's
// row at it and stamps it with KSearchMetadataVersion.
void TFileDatabase::WriteSearchAggregation(std::int32_t fileId, const TString& name,
                                           const char* typeShortName,
                                           const TScanMetadata& metadata) {
    Transaction guard;
    BeginTransaction(guard, true);
    {
        TNamedStatementUse insert(*this, KSqlInsertSearchAggregationStmt);
        insert->Bind(":sys", SSearchSysText(name, typeShortName, metadata))
            ->Bind(":tags", SSearchTagsText(metadata));
        insert->Execute();
    }
    // Taken straight after the insert, so it is the id of the row just written.
    const std::int64_t aggregationId = GetDatabase()->GetLastInsertRowId();
    {
        TNamedStatementUse update(*this, KSqlSetAggrIdOnFileStmt);
        update->Bind(":aggrid", aggregationId)
            ->Bind(":mdversion", KSearchMetadataVersion)
            ->Bind(":fileid", fileId);
        update->Execute();
    }
    CommitTransactionOrThrow(guard);
}

void TFileDatabase::UpdateSearchAggregation(std::int32_t fileId, const TString& name,
                                            const char* typeShortName,
                                            const TScanMetadata& metadata) {
    // A new row either way: the old one stays behind for the clean-up.
    WriteSearchAggregation(fileId, name, typeShortName, metadata);
}

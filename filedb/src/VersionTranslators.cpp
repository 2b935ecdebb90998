/*
 * Upgrades a file database's schema by chaining version translators. A table built on first use
 * holds from-to steps; FindVersionTranslatorChain walks it from the current version to the target,
 * and UpdateDB runs the steps in order. A functor step runs its body and then stores its target
 * version. MigrateFileDatabase joins these and requests a checkpoint on success;
 * MigrateOrRequestRescan falls back to the database's own TranslateVersion when no chain exists or
 * a step fails.
 */
#include <filedb/VersionTranslators.h>

#include <filedb/TFileDatabase.h>

#include <core/TException.h>
#include <core/TStringLogLine.h>
#include <diagnostics/TimeStamps.h>
#include <kestrun/database/IDatabase.h>
#include <kestrun/database/TDbStatement.h>
#include <kestrun/logging/LogFunction.h>

using kestrun::logging::log_default;
using kestrun::logging::log_unconditional_info;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

namespace {

inline constexpr char KSetVersionSql[] = "UPDATE version    SET version = :version";

} // namespace

// Overwrites the version column of every row of the version table; false only without a connection
// or when preparing fails.
bool TDbVersionTranslator::SetVersion(TFileDatabase* db, int version) {
    if (db == nullptr || db->GetDatabase() == nullptr) {
        return false;
    }
    // The connection logs a text it refuses; the chain then stops before the next step.
    TPtr<TDbStatement> statement = db->GetDatabase()->Prepare(KSetVersionSql);
    if (!statement) {
        return false;
    }
    statement->Bind(":version", static_cast<std::int32_t>(version));
    statement->Execute();
    statement->Finalize();
    SReleaseStatement(statement);
    return true;
}

// The body is optional; the result comes from SetVersion alone.
bool TFunctorVersionTranslator::Translate(TFileDatabase* db, int toVersion) {
    if (db == nullptr) {
        return false;
    }
    if (mBody) {
        mBody(db);
    }
    return SetVersion(db, toVersion);
}

// Always refuses, so a chain through this step makes UpdateDB stop and MigrateOrRequestRescan fall
// back to TranslateVersion.
bool TDbVersionTranslatorRecreateDb::Translate(TFileDatabase*, int) {
    return false;
}

const TVersionTranslatorTable& GetVersionTranslators() {
    // Filled by InitVersionTranslators on the first call only; later calls return the same table.
    static const TVersionTranslatorTable table = [] {
        TVersionTranslatorTable built;
        InitVersionTranslators(built);
        return built;
    }();
    return table;
}

void AddVersionTranslator(TVersionTranslatorTable& table,
                          const TInterfacePtr<IVersionTranslator>& translator, int from, int to) {
    table.push_back(TVersionTranslatorEntry{from, to, translator});
}

namespace {

// The first entry with that from wins, so a later duplicate is never reached.
const TVersionTranslatorEntry* FindEntryFrom(const TVersionTranslatorTable& table, int from) {
    for (const TVersionTranslatorEntry& entry : table) {
        if (entry.from == from) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

TVersionTranslatorChain FindVersionTranslatorChain(const TVersionTranslatorTable& table,
                                                   int fromVersion, int toVersion) {
    if (table.empty()) {
        return std::nullopt;
    }
    const TVersionTranslatorEntry* current = FindEntryFrom(table, fromVersion);
    if (current == nullptr) {
        // An unknown version is accepted only below the first entry's from, and the walk then
        // starts there: with steps 3→4 and 4→5, from 1 starts at 3→4, from 7 gives no chain.
        if (fromVersion >= table.front().from) {
            return std::nullopt;
        }
        current = &table.front();
    }
    std::vector<TVersionTranslatorEntry> chain;
    // A step that overshoots the target ends the walk: with 3→4 and 4→6 toward 5, only 3→4 is
    // taken, and the check below rejects it.
    while (current != nullptr && current->to <= toVersion) {
        chain.push_back(*current);
        if (current->to >= toVersion) {
            break;
        }
        // Every entry leads upwards, so the walk ends.
        current = FindEntryFrom(table, current->to);
    }
    // No chain unless some step lands exactly on toVersion.
    if (chain.empty() || chain.back().to != toVersion) {
        return std::nullopt;
    }
    return chain;
}

// Stops at the first step that returns false; steps already run are not undone here.
bool UpdateDB(const std::vector<TVersionTranslatorEntry>& chain, TFileDatabase* db) {
    for (const TVersionTranslatorEntry& entry : chain) {
        const TMilliSecondsStamp start;
        bool translated = false;
        try {
            translated = entry.translator->Translate(db, entry.to);
        } catch (const TException& exception) {
            {
                LogLine line = log_default(LogLevel::error);
                line << "UpdateDB: translator " << entry.to
                     << " failed with exception: " << exception.GetText();
            }
            // Busy, locked, a full disk: the file is sound and must stay as it is.
            if (!db->IsFileFailure(exception)) {
                throw;
            }
            // A file failure becomes false so that the caller can fall back.
            return false;
        }
        if (!translated) {
            return false;
        }
        LogLine line = log_unconditional_info();
        line << "UpdateDB: Running translator " << entry.from << ":" << entry.to << ": "
             << start.Elapsed() << " ms";
    }
    return true;
}

// The checkpoint is requested only after every step succeeded.
bool MigrateFileDatabase(TFileDatabase* db, int fromVersion, int toVersion) {
    const TVersionTranslatorChain chain =
        FindVersionTranslatorChain(GetVersionTranslators(), fromVersion, toVersion);
    if (!chain || !UpdateDB(*chain, db)) {
        return false;
    }
    // The rewritten tables fill the write-ahead log; it is moved into the file once committed.
    db->RequestCheckpointAfterOpen();
    return true;
}

// TranslateVersion runs only when migration fails, and its result then decides.
bool MigrateOrRequestRescan(TFileDatabase* db, int fromVersion, int toVersion) {
    return MigrateFileDatabase(db, fromVersion, toVersion) ||
           db->TranslateVersion(fromVersion, toVersion);
}

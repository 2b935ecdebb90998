// The bodies of the migration steps from version 19 to 1218 and the table that registers them.

#include <filedb/ExportFlagStatements.h>
#include <filedb/FileRowStatements.h>
#include <filedb/SchemaMigrationStatements.h>
#include <filedb/TFileDatabase.h>
#include <filedb/VersionTranslators.h>

#include <core/TPtr.h>
#include <kestrun/database/TDbStatement.h>
#include <platform/SystemClock.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using TBody = TFunctorVersionTranslator::TBody;

// Each text is one call; a text may hold several statements.
TBody Execute(std::initializer_list<const char*> texts) {
    // Only the pointers are copied into the lambda, so the texts must outlive the table, as the
    // statement constants here do; they run in the given order.
    std::vector<const char*> calls(texts);
    return [calls](TFileDatabase* db) {
        for (const char* sql : calls) {
            db->GetDatabase()->Execute(sql);
        }
    };
}

// Prepared without registering, run once and given back.
TPtr<TDbStatement> PrepareOnce(TFileDatabase* db, const char* sql) {
    TPtr<TDbStatement> statement;
    db->GetStatementRegistry().Prepare(statement, sql);
    return statement;
}

// Finalize runs before release, so every statement from PrepareOnce should go through Finish once
// it's done.
void Finish(TPtr<TDbStatement>& statement) {
    statement->Finalize();
    SReleaseStatement(statement);
}

// Prepare, bind one named integer, run once, finish; used by steps whose SQL takes a single
// integer parameter.
void RunWithInteger(TFileDatabase* db, const char* sql, const char* name, std::int32_t value) {
    TPtr<TDbStatement> statement = PrepareOnce(db, sql);
    statement->Bind(name, value);
    statement->Execute();
    Finish(statement);
}

void StampColoredFiles(TFileDatabase* db) {
    // The column statement runs before the stamp. The time is read once, so every row stamped in
    // this run gets the same value.
    db->GetDatabase()->Execute(KMigrate31To32ColumnSql);
    // The stored stamp keeps its 32-bit width.
    const auto seconds = static_cast<std::int32_t>(platform::RealTimeNow().seconds);
    RunWithInteger(db, KMigrate31To32StampSql, ":ts", seconds);
}

void RenumberMidiEffectsAndAddDeviceIds(TFileDatabase* db) {
    // Binds 4 as the new device type, the code SDeviceTypeDisplayName names as a MIDI effect; the
    // second statement runs only after the renumbering.
    RunWithInteger(db, KMigrate37To38DeviceTypeSql, ":newdevicetypeval", 4);
    db->GetDatabase()->Execute(KMigrate37To38Sql);
}

void AddProcessor(TFileDatabase* db) {
    db->GetDatabase()->Execute(KMigrate46To47ColumnSql);
    // Runs after the column statement and binds 1 as the processor value.
    RunWithInteger(db, KMigrate46To47ProcessorSql, ":processor", 1);
}

void RemoveMakerKeywordTrees(TFileDatabase* db) {
    // Every node is read before anything is deleted.
    std::vector<std::int64_t> nodes;
    {
        // The node query is finished before any delete statement is prepared.
        TPtr<TDbStatement> query = PrepareOnce(db, KMigrate1205To1206KeywordNodesQuery);
        while (query->Step()) {
            std::int64_t id = 0;
            query->GetColumn(0, id);
            nodes.push_back(id);
        }
        Finish(query);
    }
    TPtr<TDbStatement> assignments = PrepareOnce(db, KMigrate1205To1206KeywordsStmt);
    TPtr<TDbStatement> tree = PrepareOnce(db, KDeleteDescendantTreeStmt);
    TPtr<TDbStatement> relations = PrepareOnce(db, KDeleteAncestorRelationsForNodeStmt);
    // For each node the three statements run in this order: its keyword assignments, its
    // descendant tree, then its ancestor relations. Each statement is re-bound and re-run for the
    // next node and finished only after the loop.
    for (const std::int64_t id : nodes) {
        assignments->Bind(":keywid", id);
        assignments->Execute();
        tree->Bind(":fileid", id);
        tree->Execute();
        relations->Bind(":fileid", id);
        relations->Execute();
    }
    Finish(assignments);
    Finish(tree);
    Finish(relations);
}

// Takes the freshly allocated step into a TPtr before the table gets an interface pointer to it,
// so each caller passes the result of new.
void Add(TVersionTranslatorTable& table, TDbVersionTranslator* step, int from, int to) {
    const TPtr<TDbVersionTranslator> local(step);
    AddVersionTranslator(table, TInterfacePtr<IVersionTranslator>(local), from, to);
}

void AddBody(TVersionTranslatorTable& table, int from, TBody body) {
    // Every body step moves exactly one version up, from from to from + 1.
    Add(table, new TFunctorVersionTranslator(std::move(body)), from, from + 1);
}

} // namespace

void InitVersionTranslators(TVersionTranslatorTable& table) {
    // Shared empty body for steps that only move the version number.
    const TBody nothing = [](TFileDatabase*) {};

    // The chain starts with the step from 18, which uses TDbVersionTranslatorRecreateDb instead of
    // a body.
    Add(table, new TDbVersionTranslatorRecreateDb(), 18, 19);
    AddBody(table, 19, Execute({KMigrate19To20Sql}));
    AddBody(table, 20, Execute({KMigrate20To21Sql}));
    AddBody(table, 21, Execute({KMigrate21To22Sql}));
    AddBody(table, 22, Execute({KMigrate22To23Sql, KMigrate22To23ResetSearchLinksSql}));
    AddBody(table, 23, Execute({KMigrate23To24PlaceIndexSql, KMigrate23To24NameIndexSql}));
    AddBody(table, 24, Execute({KMigrate24To25Sql}));
    AddBody(table, 25, Execute({KMigrate25To26Sql}));
    AddBody(table, 26,
            Execute({KMigrate26To27PlacesIndexSql, KMigrate26To27ColorsSql,
                     KMigrate26To27ColorsIndexSql}));
    AddBody(table, 27, Execute({KMigrate27To28Sql}));
    AddBody(table, 28, Execute({KMigrate28To29Sql, KMigrateFileKindsSql}));
    AddBody(table, 29, nothing);
    AddBody(table, 30, Execute({KMigrate30To31Sql}));
    AddBody(table, 31, &StampColoredFiles);
    // The same file-kinds statement also runs in the steps from 28 and 1206.
    AddBody(table, 32, Execute({KMigrateFileKindsSql}));
    AddBody(table, 33, Execute({KSetPendingExportFlagForAllColoredFilesSql}));
    AddBody(
        table, 34,
        Execute({KMigrate34To35ModulesSql, KMigrate34To35DomainsSql, KMigrate34To35PluginsSql}));
    AddBody(table, 35, Execute({KMigrate35To36Sql}));
    AddBody(table, 36, Execute({KMigrate36To37Sql}));
    AddBody(table, 37, &RenumberMidiEffectsAndAddDeviceIds);
    AddBody(table, 38, Execute({KMigrate38To39Sql}));
    AddBody(table, 39, Execute({KMigrate39To40Sql}));
    AddBody(table, 40, Execute({KMigrate40To41FilesSql, KMigrate40To41PluginsSql}));
    AddBody(table, 41, Execute({KMigrate41To42DomainsSql, KMigrate41To42PluginsSql}));
    AddBody(table, 42, Execute({KMigrate42To43Sql}));
    AddBody(table, 43, Execute({KMigrate43To44Sql}));
    AddBody(table, 44,
            Execute({KMigrate44To45FilesSql, KMigrate44To45PluginsSql, KMigrate44To45ModulesSql,
                     KMigrate44To45ValuesSql, KMigrate44To45VfoldersSql}));
    AddBody(table, 45, Execute({KMigrate45To46Sql}));
    AddBody(table, 46, &AddProcessor);
    AddBody(table, 47, Execute({KMigrate47To48Sql}));
    AddBody(table, 48, Execute({KMigrate48To49FilesSql, KMigrate48To49KeywordsSql}));
    AddBody(table, 49, Execute({KMigrate49To50Sql}));
    AddBody(table, 50, Execute({KMigrate50To51Sql}));
    AddBody(table, 51, Execute({KMigrate51To52Sql}));
    AddBody(table, 52, Execute({KMigrate52To53Sql}));

    // One empty step jumps from 53 straight to 1200, so no version from 54 to 1199 has a step.
    Add(table, new TFunctorVersionTranslator(nothing), 53, 1200);
    AddBody(table, 1200, Execute({KMigrate1200To1201Sql}));
    AddBody(table, 1201, Execute({KMigrate1201To1202Sql}));
    AddBody(table, 1202, Execute({KMigrate1202To1203Sql}));
    AddBody(table, 1203, Execute({KMigrate1203To1204Sql}));
    AddBody(table, 1204, nothing);
    AddBody(table, 1205, &RemoveMakerKeywordTrees);
    AddBody(table, 1206, Execute({KMigrateFileKindsSql}));
    AddBody(table, 1207, nothing);
    AddBody(table, 1208, nothing);
    AddBody(table, 1209, Execute({KMigrate1209To1210Sql}));
    AddBody(table, 1210, Execute({KMigrate1210To1211Sql}));
    AddBody(table, 1211,
            Execute({KMigrate1211To1212FlagSql, KMigrate1211To1212AssignmentsSql,
                     KMigrate1211To1212MetadataSql}));
    AddBody(table, 1212, Execute({KMigrate1212To1213Sql}));
    AddBody(table, 1213, nothing);
    AddBody(table, 1214, nothing);
    AddBody(table, 1215, Execute({KMigrate1215To1216Sql}));
    AddBody(table, 1216, Execute({KMigrate1216To1217TablesSql, KMigrate1216To1217FillSql}));
    // The step from 1217 to 1218 is the last one registered.
    AddBody(table, 1217, nothing);
}

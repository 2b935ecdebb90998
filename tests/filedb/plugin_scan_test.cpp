// The plug-in scan component on real database files: the scan-state transitions of modules and
// plug-ins, the module look-up, the removals, the readers and their order, the preliminary
// device ids and the GLOB look-up, as one table of cases over a fresh database each.

#include "FileDatabaseFixture.h"
#include "FileDbBuilder.h"

#include <filedb/PluginScanStatements.h>
#include <filedb/TFileDatabase.h>
#include <filedb/TPluginsScanDbComponent.h>

#include <kestrun/filesystem/Path.h>

#include <core/TString.h>
#include <quarnix/FileTypes.h>
#include <quarnix/FourCC.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace filedb_test {
namespace {

namespace kfs = kestrun::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Runs each case of KScanCases as its own parameterised test on a fresh Scan, so every case starts
// from an empty database built by FileDbBuilder. Scan wraps TPluginsScanDbComponent. Module and
// Plugin add rows through the component with fixed defaults, while the state, count and version
// readers and SetPluginState go straight to the tables by SQL. That lets a case set up a state the
// component would reach only after many calls. KArch is the architecture every module gets unless
// a case passes another, such as 9. A separate test checks that a failed removal is rolled back.
constexpr std::int32_t KArch = 7;

TString T(const char* text) {
    return TString::FromUtf8(text);
}

struct Scan {
    FileDbBuilder db;

    TPluginsScanDbComponent& Plugins() { return db.Database().PluginsScan(); }
    // Adds or finds a module through the component with fingerprint fp and returns only its id;
    // the defaults are processor 1, domain user and relative path Synth.so.
    int Module(const std::string& path, std::int32_t processor = 1, const char* domain = "user",
               const std::string& relative = "Synth.so", std::int32_t arch = KArch) {
        return Plugins()
            .AddOrUpdateModule(kfs::path(path), arch, processor, T(domain), "fp",
                               kfs::path(relative))
            .mModuleId;
    }
    int Plugin(int moduleId, const char* name = "Synth") {
        // Adds a plug-in candidate under the module and returns its id.
        return Plugins().InsertPluginCandidate(moduleId, T(name));
    }
    // Reads scanstate straight from the table, without the component.
    long long ModuleState(int id) {
        return db.Scalar("SELECT scanstate FROM plugin_modules WHERE module_id = ?1",
                         {std::int64_t{id}});
    }
    long long PluginState(int id) {
        return db.Scalar("SELECT scanstate FROM plugins WHERE plugin_id = ?1", {std::int64_t{id}});
    }
    // Writes a state directly, so a case can set up states without going through the component.
    void SetPluginState(int id, int state) {
        db.Exec("UPDATE plugins SET scanstate = ?1 WHERE plugin_id = ?2",
                {std::int64_t{state}, std::int64_t{id}});
    }
    // The argument is pasted after FROM, so callers can append a WHERE clause.
    long long Count(const std::string& table) { return db.Scalar("SELECT count(*) FROM " + table); }
    // Plug-in ids in the order the component returned them, for ordered or unordered matching.
    std::vector<int> PluginIds(const std::vector<TPluginData>& plugins) {
        std::vector<int> ids;
        for (const TPluginData& plugin : plugins) {
            ids.push_back(plugin.mPluginId);
        }
        return ids;
    }
    // Converts TString results to std::string for the matchers.
    std::vector<std::string> Texts(const std::vector<TString>& texts) {
        std::vector<std::string> result;
        for (const TString& text : texts) {
            result.push_back(text.ToStdString());
        }
        return result;
    }
    // A file row of the type with the device id.
    int Preset(const std::string& name, const std::string& deviceId,
               const char (&type)[5] = "kdv-") {
        // Creates a file row of the given four-character type and device id in the presets folder.
        const int id = db.File(db.FolderPath(db.Dir().file("presets")), name,
                               {.fileType = SFourCC(type), .deviceId = deviceId});
        // Version 9 makes a later reset to 0 visible.
        db.Exec("UPDATE files SET scanner_version = 9 WHERE file_id = ?1", {std::int64_t{id}});
        return id;
    }
    long long ScannerVersion(int id) {
        return db.Scalar("SELECT scanner_version FROM files WHERE file_id = ?1",
                         {std::int64_t{id}});
    }
};

// One named case; the name becomes the test name, and run receives a fresh Scan.
struct ScanCase {
    const char* name;
    std::function<void(Scan&)> run;
};

class PluginScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(PluginScanTest, Holds) {
    Scan scan;
    // Each instance builds its own Scan, so no state passes between cases.
    GetParam().run(scan);
}

const ScanCase KScanCases[] = {
    {"UnconfirmedPluginIsHandedOutThenFailedByTheNextCall",
     [](Scan& s) {
         const int module = s.Module("/p/Synth.so");
         const int first = s.Plugin(module, "A");
         const int second = s.Plugin(module, "B");
         // Each UpdateScanStates call hands out one unscanned plug-in, moving it from 0 to 4, in
         // id order; the next call fails the one handed out, moving it from 4 to 2, and hands out
         // the next.
         s.Plugins().UpdateScanStates(1);
         EXPECT_EQ(s.PluginState(first), 4);
         EXPECT_EQ(s.PluginState(second), 0);
         s.Plugins().UpdateScanStates(1);
         EXPECT_EQ(s.PluginState(first), 2);
         EXPECT_EQ(s.PluginState(second), 4);
         // A module with plug-in rows is never handed out itself; once one of its plug-ins has
         // failed and none is confirmed or unscanned, it fails too (a handed-out one counts in
         // neither set).
         EXPECT_EQ(s.ModuleState(module), 2);
     }},
    {"ConfirmedPluginLeavesTheHandOut",
     [](Scan& s) {
         const int module = s.Module("/p/Synth.so");
         const int plugin = s.Plugin(module);
         s.Plugins().UpdateScanStates(1);
         // Stores the device id, name, vendor, version, SDK version and flags, and sets state 1; a
         // confirmed plug-in is then neither failed nor handed out by the next UpdateScanStates.
         s.Plugins().ConfirmPlugin(plugin, T("device:vst:Synth"), T("Synth"), T("Maker"), T("1.2"),
                                   T("2.4"), 5);
         s.Plugins().UpdateScanStates(1);
         EXPECT_EQ(s.PluginState(plugin), 1);
         EXPECT_EQ(s.db.Text("SELECT dev_identifier || '|' || name || '|' || vendor || '|' || "
                             "version || '|' || sdk_version || '|' || flags FROM plugins"),
                   "device:vst:Synth|Synth|Maker|1.2|2.4|5");
         // Whatever the state was.
         s.SetPluginState(plugin, 2);
         s.Plugins().ConfirmPlugin(plugin, T("d"), T("n"), T("v"), T("1"), T("1"), 0);
         EXPECT_EQ(s.PluginState(plugin), 1);
         // An unknown id changes nothing and raises nothing.
         s.Plugins().ConfirmPlugin(999, T("d"), T("n"), T("v"), T("1"), T("1"), 0);
         EXPECT_EQ(s.Count("plugins"), 1);
     }},
    {"PluginsOfModulesOutsideTheMaskAreNotHandedOut",
     [](Scan& s) {
         // The module's processor is 2: mask 1 excludes it, mask 0 hands out nothing, and mask 3,
         // which includes bit 2, hands it out.
         const int plugin = s.Plugin(s.Module("/p/Arm.so", 2));
         s.Plugins().UpdateScanStates(1);
         EXPECT_EQ(s.PluginState(plugin), 0);
         s.Plugins().UpdateScanStates(0);
         EXPECT_EQ(s.PluginState(plugin), 0);
         s.Plugins().UpdateScanStates(3);
         EXPECT_EQ(s.PluginState(plugin), 4);
     }},
    {"ModuleWithoutPluginsIsHandedOutThenFailed",
     [](Scan& s) {
         // Modules without plug-in rows go the same way as plug-ins: the first goes to 4, then
         // fails while the next goes to 4.
         const int first = s.Module("/p/A.so");
         const int second = s.Module("/p/B.so");
         s.Plugins().UpdateScanStates(1);
         EXPECT_EQ(s.ModuleState(first), 4);
         EXPECT_EQ(s.ModuleState(second), 0);
         s.Plugins().UpdateScanStates(1);
         EXPECT_EQ(s.ModuleState(first), 2);
         EXPECT_EQ(s.ModuleState(second), 4);
         // The state given is stored as it is.
         s.Plugins().UpdateModuleScanState(first, 3);
         EXPECT_EQ(s.ModuleState(first), 3);
     }},
    {"FirstModuleInStateZeroWithPluginsStopsTheModuleHandOut",
     [](Scan& s) {
         // The first module in state 0 has a plug-in, so the module hand-out stops there, and the
         // bare module after it stays at 0 as well.
         const int withPlugin = s.Module("/p/A.so");
         s.Plugin(withPlugin);
         const int bare = s.Module("/p/B.so");
         s.Plugins().UpdateScanStates(1);
         EXPECT_EQ(s.ModuleState(withPlugin), 0);
         EXPECT_EQ(s.ModuleState(bare), 0);
     }},
    {"FirstModuleInStateZeroOutsideTheMaskStopsTheModuleHandOut",
     [](Scan& s) {
         // Here the first module in state 0 lies outside mask 1, with the same result.
         const int other = s.Module("/p/A.so", 2);
         const int bare = s.Module("/p/B.so", 1);
         s.Plugins().UpdateScanStates(1);
         EXPECT_EQ(s.ModuleState(other), 0);
         EXPECT_EQ(s.ModuleState(bare), 0);
     }},
    {"ModulesWhosePluginsAllFailedFail",
     [](Scan& s) {
         struct Row {
             std::vector<int> states;
             long long expected;
         };
         // Each row gives the plug-in states of one module and that module's expected state after
         // the fail step. A confirmed (1) or unscanned (0) plug-in keeps the module at 0, as does
         // a lone 4. A 2 or 3 with no 0 or 1 fails it, as in {2,3}, {3} and {2,4}.
         const std::vector<Row> rows{{{2, 1}, 0}, {{2, 3}, 2}, {{3}, 2},
                                     {{2, 4}, 2}, {{4}, 0},    {{2, 0}, 0}};
         std::vector<int> modules;
         for (std::size_t i = 0; i < rows.size(); ++i) {
             const int module = s.Module("/p/M" + std::to_string(i) + ".so");
             for (int state : rows[i].states) {
                 s.SetPluginState(s.Plugin(module), state);
             }
             modules.push_back(module);
         }
         // The fifth step alone: a plug-in in state 4 counts in neither set.
         Run(s.db.Database(), KUpdateFailedModulesScanStateStmt, {{":processor_mask", 1}});
         for (std::size_t i = 0; i < rows.size(); ++i) {
             EXPECT_EQ(s.ModuleState(modules[i]), rows[i].expected) << i;
         }
         // A module handed out (4) fails the same way.
         s.Plugins().UpdateModuleScanState(modules[0], 4);
         s.db.Exec("UPDATE plugins SET scanstate = 3 WHERE module_id = ?1",
                   {std::int64_t{modules[0]}});
         Run(s.db.Database(), KUpdateFailedModulesScanStateStmt, {{":processor_mask", 1}});
         EXPECT_EQ(s.ModuleState(modules[0]), 2);
     }},
    {"SameModuleTwiceFindsTheStoredStateAndRewritesTheRelativePath",
     [](Scan& s) {
         // Both paths are normalised before they are stored, so the dot segments and x/..
         // disappear.
         const TAddOrUpdateModuleResult first = s.Plugins().AddOrUpdateModule(
             kfs::path("/p/./x/../Synth.so"), KArch, 1, T("user"), "fp", kfs::path("a/./Synth.so"));
         EXPECT_FALSE(first.mExisted);
         EXPECT_EQ(first.mScanState, 0);
         EXPECT_EQ(s.db.Text("SELECT path FROM plugin_modules"), "/p/Synth.so");
         EXPECT_EQ(s.db.Text("SELECT relpath FROM plugin_domains"), "a/Synth.so");
         s.Plugins().UpdateModuleScanState(first.mModuleId, 2);

         // The same path with processor 3 finds the row stored with processor 1. The result
         // reports that the row existed, gives its stored state 2, and the user link's relative
         // path is replaced.
         const TAddOrUpdateModuleResult again = s.Plugins().AddOrUpdateModule(
             kfs::path("/p/Synth.so"), KArch, 3, T("user"), "other", kfs::path("b/Synth.so"));
         EXPECT_EQ(again.mModuleId, first.mModuleId);
         EXPECT_TRUE(again.mExisted);
         EXPECT_EQ(again.mScanState, 2);
         EXPECT_EQ(s.db.Text("SELECT relpath FROM plugin_domains"), "b/Synth.so");
         EXPECT_EQ(s.Count("plugin_modules"), 1);
         EXPECT_EQ(s.Count("plugin_domains"), 1);
     }},
    {"ModuleFoundUnderAnotherDomainGainsOneLink",
     [](Scan& s) {
         // Each domain keeps one link with its own relative path, and repeating a module and
         // domain pair adds nothing; plugin_domains holds the domain name in its id column.
         const int module = s.Module("/p/Synth.so", 1, "user", "u/Synth.so");
         EXPECT_EQ(s.Module("/p/Synth.so", 1, "system", "s/Synth.so"), module);
         EXPECT_EQ(s.Module("/p/Synth.so", 1, "system", "s/Synth.so"), module);
         EXPECT_EQ(s.Module("/p/Synth.so", 1, "user", "u/Synth.so"), module);
         EXPECT_EQ(s.Count("plugin_modules"), 1);
         EXPECT_EQ(s.db.Text("SELECT group_concat(id || '=' || relpath, ',') FROM "
                             "(SELECT * FROM plugin_domains ORDER BY id)"),
                   "system=s/Synth.so,user=u/Synth.so");
     }},
    {"ModuleOfAnotherProcessorIsANewRow",
     [](Scan& s) {
         // Processor 2 against a stored processor 1 makes a second row for the same path, unlike
         // processor 3 in the case above.
         const int arm = s.Module("/p/Synth.so", 2);
         const int x86 = s.Module("/p/Synth.so", 1);
         EXPECT_NE(arm, x86);
         EXPECT_EQ(s.Count("plugin_modules WHERE path = '/p/Synth.so'"), 2);
     }},
    {"RemovingArchitectureZeroEmptiesTheTables",
     [](Scan& s) {
         // The second module differs in processor, domain and architecture; architecture 0 with no
         // domains still removes every row of all three tables.
         s.Plugin(s.Module("/p/A.so"));
         s.Plugin(s.Module("/p/B.so", 2, "system", "B.so", 9));
         s.Plugins().RemovePlugins(0, 0, {});
         EXPECT_EQ(s.Count("plugin_domains") + s.Count("plugins") + s.Count("plugin_modules"), 0);
     }},
    {"RemovingWithoutDomainsOnlyRemovesOrphans",
     [](Scan& s) {
         const int kept = s.Module("/p/A.so");
         s.Plugin(kept);
         // The orphans are a module with no domain link and a plug-in whose module id 4242 has no
         // module row; the kept module, its link and its plug-in survive.
         s.db.Exec("INSERT INTO plugin_modules (path, arch, processor) VALUES ('/p/O.so', 7, 1)");
         s.db.Exec("INSERT INTO plugins (module_id, name) VALUES (4242, 'Lost')");
         s.Plugins().RemovePlugins(KArch, 1, {});
         EXPECT_EQ(s.Count("plugin_modules"), 1);
         EXPECT_EQ(s.Count("plugins"), 1);
         EXPECT_EQ(s.Count("plugin_domains"), 1);
     }},
    {"RemovingADomainOfAnArchitectureDropsItsModulesAndPlugins",
     [](Scan& s) {
         const int gone = s.Module("/p/A.so", 1, "user");
         s.Plugin(gone);
         const int otherArch = s.Module("/p/B.so", 1, "user", "B.so", 9);
         const int otherProcessor = s.Module("/p/C.so", 2, "user");
         const int twoDomains = s.Module("/p/D.so", 1, "user");
         s.Module("/p/D.so", 1, "system");
         // Removes the user links of architecture KArch and processor 1. A module left with no
         // link is deleted together with its plug-ins and reads back as -1, and the unknown domain
         // name is passed by.
         s.Plugins().RemovePlugins(KArch, 1, {T("user"), T("nobody")});
         EXPECT_EQ(s.ModuleState(gone), -1);
         EXPECT_EQ(s.Count("plugins"), 0);
         // A module of another architecture, another processor or with a second domain link is
         // kept; D keeps only its system link.
         EXPECT_EQ(s.ModuleState(otherArch), 0);
         EXPECT_EQ(s.ModuleState(otherProcessor), 0);
         EXPECT_EQ(s.ModuleState(twoDomains), 0);
         EXPECT_EQ(s.Count("plugin_domains WHERE module_id = " + std::to_string(twoDomains)), 1);
     }},
    {"RemovingTheLastDomainOfAModuleDeletesItAndItsPlugins",
     [](Scan& s) {
         const int module = s.Module("/p/A.so", 1, "user");
         s.Module("/p/A.so", 1, "system");
         const int plugin = s.Plugin(module);
         // Dropping one of two links leaves the module and its plug-in at state 0; dropping the
         // last link deletes both.
         s.Plugins().RemoveDomainForModule({module}, T("user"));
         EXPECT_EQ(s.ModuleState(module), 0);
         EXPECT_EQ(s.PluginState(plugin), 0);
         s.Plugins().RemoveDomainForModule({module}, T("system"));
         EXPECT_EQ(s.ModuleState(module), -1);
         EXPECT_EQ(s.PluginState(plugin), -1);
     }},
    {"SelectingPluginsByArchitectureMaskAndConfirmation",
     [](Scan& s) {
         const int both = s.Module("/p/A.so", 1, "user");
         s.Module("/p/A.so", 1, "system");
         const int a = s.Plugin(both, "A");
         const int arm = s.Module("/p/B.so", 2, "user");
         const int b = s.Plugin(arm, "B");
         const int otherArch = s.Module("/p/C.so", 1, "user", "C.so", 9);
         const int c = s.Plugin(otherArch, "C");
         // Once per enabled domain link.
         EXPECT_THAT(s.PluginIds(s.Plugins().SelectPlugins(0, 3, false)),
                     UnorderedElementsAre(a, a, b, c));
         EXPECT_THAT(s.PluginIds(s.Plugins().SelectPlugins(0, 0, false)),
                     UnorderedElementsAre(a, a, b, c));
         EXPECT_THAT(s.PluginIds(s.Plugins().SelectPlugins(0, 1, false)),
                     UnorderedElementsAre(a, a, c));
         EXPECT_THAT(s.PluginIds(s.Plugins().SelectPlugins(0, 2, false)), ElementsAre(b));
         // Architecture KArch drops c, whose module has architecture 9.
         EXPECT_THAT(s.PluginIds(s.Plugins().SelectPlugins(KArch, 3, false)),
                     UnorderedElementsAre(a, a, b));
         // No plug-in is confirmed yet, so both confirmed-only lists are empty.
         EXPECT_THAT(s.Plugins().SelectPlugins(0, 3, true), IsEmpty());
         EXPECT_THAT(s.Plugins().SelectPlugins(KArch, 3, true), IsEmpty());
         // Confirmed means module and plug-in both in state 1.
         s.Plugins().ConfirmPlugin(a, T("d"), T("A"), T("v"), T("1"), T("1"), 0);
         // The plug-in alone at state 1 is not enough while its module is still at 0.
         EXPECT_THAT(s.Plugins().SelectPlugins(KArch, 3, true), IsEmpty());
         s.Plugins().UpdateModuleScanState(both, 1);
         EXPECT_THAT(s.PluginIds(s.Plugins().SelectPlugins(KArch, 3, true)), ElementsAre(a, a));
         // A disabled link hides its rows; the plug-in's own flag is only stored.
         s.Plugins().SetDomainEnabled(KArch, 1, T("system"), false);
         EXPECT_THAT(s.PluginIds(s.Plugins().SelectPlugins(KArch, 3, true)), ElementsAre(a));
         s.Plugins().SetPluginEnabled(a, true);
         // The enabled flag reads back as stored by SetPluginEnabled, and the row also carries the
         // domain and the module path.
         const std::vector<TPluginData> rows = s.Plugins().SelectPlugins(KArch, 1, true);
         ASSERT_EQ(rows.size(), 1u);
         EXPECT_TRUE(rows[0].mEnabled);
         EXPECT_EQ(rows[0].mDomainId.ToStdString(), "user");
         EXPECT_EQ(rows[0].mModulePath, kfs::path("/p/A.so"));
         s.Plugins().SetPluginEnabled(a, false);
         EXPECT_FALSE(s.Plugins().SelectPlugins(KArch, 1, true)[0].mEnabled);
         s.Plugins().SetDomainEnabled(KArch, 1, T("system"), true);
         EXPECT_EQ(s.Plugins().SelectPlugins(KArch, 3, true).size(), 2u);
     }},
    {"PreparingARescanSortsPluginsStillToScanFirst",
     [](Scan& s) {
         const int module = s.Module("/p/A.so", 1, "user");
         s.Module("/p/A.so", 1, "system");
         const int p1 = s.Plugin(module, "1");
         const int p2 = s.Plugin(module, "2");
         const int p3 = s.Plugin(module, "3");
         const int p4 = s.Plugin(module, "4");
         s.SetPluginState(p1, 1);
         s.SetPluginState(p2, 4);
         s.SetPluginState(p3, 2);
         s.Plugins().UpdateModuleScanState(module, 1);
         // Plug-ins come back grouped by state in the order 4, 0, 1, 2, each once per domain link;
         // the module returns to state 0 and gets the new fingerprint.
         const std::vector<TPluginData> plugins =
             s.Plugins().PrepareModuleRescan(module, "new", false);
         EXPECT_THAT(s.PluginIds(plugins), ElementsAre(p2, p2, p4, p4, p1, p1, p3, p3));
         EXPECT_EQ(s.ModuleState(module), 0);
         EXPECT_EQ(s.db.Text("SELECT fingerprint FROM plugin_modules"), "new");

         // With true as the last argument, the plug-in rows are deleted and the list is empty; the
         // fingerprint is still updated.
         EXPECT_THAT(s.Plugins().PrepareModuleRescan(module, "newer", true), IsEmpty());
         EXPECT_EQ(s.Count("plugins"), 0);
         EXPECT_EQ(s.db.Text("SELECT fingerprint FROM plugin_modules"), "newer");
     }},
    {"ModulesOfADomainComeStillToScanFirst",
     [](Scan& s) {
         const int m1 = s.Module("/p/A.so", 1, "user", "A.so");
         const int m2 = s.Module("/p/B.so", 3, "user", "B.so");
         const int m3 = s.Module("/p/C.so", 1, "user", "C.so");
         s.Module("/p/D.so", 1, "system", "D.so");
         s.Module("/p/E.so", 1, "user", "E.so", 9);
         // m1 is handed out (4); the rescan puts m2 at 0, and m3 has been at 0 from the start.
         s.Plugins().UpdateModuleScanState(m1, 4);
         s.Plugins().PrepareModuleRescan(m2, "caf\xc3\xa9\xff", true);
         // Only the user modules of KArch within mask 1 come back, in the order m2, m3, then the
         // handed-out m1; D belongs to another domain and E to another architecture.
         const std::vector<TPluginModuleData> modules =
             s.Plugins().GetModulesInArchAndDomain(KArch, 1, T("user"));
         ASSERT_EQ(modules.size(), 3u);
         EXPECT_EQ(modules[0].mModuleId, m2);
         EXPECT_EQ(modules[1].mModuleId, m3);
         EXPECT_EQ(modules[2].mModuleId, m1);
         EXPECT_EQ(modules[0].mArch, KArch);
         EXPECT_EQ(modules[0].mProcessor, 3);
         // The fingerprint is stored and read back byte for byte.
         EXPECT_EQ(modules[0].mFingerprint, "caf\xc3\xa9\xff");
         EXPECT_EQ(modules[0].mRelativePath, kfs::path("B.so"));
         EXPECT_EQ(modules[0].mModulePath, kfs::path("/p/B.so"));
         EXPECT_EQ(modules[0].mDomainId.ToStdString(), "user");
         // Mask 2 matches only m2, whose processor is 3; mask 0 matches nothing here, unlike in
         // SelectPlugins, where 0 matches any.
         EXPECT_THAT(s.Plugins().GetModulesInArchAndDomain(KArch, 2, T("user")).size(), 1u);
         EXPECT_THAT(s.Plugins().GetModulesInArchAndDomain(KArch, 0, T("user")), IsEmpty());
     }},
    {"NewPluginCandidatesStartUnscanned",
     [](Scan& s) {
         const int module = s.Module("/p/A.so");
         const int first = s.Plugin(module, "A");
         const int second = s.Plugin(module, "B");
         // Ids grow with each insert, and every new candidate starts at state 0.
         EXPECT_GT(second, first);
         EXPECT_EQ(s.PluginState(first), 0);
         EXPECT_EQ(
             s.db.Text("SELECT name FROM plugins WHERE plugin_id = ?1", {std::int64_t{second}}),
             "B");
     }},
    {"PreliminaryDeviceIdsLoseTheirScannerVersion",
     [](Scan& s) {
         struct Row {
             const char* deviceId;
             bool changed;
         };
         // An id counts as preliminary if it starts with device:undefined: in any letter case, or
         // if its query has a parameter named exactly pre with no value. pre=1, prefix, apre,
         // /pre, no query and a missing colon do not count.
         const std::vector<Row> rows{
             {"device:undefined:Synth", true},   {"DEVICE:Undefined:Synth", true},
             {"device:vst:Synth?pre", true},     {"device:vst:Synth?a=1&pre", true},
             {"device:vst:Synth?pre&a=1", true}, {"device:vst:Synth?a=1&pre&b=2", true},
             {"device:vst:Synth?pre=1", false},  {"device:vst:Synth?prefix", false},
             {"device:vst:Synth?apre", false},   {"device:vst:Synth", false},
             {"device:vst:Synth/pre", false},    {"device:undefinedSynth", false},
         };
         std::vector<int> ids;
         for (std::size_t i = 0; i < rows.size(); ++i) {
             ids.push_back(s.Preset("p" + std::to_string(i) + ".kdv", rows[i].deviceId));
         }
         // A preliminary id on another file type must stay at version 9.
         const int otherType = s.Preset("g.kdg", "device:undefined:Group", "kdg-");
         const std::int32_t type = AFileTypes::FileTypeFromFourCC(SFourCC("kdv-"));
         EXPECT_TRUE(s.Plugins().ResetScannerVersionForPreliminaryDeviceIds(type));
         for (std::size_t i = 0; i < rows.size(); ++i) {
             EXPECT_EQ(s.ScannerVersion(ids[i]), rows[i].changed ? 0 : 9) << rows[i].deviceId;
         }
         EXPECT_EQ(s.ScannerVersion(otherType), 9);
         // The rows already at 0 are matched again.
         EXPECT_TRUE(s.Plugins().ResetScannerVersionForPreliminaryDeviceIds(type));
         // False for a type with no matching rows, and for type 0.
         EXPECT_FALSE(s.Plugins().ResetScannerVersionForPreliminaryDeviceIds(
             AFileTypes::FileTypeFromFourCC(SFourCC("wav-"))));
         EXPECT_FALSE(s.Plugins().ResetScannerVersionForPreliminaryDeviceIds(0));
     }},
    {"DeviceIdsByGlobFollowSqlite",
     [](Scan& s) {
         const int x86 = s.Module("/p/A.so", 1);
         const int arm = s.Module("/p/B.so", 2);
         // Four confirmed device ids on the processor-1 module, plus one more device:vst:Synth on
         // the processor-2 module.
         for (const char* id :
              {"device:vst:Synth", "device:vst:synth", "device:vst:Bass", "device:au:Synth"}) {
             const int plugin = s.Plugin(x86);
             s.Plugins().ConfirmPlugin(plugin, T(id), T("n"), T("v"), T("1"), T("1"), 0);
         }
         const int copy = s.Plugin(arm);
         s.Plugins().ConfirmPlugin(copy, T("device:vst:Synth"), T("n"), T("v"), T("1"), T("1"), 0);
         // The first argument is a processor mask: 1 sees only the first module, while 3 also sees
         // the copy, so the id appears twice.
         EXPECT_THAT(s.Texts(s.Plugins().GetDeviceIdsByGlob(1, T("device:vst:S*"))),
                     ElementsAre("device:vst:Synth"));
         EXPECT_THAT(s.Texts(s.Plugins().GetDeviceIdsByGlob(3, T("device:vst:S*"))),
                     ElementsAre("device:vst:Synth", "device:vst:Synth"));
         // Patterns follow SQLite GLOB, which is case-sensitive: ? matches both S and s, S* misses
         // synth, [a-u] excludes vst, and DEVICE:* matches nothing.
         EXPECT_THAT(s.Texts(s.Plugins().GetDeviceIdsByGlob(1, T("device:vst:?ynth"))),
                     UnorderedElementsAre("device:vst:Synth", "device:vst:synth"));
         EXPECT_THAT(s.Texts(s.Plugins().GetDeviceIdsByGlob(1, T("device:[a-u]*:*"))),
                     ElementsAre("device:au:Synth"));
         // Mask 0 matches no module.
         EXPECT_THAT(s.Plugins().GetDeviceIdsByGlob(0, T("*")), IsEmpty());
         EXPECT_THAT(s.Plugins().GetDeviceIdsByGlob(1, T("DEVICE:*")), IsEmpty());
     }},
};

// Names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Cases, PluginScanTest, ::testing::ValuesIn(KScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PluginScanFailure, AFailedRemovalLeavesEveryTableAsItWas) {
    Scan s;
    const int module = s.Module("/p/A.so");
    s.Plugin(module);
    // A temporary trigger makes every delete from plugin_modules abort.
    s.db.Exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON plugin_modules "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The removal throws, and all three tables keep their rows, so any delete of domains or
    // plug-ins made before the abort is undone with it.
    EXPECT_ANY_THROW(s.Plugins().RemovePlugins(0, 0, {}));
    EXPECT_EQ(s.Count("plugin_domains"), 1);
    EXPECT_EQ(s.Count("plugins"), 1);
    EXPECT_EQ(s.Count("plugin_modules"), 1);
}

} // namespace
} // namespace filedb_test

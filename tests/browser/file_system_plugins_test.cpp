// The facade's plug-in scanner interface on a real database file: every slot reaches the scan
// component with its arguments in order, each answers its empty value without a database, and
// the two sorted results put the rows waiting for a scan first, each group by id, for many rows
// of mixed states.

#include "BrowserTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
using browser_test::Exec;
using browser_test::FacadeFixture;
using browser_test::Rows;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Wraps a UTF-8 literal as a TString so the slot calls below stay short.
TString T(const char* text) {
    return TString::FromUtf8(text);
}

// Each test here opens the facade's database first; Plugins() reaches the plug-in interface
// through the facade on every call.
struct FileSystemPlugins : FacadeFixture {
    void SetUp() override { Open(); }
    IFileSystemPlugins& Plugins() { return *facade->AsFileSystemPlugins().Get(); }
};

// One module goes through every slot in turn, and after each call the tables are read back with
// SQL, so a swapped argument shows up as a wrong column.
TEST_F(FileSystemPlugins, SlotsForwardTheirArgumentsInOrder) {
    const TAddOrUpdateModuleResult added = Plugins().AddOrUpdateModule(
        kfs::path("/plugins/Synth.so"), 7, 1, T("user"), "fp1", kfs::path("Synth.so"));
    // A positive id means a row was inserted, and mExisted is false on the first add.
    ASSERT_GT(added.mModuleId, 0);
    EXPECT_FALSE(added.mExisted);
    const std::string module = std::to_string(added.mModuleId);
    // The expected row lists arch 7 before processor 1, and a new module starts with scanstate 0.
    EXPECT_THAT(Rows(*facade, "SELECT path, arch, processor, scanstate, fingerprint "
                              "FROM plugin_modules"),
                ElementsAre("/plugins/Synth.so|7|1|0|fp1"));
    // The domain row links the domain id "user" to the new module id and its relative path.
    EXPECT_THAT(Rows(*facade, "SELECT id, module_id, relpath FROM plugin_domains"),
                ElementsAre("user|" + module + "|Synth.so"));
    // Adding the same module again reports mExisted true instead of adding a second row.
    EXPECT_TRUE(Plugins()
                    .AddOrUpdateModule(kfs::path("/plugins/Synth.so"), 7, 1, T("user"), "fp1",
                                       kfs::path("Synth.so"))
                    .mExisted);

    const std::int32_t plugin = Plugins().InsertPluginCandidate(added.mModuleId, T("Synth"));
    ASSERT_GT(plugin, 0);
    // After confirmation the plugin row holds each text in order, flags 5 and scanstate 1.
    Plugins().ConfirmPlugin(plugin, T("device:vst:Synth"), T("Synth X"), T("Maker"), T("1.2"),
                            T("2.4"), 5);
    EXPECT_THAT(Rows(*facade, "SELECT module_id, dev_identifier, name, vendor, version, "
                              "sdk_version, flags, scanstate FROM plugins"),
                ElementsAre(module + "|device:vst:Synth|Synth X|Maker|1.2|2.4|5|1"));

    const std::string state = "SELECT scanstate FROM plugin_modules";
    Plugins().UpdateModuleScanState(added.mModuleId, 3);
    EXPECT_THAT(Rows(*facade, state), ElementsAre("3"));
    // Confirming sets the module's scanstate to 1, replacing the 3 written just before.
    Plugins().ConfirmModule(added.mModuleId);
    EXPECT_THAT(Rows(*facade, state), ElementsAre("1"));
    // An id with no row changes nothing, so the state still reads 1.
    Plugins().ConfirmModule(added.mModuleId + 100);
    EXPECT_THAT(Rows(*facade, state), ElementsAre("1"));

    // The arch field of every row is the argument.
    Exec(*facade, "UPDATE plugin_modules SET arch = 7");
    // The query for arch 7, processor 1 and domain "user" returns the single module with all its
    // stored fields.
    const std::vector<TPluginModuleData> modules =
        Plugins().GetModulesInArchAndDomain(7, 1, T("user"));
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].mArch, 7);
    EXPECT_EQ(modules[0].mModulePath, kfs::path("/plugins/Synth.so"));
    EXPECT_EQ(modules[0].mRelativePath, kfs::path("Synth.so"));
    EXPECT_EQ(modules[0].mDomainId.ToStdString(), "user");
    EXPECT_EQ(modules[0].mFingerprint, "fp1");

    Plugins().SetPluginEnabled(plugin, true);
    Plugins().SetDomainEnabled(7, 1, T("user"), true);
    EXPECT_THAT(Rows(*facade, "SELECT enabled FROM plugins"), ElementsAre("1"));
    EXPECT_THAT(Rows(*facade, "SELECT enabled FROM plugin_domains"), ElementsAre("1"));
    // With the plugin and its domain enabled, selecting arch 7, processor 1 with true returns that
    // plugin.
    const std::vector<TPluginData> selected = Plugins().SelectPlugins(7, 1, true);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].mName.ToStdString(), "Synth X");
    // The glob "device:vst:*" matches the identifier stored by ConfirmPlugin.
    const std::vector<TString> ids = Plugins().GetDeviceIdsByGlob(1, T("device:vst:*"));
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].ToStdString(), "device:vst:Synth");

    // A rescan with the new fingerprint "fp2" returns the module's plugins, stores "fp2" and sets
    // the module back to scanstate 0.
    const std::vector<TPluginData> rescan =
        Plugins().PrepareModuleRescan(added.mModuleId, "fp2", false);
    ASSERT_EQ(rescan.size(), 1u);
    EXPECT_EQ(rescan[0].mPluginId, plugin);
    EXPECT_THAT(Rows(*facade, "SELECT fingerprint, scanstate FROM plugin_modules"),
                ElementsAre("fp2|0"));
    Plugins().UpdateScanStates(1);
    EXPECT_FALSE(Plugins().ResetScannerVersionForPreliminaryDeviceIds(1));

    // Removing the module's only domain also deletes the module row, so the count drops to 0.
    Plugins().RemoveDomainForModule({added.mModuleId}, T("user"));
    EXPECT_THAT(Rows(*facade, "SELECT count(*) FROM plugin_modules"), ElementsAre("0"));
    Plugins().AddOrUpdateModule(kfs::path("/plugins/Other.so"), 7, 1, T("user"), "fp",
                                kfs::path("Other.so"));
    // After this call all three tables are expected to be empty, including the module and domain
    // just added for Other.so.
    Plugins().RemovePlugins(0, 0, {});
    EXPECT_THAT(Rows(*facade, "SELECT (SELECT count(*) FROM plugin_modules) + "
                              "(SELECT count(*) FROM plugin_domains) + "
                              "(SELECT count(*) FROM plugins)"),
                ElementsAre("0"));
}

// The facade is never opened, so it has no database: every slot that returns a value gives zero,
// false or an empty list, and the void slots run without throwing.
TEST(FileSystemPluginsWithoutDatabase, EachSlotAnswersItsEmptyValue) {
    TPtr<LFileSystem> facade(new LFileSystem());
    IFileSystemPlugins& plugins = *facade->AsFileSystemPlugins().Get();
    const TAddOrUpdateModuleResult added =
        plugins.AddOrUpdateModule(kfs::path("/p.so"), 1, 1, T("d"), "fp", kfs::path("p.so"));
    EXPECT_EQ(added.mModuleId, 0);
    EXPECT_FALSE(added.mExisted);
    EXPECT_EQ(added.mScanState, 0);
    EXPECT_THAT(plugins.PrepareModuleRescan(1, "fp", true), IsEmpty());
    EXPECT_EQ(plugins.InsertPluginCandidate(1, T("x")), 0);
    plugins.ConfirmPlugin(1, T("d"), T("n"), T("v"), T("1"), T("2"), 0);
    plugins.ConfirmModule(1);
    plugins.UpdateModuleScanState(1, 2);
    plugins.UpdateScanStates(1);
    plugins.RemovePlugins(1, 1, {T("d")});
    EXPECT_THAT(plugins.GetModulesInArchAndDomain(1, 1, T("d")), IsEmpty());
    plugins.RemoveDomainForModule({1}, T("d"));
    EXPECT_THAT(plugins.SelectPlugins(1, 1, false), IsEmpty());
    plugins.SetPluginEnabled(1, true);
    plugins.SetDomainEnabled(1, 1, T("d"), true);
    EXPECT_THAT(plugins.GetDeviceIdsByGlob(1, T("*")), IsEmpty());
    EXPECT_FALSE(plugins.ResetScannerVersionForPreliminaryDeviceIds(1));
}

// More rows than one insertion-sort run, in every scan state, ids interleaved across states.
constexpr int KRows = 45;

// Cycles through all five scan states, with neighbouring ids in different states: n = 0, 1, 2, 3,
// 4 gives 0, 3, 1, 4, 2, and then the cycle repeats, so 45 rows give 9 of each state.
int MixedState(int n) {
    return (n * 3) % 5;
}

TEST_F(FileSystemPlugins, SortsPutRowsWaitingForAScanFirstEachGroupById) {
    std::vector<std::int32_t> modules;
    // Each module gets its own path; substr(9) drops the nine characters of "/plugins/", so the
    // relative path is "M0.so" and so on.
    for (int n = 0; n < KRows; ++n) {
        const std::string name = "/plugins/M" + std::to_string(n) + ".so";
        modules.push_back(Plugins()
                              .AddOrUpdateModule(kfs::path(name), 7, 1, T("user"), "fp",
                                                 kfs::path(name.substr(9)))
                              .mModuleId);
        // The scan state is written straight into the row, so the states follow MixedState rather
        // than the order of insertion.
        Exec(*facade, "UPDATE plugin_modules SET scanstate = " + std::to_string(MixedState(n)) +
                          " WHERE module_id = " + std::to_string(modules.back()));
    }
    const std::vector<TPluginModuleData> found =
        Plugins().GetModulesInArchAndDomain(7, 1, T("user"));
    ASSERT_EQ(found.size(), static_cast<size_t>(KRows));
    // The expected order puts rows with scanstate 0 in the first group and all others in the
    // second, each group by ascending module id.
    const auto moduleKey = [](const TPluginModuleData& row) {
        return std::make_tuple(row.mScanState == 0 ? 0 : 1, row.mModuleId);
    };
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), [&](const auto& a, const auto& b) {
        return moduleKey(a) < moduleKey(b);
    }));
    // Nine rows have state 0, so a correct sort must start with one of them.
    EXPECT_EQ(found.front().mScanState, 0);

    // All 45 plugin candidates are added under the first module, so one rescan returns every one
    // of them.
    const std::int32_t module = modules.front();
    for (int n = 0; n < KRows; ++n) {
        const std::int32_t plugin =
            Plugins().InsertPluginCandidate(module, T(("P" + std::to_string(n)).c_str()));
        Exec(*facade, "UPDATE plugins SET scanstate = " + std::to_string(MixedState(n)) +
                          " WHERE plugin_id = " + std::to_string(plugin));
    }
    // PrepareModuleRescan returns the module's plugins in its sorted order.
    const std::vector<TPluginData> plugins = Plugins().PrepareModuleRescan(module, "fp2", false);
    ASSERT_EQ(plugins.size(), static_cast<size_t>(KRows));
    const auto pluginKey = [](const TPluginData& row) {
        // For plugins, states 0 and 4 both count as the first group, and the ids ascend within
        // each group.
        return std::make_tuple(row.mScanState == 0 || row.mScanState == 4 ? 0 : 1, row.mPluginId);
    };
    EXPECT_TRUE(std::is_sorted(plugins.begin(), plugins.end(), [&](const auto& a, const auto& b) {
        return pluginKey(a) < pluginKey(b);
    }));
    // firstDone points at the first row outside the first group, or at the end if there is none.
    const auto firstDone = std::find_if(plugins.begin(), plugins.end(), [](const auto& row) {
        return row.mScanState != 0 && row.mScanState != 4;
    });
    // The rows before firstDone must be exactly the rows of the first group; with MixedState that
    // is 18 rows (9 in state 0 and 9 in state 4).
    EXPECT_EQ(std::count_if(plugins.begin(), firstDone, [](const auto&) { return true; }),
              std::count_if(plugins.begin(), plugins.end(), [](const auto& row) {
                  return row.mScanState == 0 || row.mScanState == 4;
              }));
}

} // namespace

// The facade's asynchronous write variants: with a registered deferred writer each hands its
// arguments over unchanged and leaves the database alone; without one, or once the writer is
// destroyed, each has its synchronous partner's effect before it returns. Effects are compared
// with the partner's on a second database seeded the same way.

#include "BrowserTestSupport.h"

#include <browser/LFileSystem.h>

#include <kestrun/velm_library/MetadataChanges.h>
#include <kestrun/velm_library/MetadataKeys.h>

#include <core/TException.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using browser_test::Exec;
using browser_test::Rows;
namespace kfs = kestrun::filesystem;
namespace vl = kestrun::velm_library;

kfs::path P(const std::filesystem::path& path) {
    return kfs::path(path.string());
}

std::string Of(std::int32_t id) {
    return std::to_string(id);
}

std::string Text(const TString& text) {
    return text.ToStdString();
}

// Writes down every call with its arguments, and keeps the records it cannot print.
class RecordingRegister final : public TForgetable, public IAsyncFileRegister {
public:
    // Holds one entry per register call, in the order of arrival. The tests compare the whole
    // vector, so an extra, missing or reordered call fails.
    std::vector<std::string> calls;
    vl::MetadataChanges changes;
    std::vector<TReferencePair> references;
    TFileUserData userData;
    TCompletion completion;
    // Returned by AddOrUpdateFile so that a test can show the async variant hands back the
    // register's answer rather than an id of its own.
    std::int32_t addResult = 4711;
    // When set, SetUseCount throws before it records anything, so the throwing call leaves no
    // entry in calls.
    bool throwOnUseCount = false;

    // Keeps the completion but never calls it. The edge test relies on this to show that the
    // facade itself does not run the completion when a register is present.
    void UpdateMetadataFromFile(const kfs::path& folder, const TCompletion& given) override {
        calls.push_back("UpdateMetadataFromFile " + folder.native());
        completion = given;
    }
    // Records the path and keeps the changes for an equality check, because MetadataChanges cannot
    // be printed into the call string.
    std::int32_t AddOrUpdateFile(const kfs::path& path, const vl::MetadataChanges& given) override {
        calls.push_back("AddOrUpdateFile " + path.native());
        changes = given;
        return addResult;
    }
    void UpdateCloudManagerData(const kfs::path& path, const TString& editSource,
                                std::int64_t editDate, const TString& cloudSongId,
                                const TString& cloudHashId, bool syncFlag,
                                const std::vector<TReferencePair>& given) override {
        // The edit date is printed in decimal and the sync flag as the word sync or nosync. The
        // reference pairs do not fit in the string, so they are kept separately in references.
        calls.push_back("UpdateCloudManagerData " + path.native() + " " + Text(editSource) + " " +
                        std::to_string(editDate) + " " + Text(cloudSongId) + " " +
                        Text(cloudHashId) + " " + (syncFlag ? "sync" : "nosync"));
        references = given;
    }
    void SetColorAndPendingExport(std::int32_t fileId, std::int32_t colorIndex, bool set) override {
        calls.push_back("SetColorAndPendingExport " + Of(fileId) + " " + Of(colorIndex) + " " +
                        (set ? "set" : "clear"));
    }
    void SetAllColorsAndPendingExport(std::int32_t fileId, std::int32_t colorBits) override {
        calls.push_back("SetAllColorsAndPendingExport " + Of(fileId) + " " + Of(colorBits));
    }
    void SetKeywordForFiles(const std::vector<std::int32_t>& fileIds,
                            const std::vector<TString>& keywords, std::int32_t options) override {
        // The ids come first and then the keywords, each in the order given, with options last.
        // This is the same layout the expected strings in the cases spell out.
        std::string call = "SetKeywordForFiles";
        for (const std::int32_t id : fileIds) {
            call += " " + Of(id);
        }
        for (const TString& keyword : keywords) {
            call += " " + Text(keyword);
        }
        calls.push_back(call + " " + Of(options));
    }
    void DeleteKeyword(std::int32_t keywordId) override {
        calls.push_back("DeleteKeyword " + Of(keywordId));
    }
    void RenameKeyword(std::int32_t keywordId, const TString& newKeywordPath,
                       std::int32_t options) override {
        calls.push_back("RenameKeyword " + Of(keywordId) + " " + Text(newKeywordPath) + " " +
                        Of(options));
    }
    void NoticeFileOperation(const kfs::path& path, std::int32_t value) override {
        calls.push_back("NoticeFileOperation " + path.native() + " " + Of(value));
    }
    void IncreaseUseCount(std::int32_t fileId) override {
        calls.push_back("IncreaseUseCount " + Of(fileId));
    }
    void SetUseCount(std::int32_t fileId, std::int32_t useCount) override {
        // Throws before push_back, so the exception test sees the error and no recorded call.
        if (throwOnUseCount) {
            throw TException(TLocalizedText("register failed"));
        }
        calls.push_back("SetUseCount " + Of(fileId) + " " + Of(useCount));
    }
    void SetUserData(const TFileUserData& given) override {
        calls.push_back("SetUserData " + given.mPath.native());
        userData = given;
    }
    void SynchronizeAvailablePacks(const std::vector<TPackInfo>& packs) override {
        // Names puts a space before each pack. An empty pack list therefore records the bare
        // method name.
        calls.push_back("SynchronizeAvailablePacks" + Names(packs));
    }
    void SynchronizeUnavailablePacks(const std::vector<TPackInfo>& packs) override {
        calls.push_back("SynchronizeUnavailablePacks" + Names(packs));
    }
    void SetDeviceFolderVisibility(const std::vector<std::string>& deviceIds,
                                   std::int32_t visibility,
                                   std::optional<std::int32_t> productId) override {
        std::string call = "SetDeviceFolderVisibility";
        for (const std::string& id : deviceIds) {
            call += " " + id;
        }
        // A missing product id prints as none, which keeps it apart from a product id of 0.
        calls.push_back(call + " " + Of(visibility) + " " +
                        (productId ? Of(*productId) : std::string("none")));
    }

private:
    // Formats each pack as a space, its unique id, an equals sign and its name, in vector order.
    static std::string Names(const std::vector<TPackInfo>& packs) {
        std::string names;
        for (const TPackInfo& pack : packs) {
            names += " " + Text(pack.mUniqueId) + "=" + Text(pack.mName);
        }
        return names;
    }
};

// ---------------------------------------------------------------------------------------------
// A library seeded the same way in each database.

struct Library {
    // The folder holding a.wav, b.wav and fresh.wav on disk.
    std::filesystem::path lib;
    // The ids a, b and keyword are filled in by seeding. Seeding runs once per database and
    // overwrites them, so they end up holding the ids from the last database seeded. The dump
    // equality asserted at the start of the second test shows both databases gave the same ids.
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t keyword = 0;
    // On disk but not yet in the database.
    std::filesystem::path fresh;
};

// A single title value. It is compared by equality with what the register kept, so every call
// builds an identical object.
vl::MetadataChanges SomeChanges() {
    vl::MetadataChanges changes;
    changes.addValue(vl::makeMetadataKeyId("titl"), std::string("Song"));
    return changes;
}

// One pack. Its unique id and name make up the text the SynchronizeAvailablePacks and
// SynchronizeUnavailablePacks expectations spell out.
std::vector<TPackInfo> SomePacks() {
    TPackInfo pack;
    pack.mName = TString("Pack");
    pack.mUniqueId = TString("www.example.com:pack");
    return {pack};
}

// One row per async variant: recorded builds the single call string the register must hear,
// variant calls the async method, and partner calls the synchronous method whose effect the
// variant must match. All three take the Library so that ids are read after SetUp has assigned
// them.
struct VariantCase {
    const char* name;
    // What the register hears.
    std::function<std::string(const Library&)> recorded;
    std::function<void(LFileSystem&, const Library&)> variant;
    std::function<void(LFileSystem&, const Library&)> partner;
};

// The colours are 1 | 4, which is 5, the value the edge test checks on the register's copy. The
// path points at b.wav, which has a row in both databases.
TFileUserData UserDataOf(const Library& l) {
    TFileUserData data;
    data.mPath = P(l.lib / "b.wav");
    data.mUseCount = 7;
    data.mColors = 1 | 4;
    data.mUserMetadata = SomeChanges();
    return data;
}

// Built once on first use. The lambdas only capture nothing and read the Library they are given,
// so the static table stays valid across every test.
const std::vector<VariantCase>& VariantCases() {
    static const std::vector<VariantCase> cases = {
        {"SynchronizeAvailablePacksAsync",
         [](const Library&) {
             return std::string("SynchronizeAvailablePacks www.example.com:pack=Pack");
         },
         [](LFileSystem& f, const Library&) { f.SynchronizeAvailablePacksAsync(SomePacks()); },
         [](LFileSystem& f, const Library&) { f.SynchronizeAvailablePacks(SomePacks()); }},
        {"SynchronizeUnavailablePacksAsync",
         [](const Library&) {
             return std::string("SynchronizeUnavailablePacks www.example.com:pack=Pack");
         },
         [](LFileSystem& f, const Library&) { f.SynchronizeUnavailablePacksAsync(SomePacks()); },
         [](LFileSystem& f, const Library&) { f.SynchronizeUnavailablePacks(SomePacks()); }},
        {"IncreaseUseCountAsync", [](const Library& l) { return "IncreaseUseCount " + Of(l.a); },
         [](LFileSystem& f, const Library& l) { f.IncreaseUseCountAsync(l.a); },
         [](LFileSystem& f, const Library& l) { f.IncreaseUseCount(l.a); }},
        {"SetUseCountAsync", [](const Library& l) { return "SetUseCount " + Of(l.a) + " 9"; },
         [](LFileSystem& f, const Library& l) { f.SetUseCountAsync(l.a, 9); },
         [](LFileSystem& f, const Library& l) { f.SetUseCount(l.a, 9); }},
        {"SetColorAndPendingExportAsync",
         [](const Library& l) { return "SetColorAndPendingExport " + Of(l.a) + " 3 set"; },
         [](LFileSystem& f, const Library& l) { f.SetColorAndPendingExportAsync(l.a, 3, true); },
         [](LFileSystem& f, const Library& l) { f.SetColorAndPendingExport(l.a, 3, true); }},
        {"SetAllColorsAndPendingExportAsync",
         [](const Library& l) { return "SetAllColorsAndPendingExport " + Of(l.a) + " 17"; },
         [](LFileSystem& f, const Library& l) { f.SetAllColorsAndPendingExportAsync(l.a, 17); },
         [](LFileSystem& f, const Library& l) { f.SetAllColorsAndPendingExport(l.a, 17); }},
        {"SetKeywordForFilesAsync",
         [](const Library& l) {
             // Both file ids are followed by the two keywords and the options 0, matching how the
             // recorder joins the arguments.
             return "SetKeywordForFiles " + Of(l.a) + " " + Of(l.b) + " Mood|Calm Tempo 0";
         },
         [](LFileSystem& f, const Library& l) {
             f.SetKeywordForFilesAsync({l.a, l.b}, {TString("Mood|Calm"), TString("Tempo")}, 0);
         },
         [](LFileSystem& f, const Library& l) {
             // The partner applies the same keywords file by file with SetKeywordForFile. The
             // batch variant's effect must equal these two writes together.
             f.SetKeywordForFile(l.a, {TString("Mood|Calm"), TString("Tempo")}, 0);
             f.SetKeywordForFile(l.b, {TString("Mood|Calm"), TString("Tempo")}, 0);
         }},
        {"DeleteKeywordAsync", [](const Library& l) { return "DeleteKeyword " + Of(l.keyword); },
         [](LFileSystem& f, const Library& l) { f.DeleteKeywordAsync(l.keyword); },
         [](LFileSystem& f, const Library& l) { f.DeleteKeyword(l.keyword); }},
        {"RenameKeywordAsync",
         [](const Library& l) { return "RenameKeyword " + Of(l.keyword) + " Genre|Pop 0"; },
         [](LFileSystem& f, const Library& l) {
             f.RenameKeywordAsync(l.keyword, TString("Genre|Pop"), 0);
         },
         [](LFileSystem& f, const Library& l) {
             f.RenameKeyword(l.keyword, TString("Genre|Pop"), 0);
         }},
        {"AddOrUpdateFileAsync",
         [](const Library& l) { return "AddOrUpdateFile " + (l.fresh).string(); },
         [](LFileSystem& f, const Library& l) {
             // fresh.wav is on disk but has no row, so the partner's write inserts one. That is
             // needed for the check that the partner changes something.
             f.AddOrUpdateFileAsync(P(l.fresh), SomeChanges());
         },
         [](LFileSystem& f, const Library& l) { f.AddOrUpdateFile(P(l.fresh), SomeChanges()); }},
        {"UpdateCloudManagerDataAsync",
         [](const Library& l) {
             return "UpdateCloudManagerData " + (l.lib / "a.wav").string() +
                    " editor 1700000000 song-1 hash-1 sync";
         },
         [](LFileSystem& f, const Library& l) {
             // One reference pair, b.wav with a metadata key id. The recorder keeps the pair in
             // references rather than printing it.
             f.UpdateCloudManagerDataAsync(P(l.lib / "a.wav"), TString("editor"), 1700000000,
                                           TString("song-1"), TString("hash-1"), true,
                                           {{P(l.lib / "b.wav"), vl::makeMetadataKeyId("OxFI")}});
         },
         [](LFileSystem& f, const Library& l) {
             f.UpdateCloudManagerData(P(l.lib / "a.wav"), TString("editor"), 1700000000,
                                      TString("song-1"), TString("hash-1"), true,
                                      {{P(l.lib / "b.wav"), vl::makeMetadataKeyId("OxFI")}});
         }},
        {"UpdateMetadataFromFileAsync",
         [](const Library& l) { return "UpdateMetadataFromFile " + l.fresh.string(); },
         [](LFileSystem& f, const Library& l) {
             // An empty completion. The forwarding tests only look at the recorded path and the
             // database effect.
             f.UpdateMetadataFromFileAsync(P(l.fresh), IFileSystemUpdate::TCompletion());
         },
         [](LFileSystem& f, const Library& l) { f.UpdateMetadataFromFile(P(l.fresh)); }},
        {"SetUserDataAsync",
         [](const Library& l) { return "SetUserData " + (l.lib / "b.wav").string(); },
         [](LFileSystem& f, const Library& l) { f.SetUserDataAsync(UserDataOf(l)); },
         [](LFileSystem& f, const Library& l) { f.SetUserData(UserDataOf(l)); }},
        {"SetDeviceFolderVisibilityAsync",
         [](const Library&) {
             // The expected text is the device id, the visibility 2 and the product id 5. The
             // device id matches the device-folder value seeded on b.wav.
             return std::string("SetDeviceFolderVisibility device:kestrun:instr:Synth 2 5");
         },
         [](LFileSystem& f, const Library&) {
             f.SetDeviceFolderVisibilityAsync({"device:kestrun:instr:Synth"}, 2, 5);
         },
         [](LFileSystem& f, const Library&) {
             f.SetDeviceFolderVisibility({"device:kestrun:instr:Synth"}, 2, 5);
         }},
    };
    return cases;
}

// Uses the case's name as the gtest parameter name. The names are unique and contain only letters,
// which gtest requires.
std::string CaseName(const ::testing::TestParamInfo<VariantCase>& info) {
    return info.param.name;
}

// Every table's rows, for comparing two databases.
std::vector<std::string> Dump(LFileSystem& facade) {
    std::vector<std::string> dump;
    // The tables are listed sorted by name. The LIKE pattern skips SQLite's internal tables; its
    // underscore matches any single character.
    for (const std::string& table :
         Rows(facade, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                      "'sqlite_%' ORDER BY name")) {
        // A header line before each table's rows keeps rows of neighbouring tables from running
        // together when two dumps are compared.
        dump.push_back("== " + table);
        for (const std::string& row : Rows(facade, "SELECT * FROM \"" + table + "\"")) {
            dump.push_back(row);
        }
    }
    return dump;
}

long long Written(LFileSystem& facade) {
    // sqlite3_total_changes counts the rows changed by INSERT, UPDATE and DELETE on this
    // connection since it opened. An unchanged count shows no write happened, even one that would
    // leave the dump the same.
    return sqlite3_total_changes(facade.Database()->GetDatabase()->GetHandle());
}

class ForwardingTest : public ::testing::TestWithParam<VariantCase> {
protected:
    void SetUp() override {
        // All three files are written before either database is seeded. fresh.wav is never added,
        // so it stays on disk without a row.
        for (const char* name : {"a.wav", "b.wav", "fresh.wav"}) {
            std::ofstream((mLibrary.lib / name).string()) << "data";
        }
        mLibrary.fresh = mLibrary.lib / "fresh.wav";
        // Both databases come from the same routine, so each variant and its partner start from
        // identical content.
        mFacade = Seeded("files.db");
        mPartner = Seeded("partner.db");
    }

    // A facade over a new database with two files (one a device's folder), a place and a user
    // keyword.
    TPtr<LFileSystem> Seeded(const char* name) {
        TPtr<LFileSystem> facade(new LFileSystem());
        // Opened for update on a new file in the temporary directory, so each test starts from an
        // empty database.
        facade->Open(P(mDir.file(name)), LFileSystem::KOpenForUpdate, 10, 20);
        Library& l = mLibrary;
        l.a = facade->AddOrUpdateFile(P(l.lib / "a.wav"), {});
        // The folder of a device, whose visibility the device writes set.
        vl::MetadataChanges device;
        // Marks b.wav as the folder of the device whose visibility the SetDeviceFolderVisibility
        // cases change, so those writes have a row to affect.
        device.addValue(vl::metadataKeyTable().keyForName("device-folder").mId,
                        std::string("device:kestrun:instr:Synth"));
        l.b = facade->AddOrUpdateFile(P(l.lib / "b.wav"), device);
        // The lib folder has a row of its own after its files were added. That id is registered as
        // the library folder named Lib.
        const std::int32_t place = facade->FileIdFromPath(P(l.lib));
        facade->UpdateLibraryFolders({TLibraryFolder{place, 0, TString("Lib")}});
        // Gives a.wav the user keyword whose id the DeleteKeyword and RenameKeyword cases use.
        facade->SetKeywordForFile(l.a, {TString("Genre|Rock")}, 0);
        l.keyword = facade->FileIdForKeyword(TString("Genre|Rock"));
        return facade;
    }

    // Declared before mLibrary because members initialise in declaration order, and mLibrary's
    // initialiser reads mDir.root().
    kestrun_test::TempDir mDir{"browser"};
    Library mLibrary{mDir.root() / "lib", 0, 0, 0, {}};
    TPtr<LFileSystem> mFacade;
    TPtr<LFileSystem> mPartner;

public:
    // Runs after the members are initialised and before SetUp, so the lib folder exists when SetUp
    // writes the files into it.
    ForwardingTest() { std::filesystem::create_directories(mDir.root() / "lib"); }
};

TEST_P(ForwardingTest, ARegisterReceivesTheArgumentsAndTheDatabaseIsUntouched) {
    const VariantCase& variant = GetParam();
    TPtr<RecordingRegister> recorder(new RecordingRegister());
    // The facade gets a non-owning interface pointer. The second test shows this: once recorder is
    // released, the facade reports no register.
    mFacade->SetAsyncFileRegister(TInterfacePtr<IAsyncFileRegister>(recorder.Get()));
    // Sampled after registration, so only the variant call itself can change the count.
    const long long written = Written(*mFacade);
    const std::vector<std::string> before = Dump(*mFacade);
    variant.variant(*mFacade, mLibrary);
    // Exactly one call is expected. This catches a variant that forwards twice or calls the wrong
    // method.
    EXPECT_EQ(recorder->calls, std::vector<std::string>{variant.recorded(mLibrary)});
    // Both checks are kept: the count catches a write that restores the same content, and the dump
    // catches a change outside this connection's count.
    EXPECT_EQ(Written(*mFacade), written);
    EXPECT_EQ(Dump(*mFacade), before);
}

// Without a register, and once the registered one is gone, the variant writes at once.
TEST_P(ForwardingTest, WithoutARegisterTheVariantHasItsPartnersEffect) {
    const VariantCase& variant = GetParam();
    const std::vector<std::string> seeded = Dump(*mFacade);
    // The precondition for comparing effects: both databases were seeded to identical rows, ids
    // included.
    ASSERT_EQ(Dump(*mPartner), seeded);
    variant.variant(*mFacade, mLibrary);
    variant.partner(*mPartner, mLibrary);
    const std::vector<std::string> expected = Dump(*mPartner);
    // Guards against a case whose partner is a no-op, which would make the equality below prove
    // nothing.
    EXPECT_NE(expected, seeded) << "the partner changes nothing here";
    EXPECT_EQ(Dump(*mFacade), expected);

    // Again on both, after a register was set and destroyed on the variant's side.
    TPtr<RecordingRegister> recorder(new RecordingRegister());
    mFacade->SetAsyncFileRegister(TInterfacePtr<IAsyncFileRegister>(recorder.Get()));
    // Releasing the only owning pointer destroys the recorder, and the facade's registration then
    // reads null.
    recorder = nullptr;
    ASSERT_EQ(mFacade->GetAsyncFileRegister(), nullptr);
    // Each side is written a second time on top of the first, so the comparison also covers
    // repeating the write on data that has already changed.
    variant.variant(*mFacade, mLibrary);
    variant.partner(*mPartner, mLibrary);
    EXPECT_EQ(Dump(*mFacade), Dump(*mPartner));
}

// One instance of both parameterised tests per VariantCase, named by CaseName.
INSTANTIATE_TEST_SUITE_P(EveryVariant, ForwardingTest, ::testing::ValuesIn(VariantCases()),
                         CaseName);

using ForwardingEdges = ForwardingTest;

TEST_F(ForwardingEdges, RecordsTheArgumentsThatDoNotPrint) {
    TPtr<RecordingRegister> recorder(new RecordingRegister());
    mFacade->SetAsyncFileRegister(TInterfacePtr<IAsyncFileRegister>(recorder.Get()));
    // With a register, the return value is the register's addResult, not an id from the database.
    EXPECT_EQ(mFacade->AddOrUpdateFileAsync(P(mLibrary.fresh), SomeChanges()), 4711);
    EXPECT_EQ(recorder->changes, SomeChanges());
    const TFileUserData data = UserDataOf(mLibrary);
    mFacade->SetUserDataAsync(data);
    // Paths are compared through their native strings, since the two sides are different path
    // types.
    EXPECT_EQ(recorder->userData.mPath.native(), data.mPath.native());
    EXPECT_EQ(recorder->userData.mUseCount, 7);
    // 1 | 4 arrives as 5, so the colours were passed through unchanged.
    EXPECT_EQ(recorder->userData.mColors, 5);
    EXPECT_EQ(recorder->userData.mUserMetadata, SomeChanges());
    mFacade->UpdateCloudManagerDataAsync(
        P(mLibrary.lib / "a.wav"), TString(), 0, TString(), TString(), false,
        {{P(mLibrary.lib / "b.wav"), vl::makeMetadataKeyId("OxFI")}});
    // One pair went in, so exactly one must arrive.
    ASSERT_EQ(recorder->references.size(), 1u);
    EXPECT_EQ(recorder->references.front().first.native(), (mLibrary.lib / "b.wav").string());
    EXPECT_EQ(recorder->references.front().second, vl::makeMetadataKeyId("OxFI"));

    // The completion is the register's to call.
    std::vector<std::string> completed;
    mFacade->UpdateMetadataFromFileAsync(
        P(mLibrary.fresh), [&](const kfs::path& path) { completed.push_back(path.native()); });
    // The facade has returned without running the completion, because it handed it to the
    // register.
    EXPECT_TRUE(completed.empty());
    ASSERT_TRUE(recorder->completion);
    // Calling the stored completion reaches the test's lambda with the path it was given.
    recorder->completion(P(mLibrary.fresh));
    EXPECT_EQ(completed, std::vector<std::string>{mLibrary.fresh.string()});
}

TEST_F(ForwardingEdges, GuardsApplyWithARegisterToo) {
    TPtr<RecordingRegister> recorder(new RecordingRegister());
    mFacade->SetAsyncFileRegister(TInterfacePtr<IAsyncFileRegister>(recorder.Get()));
    const long long written = Written(*mFacade);
    // Both 0 and a negative id are tried, on SetUseCount and IncreaseUseCount alike.
    for (const std::int32_t below : {0, -1}) {
        mFacade->SetUseCountAsync(below, 5);
        mFacade->IncreaseUseCountAsync(below);
    }
    TFileUserData noPath = UserDataOf(mLibrary);
    // An empty path makes the SetUserData call fall under the guard.
    noPath.mPath = kfs::path();
    mFacade->SetUserDataAsync(noPath);
    // No call reaches the register and nothing is written. The guards run before any forwarding.
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(Written(*mFacade), written);
}

TEST_F(ForwardingEdges, TheRegistersExceptionsReachTheCaller) {
    TPtr<RecordingRegister> recorder(new RecordingRegister());
    recorder->throwOnUseCount = true;
    mFacade->SetAsyncFileRegister(TInterfacePtr<IAsyncFileRegister>(recorder.Get()));
    // The register's exception is not caught by the facade.
    EXPECT_THROW(mFacade->SetUseCountAsync(mLibrary.a, 5), TException);
}

TEST_F(ForwardingEdges, WithoutARegisterTheCompletionFollowsTheWrite) {
    std::vector<std::string> completed;
    mFacade->UpdateMetadataFromFileAsync(P(mLibrary.fresh), [&](const kfs::path& path) {
        // The write is visible when the completion runs.
        completed.push_back(path.native() + " " + Of(mFacade->FileIdFromPath(path) > 0));
    });
    // One entry ending in 1 means the completion ran once, before UpdateMetadataFromFileAsync
    // returned, and after the row existed.
    EXPECT_EQ(completed, std::vector<std::string>{mLibrary.fresh.string() + " 1"});
    // The id of the write comes back.
    std::ofstream((mLibrary.lib / "other.wav").string()) << "data";
    const std::int32_t id = mFacade->AddOrUpdateFileAsync(P(mLibrary.lib / "other.wav"), {});
    EXPECT_GT(id, 0);
    EXPECT_EQ(id, mFacade->FileIdFromPath(P(mLibrary.lib / "other.wav")));
    // An empty vector of files does nothing.
    const long long written = Written(*mFacade);
    // No file ids with one keyword. The unchanged count shows nothing was written.
    mFacade->SetKeywordForFilesAsync({}, {TString("Mood")}, 0);
    EXPECT_EQ(Written(*mFacade), written);
}

} // namespace

// Keyword rows, their deletion, rename and protection, the metadata component's keyword
// statements and resets, and the user keywords file, on real database files and real text files.

#include "../shared/filesystem/unprivileged_child.h"
#include "AncestorInvariant.h"
#include "FileDbBuilder.h"
#include "RecordTexts.h"

#include <filedb/FileDatabaseVocabulary.h>
#include <filedb/TFileDatabase.h>
#include <filedb/TFileDbMetadata.h>
#include <filedb/UserKeywordsFile.h>

#include <kestrun/filesystem/Path.h>
#include <kestrun/velm_library/DeviceId.h>
#include <kestrun/velm_library/Metadata.h>
#include <kestrun/velm_library/MetadataKeys.h>
#include <kestrun_test/LogCapture.h>

#include <core/TString.h>
#include <quarnix/FourCC.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace filedb_test {
namespace {

using filedb_test::Texts;

namespace kfs = kestrun::filesystem;
using kestrun::velm_library::makeMetadataKeyId;
using kestrun::velm_library::Metadata;

// Every test starts with one place at lib in the builder's directory.
class KeywordsTest : public ::testing::Test {
protected:
    KeywordsTest() { place = db.Place(db.Dir().file("lib"), 0); }

    TTestFileDatabase& Db() { return db.Database(); }
    TFileDbMetadata& Component() { return Db().MetadataComponent(); }

    // A sound file of the place whose metadata holds the keyword values, written as a scan would
    // (which assigns the keywords).
    int FileWith(const std::string& name, const std::vector<std::string>& user,
                 const std::vector<std::string>& system = {}) {
        // WriteMetadata also assigns keyword rows. UKey values are read back as user-keyword, and
        // Keyw values as keyword.
        const int id = db.File(place, name);
        Metadata metadata;
        for (const std::string& path : user) {
            metadata.addValue(makeMetadataKeyId("UKey"), path);
        }
        for (const std::string& path : system) {
            metadata.addValue(makeMetadataKeyId("Keyw"), path);
        }
        Db().WriteMetadata(id, metadata);
        return id;
    }
    // Gives 0 when no keyword row has the path. The tests use this to check that a row was
    // removed.
    int Keyword(const std::string& path) {
        return Db().FindKeywordFileId(TString::FromUtf8(path));
    }
    // The keyword names assigned to a file, by name.
    std::string Assigned(int fileId) {
        // A keyword is a files row. keywords links a file to that row, and only the row's name,
        // the last path level, is listed. For example, Drums|Kick shows as Kick.
        return db.Text("SELECT group_concat(name) FROM (SELECT f.name FROM keywords AS k JOIN "
                       "files AS f ON f.file_id = k.keyw_id WHERE k.file_id = ?1 ORDER BY f.name)",
                       {std::int64_t{fileId}});
    }
    // The values of a key of a file, sorted.
    std::string Values(int fileId, const char* key) {
        // The key is passed by name and turned into its id in SQL by metadatakeyid.
        return db.Text("SELECT group_concat(value) FROM (SELECT mv.value FROM metadata AS md JOIN "
                       "metadata_values AS mv ON mv.id = md.value_id WHERE md.file_id = ?1 AND "
                       "md.key = metadatakeyid(?2) ORDER BY mv.value)",
                       {std::int64_t{fileId}, std::string(key)});
    }
    std::int64_t Flags(int fileId) {
        return db.Scalar("SELECT flags FROM files WHERE file_id = ?1", {std::int64_t{fileId}});
    }
    // Every keyword row with its parent, every assignment and every metadata row, as text.
    std::string Snapshot() {
        // Compares the whole keyword state before and after a call that must change nothing. Any
        // added, moved or renamed row, assignment or value changes the string.
        return db.Text("SELECT group_concat(file_id || '/' || parent_id || '/' || name, ' ') FROM "
                       "(SELECT * FROM files WHERE file_type = ?1 ORDER BY file_id)",
                       {std::int64_t{KKeywordTypeCode}}) +
               " | " +
               db.Text("SELECT group_concat(file_id || '>' || keyw_id, ' ') FROM (SELECT * FROM "
                       "keywords ORDER BY file_id, keyw_id)") +
               " | " +
               db.Text("SELECT group_concat(md.file_id || ':' || md.key || '=' || mv.value, ' ') "
                       "FROM (SELECT * FROM metadata ORDER BY file_id, key, value_id) AS md JOIN "
                       "metadata_values AS mv ON mv.id = md.value_id");
    }
    void ExpectAncestorsInvariant() { EXPECT_EQ(db.Scalar(KAncestorMismatchSql), 0); }

    FileDbBuilder db;
    int place = 0;
};

TEST_F(KeywordsTest, SyncKeepsAssignmentsWithTheMetadata) {
    const int file = FileWith("Kick.wav", {"Drums", "Lead"});
    const int lead = Keyword("Lead");
    ASSERT_GT(lead, 0);
    Metadata metadata;
    metadata.addValue(makeMetadataKeyId("UKey"), std::string("Drums"));
    metadata.addValue(makeMetadataKeyId("UKey"), std::string("Bass"));
    Db().WriteMetadata(file, metadata);
    // The new metadata replaces the assignments: Lead is dropped, Bass is added and Drums stays.
    EXPECT_EQ(Assigned(file), "Bass,Drums");
    // The keyword row stays; only the clean-up removes it.
    EXPECT_EQ(Keyword("Lead"), lead);
}

// Deleting a keyword that only user keywords use removes it and its sub-keywords. It strips those
// paths from each file's user-keyword values and returns, per file, the paths that file lost.
TEST_F(KeywordsTest, DeleteKeywordOnlyUserKeywordsUse) {
    const int one = FileWith("One.wav", {"Drums|Kick"});
    const int two = FileWith("Two.wav", {"Drums|Kick|Soft", "Bass"});
    const int other = FileWith("Other.wav", {"Bass"});
    const int kick = Keyword("Drums|Kick");
    const int soft = Keyword("Drums|Kick|Soft");
    const int drums = Keyword("Drums");
    // Clearing bit 32 everywhere first shows which files the deletion marks.
    db.Exec("UPDATE files SET flags = flags & ~32");

    const TFileDatabase::TKeywordAssignments result = Db().DeleteKeyword(kick);
    // Other used only Bass, so it has no entry.
    ASSERT_EQ(result.size(), 2u);
    EXPECT_THAT(Texts(result.at(one)), testing::ElementsAre("Drums|Kick"));
    EXPECT_THAT(Texts(result.at(two)), testing::ElementsAre("Drums|Kick|Soft"));
    // The keyword and its sub-keyword are gone; the parent stays.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM files WHERE file_id IN (?1, ?2)",
                        {std::int64_t{kick}, std::int64_t{soft}}),
              0);
    EXPECT_EQ(Keyword("Drums"), drums);
    EXPECT_EQ(Assigned(one), "");
    EXPECT_EQ(Assigned(two), "Bass");
    EXPECT_EQ(Values(two, "user-keyword"), "Bass");
    // Every file assigned the keyword or a sub-keyword is marked for export, no other.
    EXPECT_EQ(Flags(one) & 32, 32);
    EXPECT_EQ(Flags(two) & 32, 32);
    EXPECT_EQ(Flags(other) & 32, 0);
    ExpectAncestorsInvariant();
}

// When a system keyword uses the path, the keyword row stays and only the user assignments go.
TEST_F(KeywordsTest, DeleteKeywordThatASystemKeywordUses) {
    const int user = FileWith("User.wav", {"Drums|Kick"});
    const int plugin = FileWith("Plugin.wav", {}, {"Drums|Kick"});
    const int both = FileWith("Both.wav", {"Drums"}, {"Drums"});
    const int kick = Keyword("Drums|Kick");
    const int drums = Keyword("Drums");

    // A file with the path as user and system keyword is no user of it.
    EXPECT_TRUE(Component().GetUserKeywordsByFileId(drums).count(both) == 0);
    const TFileDatabase::TKeywordAssignments result = Db().DeleteKeyword(kick);
    EXPECT_EQ(result.size(), 1u);
    EXPECT_EQ(result.count(user), 1u);
    // The row survives because Plugin still uses the path as a system keyword.
    EXPECT_EQ(Keyword("Drums|Kick"), kick);
    EXPECT_EQ(Assigned(user), "");
    EXPECT_EQ(Values(user, "user-keyword"), "");
    EXPECT_EQ(Assigned(plugin), "Kick");
    EXPECT_EQ(Values(plugin, "keyword"), "Drums|Kick");

    // The mapping of a path carried both ways is kept by the removal of user mappings.
    Component().RemoveUserKeywordFileMappings(drums);
    EXPECT_EQ(Assigned(both), "Drums");
}

// Renaming Kick to its sibling's name, or to its own name, returns an empty result and changes
// nothing.
TEST_F(KeywordsTest, RenameOntoASiblingNameChangesNothing) {
    FileWith("One.wav", {"Drums|Kick", "Drums|Snare"});
    const int kick = Keyword("Drums|Kick");
    const std::string before = Snapshot();
    EXPECT_TRUE(Db().RenameKeyword(kick, TString("Drums|Kick"), TString("Snare")).empty());
    EXPECT_TRUE(Db().RenameKeyword(kick, TString("Drums|Kick"), TString("Kick")).empty());
    EXPECT_EQ(Snapshot(), before);
}

// An empty name or a name containing | is refused before anything is written. Each attempt leaves
// the snapshot and One's flags unchanged.
TEST_F(KeywordsTest, RenameToAnEmptyNameOrOneWithTheSeparatorChangesNothing) {
    const int one = FileWith("One.wav", {"Drums|Kick"});
    FileWith("Two.wav", {"Drums|Kick|Soft"});
    const int kick = Keyword("Drums|Kick");
    const std::int64_t flags = Flags(one);
    const std::string before = Snapshot();
    for (const char* name : {"", "Snare|Hat", "|", "Snare|"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Db().RenameKeyword(kick, TString("Drums|Kick"), TString(name)).empty());
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(Flags(one), flags);
    }
    // Inside a caller's transaction the refusal leaves the transaction usable.
    kestrun::database::Transaction guard;
    Db().BeginTransaction(guard, true);
    EXPECT_TRUE(Db().RenameKeyword(kick, TString("Drums|Kick"), TString("")).empty());
    // The commit succeeds, so the refusal neither rolled back nor broke the caller's transaction.
    EXPECT_NO_THROW(CommitTransactionOrThrow(guard));
}

// The result maps each user file to its old and new paths. The metadata values are rewritten to
// the new path.
TEST_F(KeywordsTest, RenameMovesTheUserAssignments) {
    const int one = FileWith("One.wav", {"Drums|Kick"});
    const int two = FileWith("Two.wav", {"Drums|Kick", "Bass"});
    const int kick = Keyword("Drums|Kick");
    const TFileDatabase::TKeywordRenameResult result =
        Db().RenameKeyword(kick, TString("Drums|Kick"), TString("Snare"));
    ASSERT_EQ(result.size(), 2u);
    for (const int file : {one, two}) {
        EXPECT_THAT(Texts(result.at(file).first), testing::ElementsAre("Drums|Kick"));
        EXPECT_THAT(Texts(result.at(file).second), testing::ElementsAre("Drums|Snare"));
        EXPECT_EQ(Values(file, "user-keyword").find("Drums|Snare") != std::string::npos, true);
        EXPECT_EQ(Values(file, "user-keyword").find("Drums|Kick"), std::string::npos);
    }
    EXPECT_EQ(Assigned(one), "Snare");
    EXPECT_EQ(Assigned(two), "Bass,Snare");
    EXPECT_EQ(Keyword("Drums|Kick"), 0);
    ExpectAncestorsInvariant();
}

// With no file using the keyword, the rename still moves its sub-keywords. The result is empty
// because it lists only files.
TEST_F(KeywordsTest, RenameWithoutUsersMovesTheSubKeywords) {
    const int kick = Db().AddOrUpdateKeyword(TString("Drums|Kick"));
    Db().AddOrUpdateKeyword(TString("Drums|Kick|Soft"));
    const int deep = Db().AddOrUpdateKeyword(TString("A|B|C"));
    Db().AddOrUpdateKeyword(TString("A|B|C|D"));

    EXPECT_TRUE(Db().RenameKeyword(kick, TString("Drums|Kick"), TString("Snare")).empty());
    EXPECT_GT(Keyword("Drums|Snare"), 0);
    EXPECT_GT(Keyword("Drums|Snare|Soft"), 0);
    EXPECT_EQ(Keyword("Drums|Kick"), 0);
    EXPECT_EQ(Keyword("Drums|Kick|Soft"), 0);

    // A keyword three levels deep comes to lie at the second level.
    Db().RenameKeyword(deep, TString("A|B|C"), TString("N"));
    EXPECT_GT(Keyword("A|N"), 0);
    EXPECT_GT(Keyword("A|N|D"), 0);
    EXPECT_EQ(Keyword("A|B|C"), 0);
    // A|B keeps its row after its child moved away.
    EXPECT_GT(Keyword("A|B"), 0);
    ExpectAncestorsInvariant();
}

// The siblings of Kick are Kick and Snare. Soft, one level below Snare, is not included, and an
// unknown id gives none.
TEST_F(KeywordsTest, SiblingsIncludeTheRowItself) {
    const int kick = Db().AddOrUpdateKeyword(TString("Drums|Kick"));
    const int snare = Db().AddOrUpdateKeyword(TString("Drums|Snare"));
    Db().AddOrUpdateKeyword(TString("Drums|Snare|Soft"));
    std::set<int> ids;
    for (const FileDataRecord& record : Db().GetSiblings(kick)) {
        ids.insert(record.mFileId);
    }
    EXPECT_EQ(ids, (std::set<int>{kick, snare}));
    EXPECT_TRUE(Db().GetSiblings(99999).empty());
}

// Returns true when it had to create a missing keyword row. A repeated path counts once, and
// userkeywords then holds the ids of the listed paths.
TEST_F(KeywordsTest, StoreUserKeywordsMakesMissingRows) {
    const int drums = Db().AddOrUpdateKeyword(TString("Drums"));
    EXPECT_TRUE(Db().StoreUserKeywords({TString("Drums"), TString("Bass|Sub"), TString("Drums")}));
    const int sub = Keyword("Bass|Sub");
    ASSERT_GT(sub, 0);
    EXPECT_EQ(db.Text("SELECT group_concat(file_id) FROM (SELECT file_id FROM userkeywords ORDER "
                      "BY file_id)"),
              std::to_string(drums) + "," + std::to_string(sub));
    // All there: nothing made, and the table is refilled.
    EXPECT_FALSE(Db().StoreUserKeywords({TString("Bass|Sub")}));
    // The table is replaced, not appended to, so only Sub's id remains.
    EXPECT_EQ(db.Text("SELECT group_concat(file_id) FROM userkeywords"), std::to_string(sub));
}

// In these calls only the call with arguments true, false sets bit 32. With the last argument true
// the value goes to keyword, with false to user-keyword.
TEST_F(KeywordsTest, SetKeywordMetadataMarksOnlyUserEdits) {
    const int file = db.File(place, "Kick.wav");
    const auto flags = [&] { return Flags(file) & 32; };
    Component().SetKeywordMetadata(file, {TString("Drums")}, std::set<TString>{}, true, true);
    EXPECT_EQ(flags(), 0);
    EXPECT_EQ(Values(file, "keyword"), "Drums");
    Component().SetKeywordMetadata(file, {TString("Bass")}, std::set<TString>{}, false, false);
    EXPECT_EQ(flags(), 0);
    // Empty strings in both sets are ignored. Lead is stored and Bass, added by the previous call,
    // is removed.
    Component().SetKeywordMetadata(file, {TString("Lead"), TString()},
                                   std::set<TString>{TString("Bass"), TString()}, true, false);
    EXPECT_EQ(flags(), 32);
    EXPECT_EQ(Values(file, "user-keyword"), "Lead");
    EXPECT_EQ(Assigned(file), "Drums,Lead");
    // Removing all values with nothing to add clears the key.
    Component().SetKeywordMetadata(file, {}, TAllKeywordValues{}, false, false);
    EXPECT_EQ(Values(file, "user-keyword"), "");
    EXPECT_EQ(Values(file, "keyword"), "Drums");
    // SetFileKeywords is the user edit that marks; nothing for id 0.
    db.Exec("UPDATE files SET flags = flags & ~32");
    Db().SetFileKeywords(file, {TString("Pad")}, {});
    EXPECT_EQ(flags(), 32);
    EXPECT_EQ(Values(file, "user-keyword"), "Pad");
    Db().SetFileKeywords(0, {TString("Pad")}, {});
}

// GetKeywordPaths lists the paths of a keyword and of everything below it.
// GetMetadataKeysForKeywordTree gives the keys under which those paths are used: Drums as a system
// keyword and Kick as a user keyword give both keys for Drums, but only UKey for Kick.
TEST_F(KeywordsTest, KeywordPathsAndKeysOfASubtree) {
    FileWith("One.wav", {"Drums|Kick"}, {"Drums"});
    const int drums = Keyword("Drums");
    const int kick = Keyword("Drums|Kick");
    EXPECT_THAT(Texts(Component().GetKeywordPaths(drums)),
                testing::UnorderedElementsAre("Drums", "Drums|Kick"));
    EXPECT_THAT(Texts(Component().GetKeywordPaths(kick)), testing::ElementsAre("Drums|Kick"));
    EXPECT_TRUE(Component().GetKeywordPaths(0).empty());
    EXPECT_TRUE(Component().GetUserKeywordsByFileId(-1).empty());
    const auto keyw = static_cast<std::int32_t>(makeMetadataKeyId("Keyw"));
    const auto ukey = static_cast<std::int32_t>(makeMetadataKeyId("UKey"));
    EXPECT_THAT(Component().GetMetadataKeysForKeywordTree(drums),
                testing::UnorderedElementsAre(keyw, ukey));
    EXPECT_THAT(Component().GetMetadataKeysForKeywordTree(kick), testing::ElementsAre(ukey));
}

TEST_F(KeywordsTest, WholeDatabaseResets) {
    FileRow plugin;
    plugin.fileType = SFourCC("plug");
    const int plug = db.File(place, "Synth", plugin);
    const int file = FileWith("One.wav", {"Drums|Kick"}, {"Creator|Acme"});
    // Every row gets scanner version 7 and colours 5, so each reset has something to change.
    db.Exec("UPDATE files SET scanner_version = 7, colors = 5");

    Db().MetadataComponent().ResetAllColors();
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM files WHERE colors <> 1"), 0);
    Db().MetadataComponent().ResetScannerVersionForAllPlugins();
    EXPECT_EQ(
        db.Scalar("SELECT scanner_version FROM files WHERE file_id = ?1", {std::int64_t{plug}}), 0);
    EXPECT_EQ(
        db.Scalar("SELECT scanner_version FROM files WHERE file_id = ?1", {std::int64_t{file}}), 7);

    Db().MetadataComponent().RemoveAllKeywords();
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM keywords"), 0);
    EXPECT_EQ(Values(file, "user-keyword") + Values(file, "keyword"), "");
    // Only the root of the keyword tree stays.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM files WHERE file_type = ?1",
                        {std::int64_t{KKeywordTypeCode}}),
              0);
    ExpectAncestorsInvariant();
}

// If deleting metadata fails, the whole removal is rolled back, and the snapshot and assignments
// are unchanged.
TEST_F(KeywordsTest, RemoveAllKeywordsIsAllOrNothing) {
    const int file = FileWith("One.wav", {"Drums|Kick"});
    const std::string before = Snapshot();
    db.Exec("CREATE TEMP TRIGGER injected BEFORE DELETE ON main.metadata BEGIN SELECT "
            "RAISE(ABORT, 'injected failure'); END");
    EXPECT_THROW(Db().MetadataComponent().RemoveAllKeywords(), TException);
    db.Exec("DROP TRIGGER injected");
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Assigned(file), "Kick");
}

TEST_F(KeywordsTest, DeviceFileIds) {
    const std::string builtin =
        kestrun::velm_library::normalizeDeviceId("device:kestrun:instr:Foo");
    const std::string vst =
        kestrun::velm_library::normalizeDeviceId("device:vst:audiofx:Acme:Blue");
    // Both ids must normalise to non-empty strings, or the rows would carry no device id to be
    // found.
    ASSERT_FALSE(builtin.empty());
    ASSERT_FALSE(vst.empty());
    FileRow folder = FolderRow();
    folder.fileType = SFourCC("dfld");
    folder.deviceId = builtin;
    const std::string base = db.Dir().file("core");
    const int core = db.Place(base, 8);
    const int nested = db.Place(base + "/Deep/Nested", 3);
    const int other = db.Place(db.Dir().file("other"), 3);
    FileRow plugin;
    plugin.fileType = SFourCC("plug");
    plugin.deviceId = vst;
    plugin.flags |= 16;
    // Bit 16 is set on the plug-in row, and while it is set the lookup does not find the row.
    const int hidden = db.File(place, "Blue", plugin);

    // Only in the other place: none.
    db.Folder(other, "Foo", folder);
    EXPECT_EQ(Component().GetDeviceFileId("device:kestrun:instr:Foo"), 0);
    // Below a place nested in the core library.
    const int deep = db.Folder(nested, "Foo", folder);
    EXPECT_EQ(Component().GetDeviceFileId("device:kestrun:instr:Foo"), deep);
    // The deep folder is deleted before the direct one is added, so each lookup has one candidate.
    db.Exec("DELETE FROM files WHERE file_id = ?1", {std::int64_t{deep}});
    const int direct = db.Folder(core, "Foo", folder);
    EXPECT_EQ(Component().GetDeviceFileId("device:kestrun:instr:Foo"), direct);

    EXPECT_EQ(Component().GetDeviceFileId("device:vst:audiofx:Acme:Blue"), 0);
    db.Exec("UPDATE files SET flags = flags & ~16 WHERE file_id = ?1", {std::int64_t{hidden}});
    EXPECT_EQ(Component().GetDeviceFileId("device:vst:audiofx:Acme:Blue"), hidden);
    // A string that is not a device id gives 0.
    EXPECT_EQ(Component().GetDeviceFileId("not a device"), 0);
}

// Keywords that no file uses and that no path in the file protects are removed. Keep|Me survives
// but its child Below does not, and Unused goes along with its child. The call returns false
// because it made no row.
TEST_F(KeywordsTest, CleanupKeepsUsedAndProtectedKeywords) {
    const std::string file = db.Dir().file("UserKeywords.txt");
    std::ofstream(file) << "Keep|Me\n";
    FileWith("One.wav", {"Used|Child"});
    Db().AddOrUpdateKeyword(TString("Unused|Child"));
    Db().AddOrUpdateKeyword(TString("Keep|Me|Below"));
    EXPECT_FALSE(Db().DeleteUnreferencedAncestorsAndKeywords(kfs::path(file)));
    EXPECT_GT(Keyword("Used|Child"), 0);
    EXPECT_GT(Keyword("Keep|Me"), 0);
    EXPECT_EQ(Keyword("Unused"), 0);
    EXPECT_EQ(Keyword("Keep|Me|Below"), 0);
    ExpectAncestorsInvariant();
    // A protected path without a row gets one.
    std::ofstream(file) << "New|Path\n";
    // Now New|Path gets a row and the call returns true. Keep|Me, no longer protected, is removed.
    EXPECT_TRUE(Db().CleanupKeywords(kfs::path(file)));
    EXPECT_GT(Keyword("New|Path"), 0);
    EXPECT_EQ(Keyword("Keep|Me"), 0);

    Db().Close();
    // After Close, the clean-up returns false instead of throwing.
    EXPECT_FALSE(Db().CleanupKeywords(kfs::path(file)));
}

// ---- The user keywords file ----

struct KeywordsFileCase {
    // The test name, the raw bytes written in binary, and the expected paths in file order.
    const char* name;
    std::string bytes;
    std::vector<std::string> paths;
};

class UserKeywordsFileTest : public ::testing::TestWithParam<KeywordsFileCase> {
protected:
    kestrun_test::TempDir dir{"keywords"};
};

// Each case is written byte for byte and read back. Valid paths come back in file order with
// duplicates kept, and nothing is logged.
TEST_P(UserKeywordsFileTest, ReadsTheValidPaths) {
    const std::string file = dir.file("UserKeywords.txt");
    std::ofstream(file, std::ios::binary) << GetParam().bytes;
    kestrun_test::LogCapture capture;
    EXPECT_EQ(Texts(LoadUserKeywordsFile(kfs::path(file))), GetParam().paths);
    EXPECT_TRUE(capture.lines().empty());
}

// The leading mark is skipped and CRLF, lone CR and the line-separator sequences all end lines.
// The line starting with a space and paths with an empty level or a leading or trailing bar are
// dropped. Spaces and tabs inside a path are kept.
INSTANTIATE_TEST_SUITE_P(
    Files, UserKeywordsFileTest,
    testing::Values(KeywordsFileCase{"MarkCrLfBlankEmptyLevelDuplicate",
                                     "\xEF\xBB\xBF"
                                     "Drums\r\n Kick\r\nA||B\r\nDrums\r\n",
                                     {"Drums", "Drums"}},
                    KeywordsFileCase{"OnlyTheMark", "\xEF\xBB\xBF", {}},
                    KeywordsFileCase{"LineSeparator",
                                     "Drums|Kick\xE2\x80\xA8"
                                     "Bass\xE2\x80\xA9Lead",
                                     {"Drums|Kick", "Bass", "Lead"}},
                    KeywordsFileCase{"EmptyLinesAndBars", "\n\nA|\n|B\nC\r\rD", {"C", "D"}},
                    KeywordsFileCase{"TextKeptUnchanged",
                                     "Drums |Kick\nDrums\tKick\n",
                                     {"Drums |Kick", "Drums\tKick"}}),
    [](const testing::TestParamInfo<KeywordsFileCase>& info) { return info.param.name; });

// A missing file, a directory and an empty path all give no paths and log nothing.
TEST(UserKeywordsFile, MissingOrNotAFileIsSilent) {
    kestrun_test::TempDir dir{"keywords"};
    std::filesystem::create_directory(dir.file("Folder.txt"));
    kestrun_test::LogCapture capture;
    EXPECT_TRUE(LoadUserKeywordsFile(kfs::path(dir.file("Missing.txt"))).empty());
    EXPECT_TRUE(LoadUserKeywordsFile(kfs::path(dir.file("Folder.txt"))).empty());
    EXPECT_TRUE(LoadUserKeywordsFile(kfs::path()).empty());
    EXPECT_TRUE(capture.lines().empty());
}

TEST(UserKeywordsFile, AnUnreadableFileIsLogged) {
    kestrun_test::TempDir dir{"keywords"};
    const std::string file = dir.file("UserKeywords.txt");
    std::ofstream(file) << "Drums\n";
    ::chmod(dir.root().c_str(), 0755);
    ::chmod(file.c_str(), 0600);
    // The check runs through RunAsNobody with the file at mode 0600, so it cannot be read. The
    // status is the lambda's return value: 1 if paths came back, 0 when a line starts with the
    // prefix, and 2 after printing the captured lines otherwise.
    const int status = fs_test::RunAsNobody([&file] {
        kestrun_test::LogCapture capture;
        if (!LoadUserKeywordsFile(kfs::path(file)).empty()) {
            return 1;
        }
        const std::string prefix = "Database: Couldn't load user keywords file: ";
        for (const std::string& line : capture.lines()) {
            // The message names the localised failure text, empty without the product's texts.
            if (line.rfind(prefix, 0) == 0) {
                return 0;
            }
        }
        for (const std::string& line : capture.lines()) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        return 2;
    });
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace filedb_test

/*
 * Tests the file type table that SFileTypeRegistry builds on first use: its rows and fields, and
 * lookups by id, four-character code, extension and path name. It also tests TFileTypeMask, a set
 * of ids 0 to 127 held as two 64-bit words, and the filter built from it. The first-use tests run
 * in a child process started by EXPECT_EXIT. Before any table lookup, they install a hook with
 * SSetFileTypeBuildHook, which is called during each build. With it they check that threads
 * starting together build the table once, that a build that throws is attempted again, and that a
 * table with an extra row fails an assertion.
 */
#include <quarnix/FileTypeInfo.h>
#include <quarnix/FileTypeMask.h>
#include <quarnix/FileTypeRegistry.h>
#include <quarnix/FileTypes.h>
#include <quarnix/FourCC.h>
#include <quarnix/detail/FileTypeBuildHook.h>

#include <kestrun/assert.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using kestrun::filesystem::path;

namespace {

// SFourCC puts the first character in the highest byte: 'w' is 0x77, 'a' 0x61, 'v' 0x76 and '-'
// 0x2D.
static_assert(SFourCC("wav-") == 0x7761762D);
static_assert(SFourCC("----") == 0x2D2D2D2D);

// Copies the C strings into std::string, so vectors of extensions compare by text rather than by
// pointer.
std::vector<std::string> Texts(const std::vector<const char*>& texts) {
    return {texts.begin(), texts.end()};
}

// ---- Rows -----------------------------------------------------------------------------------

TEST(FileTypeTableTest, HoldsSeventySixRowsWithIdsZeroToSeventySixButFiftyTwo) {
    // Ids run from 0 to 76 with 52 unused, which gives 76 rows, the count the registry must equal.
    const auto& rows = SFileTypeRegistry().FileTypeToInfoMap();
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(AFileTypes::KFileTypeCount));
    for (AFileTypes::TFileType id = 0; id <= 76; ++id) {
        // For each id, count on the map gives 1 when a row exists and 0 when it does not; only id
        // 52 must have none.
        EXPECT_EQ(rows.count(id), id == 52 ? 0u : 1u) << "id " << id;
    }
}

// macType is 0 for rows that have no Mac type.
struct RowCase {
    AFileTypes::TFileType id;
    std::int32_t code;
    const char* description;
    const char* shortName;
    std::vector<std::string> extensions;
    std::int32_t macType;
    bool flag;
};

TEST(FileTypeTableTest, RowsCarryEveryField) {
    const std::vector<RowCase> cases = {
        {0, SFourCC("----"), "", "", {}, 0, false},
        {1, SFourCC("wav-"), "Windows Wave", "Wave", {".wav"}, SFourCC("WAVE"), true},
        {2, SFourCC("aiff"), "Macintosh AIFF", "Aiff", {".aif", ".aiff"}, SFourCC("AIFF"), true},
        {7, SFourCC("bmp-"), "Bmp", "Bmp", {".bmp"}, SFourCC("BMP "), false},
        {11, SFourCC("kvs-"), "Kestrun Velm Set", "Velm Set", {".kvs"}, SFourCC("k-vs"), false},
        {12, SFourCC("kvn-"), "Kestrun Velm Set", "Velm Set", {".kvn"}, SFourCC("k-vn"), false},
        {13,
         SFourCC("kvnb"),
         "Kestrun Velm Set Bundle",
         "Velm Set Bundle",
         {".kvnbundle"},
         SFourCC("kvnb"),
         false},
        {20,
         SFourCC("appl"),
         "Application",
         "Application",
         {".exe", ".com"},
         SFourCC("APPL"),
         false},
        {23, SFourCC("pysc"), "Python Script", "Script", {".py"}, 0, true},
        {26, SFourCC("aupr"), "Audio Unit Preset", "AU Preset", {".aupreset"}, 0, true},
        {35, SFourCC("rex1"), "Propellerheads Rex", "Rex", {".rex", ".rcy"}, SFourCC("REX "), true},
        {36, SFourCC("rex-"), "Propellerheads Rex", "Rex", {".rx2"}, SFourCC("REX "), true},
        {37, SFourCC("xml-"), "XML", "Xml", {}, 0, false},
        {41, SFourCC("exs-"), "EXS", "Exs", {".exs"}, SFourCC(".exs"), false},
        {51,
         SFourCC("kop-"),
         "Kestrun Oxel Device",
         "Oxel Device",
         {".koxd", ".kop"},
         SFourCC("koxd"),
         false},
        {57, SFourCC("dmp-"), "Crash Log", "Dmp", {".dmp"}, SFourCC("DMP "), false},
        {67, SFourCC("xmp-"), "Metadata File", "XMP", {}, 0, false},
        {68, SFourCC("vst3"), "VST3 Preset File", "VST3 Preset", {".vstpreset"}, 0, false},
        {70, SFourCC("scl-"), "Scala Tuning System", "Scala", {".kscl", ".scl"}, 0, false},
        {71, SFourCC("fldr"), "Folder", "", {}, 0, false},
        {72, SFourCC("pfld"), "Project", "", {}, 0, false},
        {73, SFourCC("dfld"), "Device", "", {}, 0, false},
        {74, SFourCC("lfld"), "VelmPack Folder", "", {}, 0, false},
        {75, SFourCC("back"), "Backup Folder", "", {}, 0, false},
        {76, SFourCC("tmpl"), "Templates Folder", "", {}, 0, false},
    };
    const TFileTypeRegistry& registry = SFileTypeRegistry();
    for (const RowCase& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        // InfoForFileType returns a reference to the stored row, whose fields are compared one by
        // one.
        const TFileTypeInfo& row = registry.InfoForFileType(c.id);
        EXPECT_TRUE(row.IsValid());
        EXPECT_EQ(row.mFileType, c.id);
        EXPECT_EQ(row.mFourCC, c.code);
        EXPECT_STREQ(row.mDescription, c.description);
        EXPECT_STREQ(row.mShortName, c.shortName);
        // Extensions are compared in stored order, so a reordered list would fail.
        EXPECT_EQ(Texts(row.mExtensions), c.extensions);
        EXPECT_EQ(row.mMacType, c.macType);
        EXPECT_EQ(row.mFlag, c.flag);
    }
}

// Every row is found again by its code and by each of its extensions; no two rows share a code
// or an extension, and extensions are stored lower-case with their dot.
TEST(FileTypeTableTest, EveryRowIsReachableByCodeAndExtension) {
    const TFileTypeRegistry& registry = SFileTypeRegistry();
    std::set<std::int32_t> codes;
    std::set<std::string> extensions;
    std::size_t extensionCount = 0;
    for (const auto& [id, row] : registry.FileTypeToInfoMap()) {
        SCOPED_TRACE("id " + std::to_string(id));
        EXPECT_EQ(row.mFileType, id);
        ASSERT_NE(row.mDescription, nullptr);
        ASSERT_NE(row.mShortName, nullptr);
        // insert returns false for a code that is already in the set, which would mean two rows
        // share a code.
        EXPECT_TRUE(codes.insert(row.mFourCC).second);
        // Comparing addresses proves that the code lookup returns the very row stored in the map,
        // not an equal copy.
        EXPECT_EQ(&registry.InfoForFourCC(row.mFourCC), &row);
        EXPECT_EQ(AFileTypes::FileTypeFromFourCC(row.mFourCC), id);
        EXPECT_EQ(AFileTypes::FourCCOfFileType(id), row.mFourCC);
        // The extension list is also returned by reference, the same object as the row's.
        EXPECT_EQ(&AFileTypes::ExtensionsOfFileType(id), &row.mExtensions);
        EXPECT_STREQ(AFileTypes::ShortNameOfFileType(id), row.mShortName);
        for (const char* extension : row.mExtensions) {
            const std::string text(extension);
            ++extensionCount;
            EXPECT_TRUE(extensions.insert(text).second) << text;
            // An extension needs at least the dot and one character.
            ASSERT_GE(text.size(), 2u);
            EXPECT_EQ(text[0], '.');
            for (char c : text) {
                EXPECT_FALSE(c >= 'A' && c <= 'Z') << text;
            }
            EXPECT_EQ(&registry.InfoForExtension(text), &row) << text;
        }
    }
    // The set drops duplicates, so equal sizes confirm that no extension appears in two rows or
    // twice in one row.
    EXPECT_EQ(extensions.size(), extensionCount);
}

// ---- Lookups by id and code -----------------------------------------------------------------

TEST(FileTypeLookupTest, IdWithoutRowGivesTheDefaultRow) {
    const TFileTypeRegistry& registry = SFileTypeRegistry();
    // 52 is the gap in the ids, 77 is one past the last, and -1 and 1000 are out of range. All
    // four must give the invalid default row.
    for (AFileTypes::TFileType id : {52, 77, -1, 1000}) {
        SCOPED_TRACE("id " + std::to_string(id));
        const TFileTypeInfo& row = registry.InfoForFileType(id);
        EXPECT_FALSE(row.IsValid());
        EXPECT_EQ(row.mFileType, 0);
        EXPECT_EQ(row.mFourCC, 0);
        EXPECT_EQ(row.mMacType, 0);
        EXPECT_FALSE(row.mFlag);
        EXPECT_TRUE(row.mExtensions.empty());
        EXPECT_STREQ(row.mDescription, "");
        EXPECT_STREQ(row.mShortName, "");
        EXPECT_EQ(AFileTypes::FourCCOfFileType(id), 0);
        EXPECT_TRUE(AFileTypes::ExtensionsOfFileType(id).empty());
        EXPECT_STREQ(AFileTypes::ShortNameOfFileType(id), "");
    }
    // Row 0 is a real row: its code is "----", not the default row's 0.
    EXPECT_TRUE(registry.InfoForFileType(0).IsValid());
    EXPECT_EQ(AFileTypes::FourCCOfFileType(0), SFourCC("----"));
    // Different addresses show that row 0 and the default row are separate objects, even though id
    // 0 is also what an unknown code maps to.
    EXPECT_NE(&registry.InfoForFileType(0), &registry.InfoForFileType(77));
}

TEST(FileTypeLookupTest, FileTypeFromFourCC) {
    // An unknown code gives id 0, the same id as the code "----". The id alone therefore cannot
    // tell the two apart; the check after the loop can.
    const struct {
        std::int32_t code;
        AFileTypes::TFileType expected;
    } cases[] = {
        {SFourCC("----"), 0},  {0, 0},
        {SFourCC("abcd"), 0},  {SFourCC("WAV-"), 0}, // codes are case-sensitive
        {SFourCC("fldr"), 71}, {SFourCC("tmpl"), 76},
        {SFourCC("wav-"), 1},  {SFourCC("rex1"), 35},
        {SFourCC("rex-"), 36}, {SFourCC("WAVE"), 0}, // a Mac type is not a code
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AFileTypes::FileTypeFromFourCC(c.code), c.expected) << std::hex << c.code;
    }
    // InfoForFourCC tells an unknown code apart from row 0 by returning the invalid default row.
    EXPECT_FALSE(SFileTypeRegistry().InfoForFourCC(SFourCC("abcd")).IsValid());
}

TEST(FileTypeLookupTest, InfoForExtensionFoldsCaseAndNeedsTheDot) {
    const struct {
        const char* extension;
        AFileTypes::TFileType expected;
        bool valid;
    } cases[] = {
        {".wav", 1, true},   {".WAV", 1, true},   {".Wav", 1, true},  {".KvnBundle", 13, true},
        {".KOXD", 51, true}, {".kop", 51, true},  {"wav", 0, false},  {"", 0, false},
        {".", 0, false},     {".wav ", 0, false}, {".xml", 0, false}, {".xmp", 0, false},
    };
    for (const auto& c : cases) {
        const TFileTypeInfo& row = SFileTypeRegistry().InfoForExtension(c.extension);
        EXPECT_EQ(row.mFileType, c.expected) << '"' << c.extension << '"';
        EXPECT_EQ(row.IsValid(), c.valid) << '"' << c.extension << '"';
    }
}

// ---- Lookups by path ------------------------------------------------------------------------

struct PathCase {
    std::string path;
    AFileTypes::TFileType expected;
};

const std::vector<PathCase>& PathCases() {
    // The list is static, so it is built once and shared by the path tests and the folder-mask
    // check.
    static const std::vector<PathCase> cases = {
        {"Loop.WAV", 1},
        {"loop.wav", 1},
        {"LOOP.Wav", 1},
        {"Song.KVNBUNDLE", 13},
        {"song.kvn", 12},
        {"song.kvs", 11},
        {"drums.kop", 51},
        {"drums.koxd", 51},
        {"take.tar.gz", 53},
        {"a.b.aif", 2},
        {".aif", 2},
        {"x.rcy", 35},
        {"x.RX2", 36},
        {"crash.DMP", 57},
        {"x.zip", 64},
        {"tuning.kscl", 70},
        {"/lib/Samples/Übung.Wav", 1},
        {"/lib/x.wav.bak", 0},
        {"/lib/dir.wav/readme", 0},
        {"noextension", 0},
        {"endsinadot.", 0},
        {".", 0},
        {"..", 0},
        {"/lib/..", 0},
        {"", 0},
        {"x.xml", 0},
        {"x.xmp", 0},
        {"x.fldr", 0},
        {"x.unknown", 0},
        {"\xff\xfe.wav", 1},
        {"x.\xffwav", 0},
    };
    // Only the last extension of the final name counts: "x.wav.bak" and "dir.wav/readme" give 0,
    // while "a.b.aif" gives 2. A name that is only ".aif" still counts. Folder codes used as
    // extensions, such as "x.fldr", give 0. Non-ASCII bytes before the dot do not stop a match,
    // but one inside the extension does.
    return cases;
}

TEST(FileTypeOfPathTest, TypeComesFromTheLastExtensionOfTheFileName) {
    for (const PathCase& c : PathCases()) {
        EXPECT_EQ(AFileTypes::FileTypeOfPath(path(c.path)), c.expected) << '"' << c.path << '"';
        // With every bit set, the mask version must give the same answer as the plain lookup.
        EXPECT_EQ(AFileTypes::FileTypeOfPathInMask(path(c.path), TFileTypeMask::All()), c.expected)
            << '"' << c.path << '"';
    }
}

TEST(FileTypeOfPathTest, UsesTheNameOnlyNotTheFile) {
    // Neither exists; the second would be a folder name with a file extension.
    EXPECT_EQ(AFileTypes::FileTypeOfPath(path("/no/such/folder/take.flac")), 33);
    // Neither path exists, so the answer comes from the name alone.
    EXPECT_EQ(AFileTypes::FileTypeOfPath(path("/no/such/Project.kvn")), 12);
}

// ---- Masks ----------------------------------------------------------------------------------

constexpr std::uint64_t Bit(int n) {
    // Sets bit n of a word; n must be 0 to 63.
    return std::uint64_t{1} << n;
}

TEST(FileTypeMaskTest, FileTypeOfPathInMaskAnswersOnlyTypesInTheMask) {
    // Every id except 1 is in this mask, in both words.
    const TFileTypeMask withoutWave(~Bit(1), ~std::uint64_t{0});
    const TFileTypeMask onlyWave(Bit(1), 0);
    // Ids from 64 on are bit (id - 64) of the second word, so folder 71 is bit 7.
    const TFileTypeMask onlyFolder(0, Bit(71 - 64));
    const TFileTypeMask onlyScala(0, Bit(70 - 64));
    // Bit 6 of the first word is id 6, while Scala's id 70 is bit 6 of the second word. The cases
    // show that the two are not mixed up.
    const TFileTypeMask onlyPcxBitInFirstWord(Bit(6), 0);
    // Ids 63 and 64 sit on either side of the word boundary: the last bit of the first word and
    // the first bit of the second.
    const TFileTypeMask onlyConfig(Bit(63), 0);
    const TFileTypeMask onlyZip(0, Bit(0));
    const struct {
        const char* name;
        TFileTypeMask mask;
        AFileTypes::TFileType expected;
    } cases[] = {
        {"x.wav", TFileTypeMask::All(), 1},
        {"x.wav", withoutWave, 0},
        {"x.aif", withoutWave, 2},
        {"x.wav", onlyWave, 1},
        {"x.aif", onlyWave, 0},
        {"x.unknown", onlyWave, 0},
        {"x.wav", TFileTypeMask(), 0},
        // Ids from 64 on live in the second word.
        {"t.scl", onlyScala, 70},
        {"t.scl", onlyPcxBitInFirstWord, 0},
        {"p.pcx", onlyScala, 0},
        {"p.pcx", onlyPcxBitInFirstWord, 6},
        {"c.kppc", onlyConfig, 63},
        {"c.kppc", onlyZip, 0},
        {"z.zip", onlyZip, 64},
        {"z.zip", onlyConfig, 0},
    };
    for (const auto& c : cases) {
        // Masks are printed in hex so that a failure shows which bits were set.
        EXPECT_EQ(AFileTypes::FileTypeOfPathInMask(path(c.name), c.mask), c.expected)
            << c.name << " in (" << std::hex << c.mask.First() << ", " << c.mask.Second() << ")";
    }
    // No extension leads to a folder kind.
    for (const PathCase& c : PathCases()) {
        // The folder kinds have no extensions, so no path case can match a mask that holds only
        // folder 71.
        EXPECT_EQ(AFileTypes::FileTypeOfPathInMask(path(c.path), onlyFolder), 0) << c.path;
    }
}

TEST(FileTypeMaskTest, MatchesPathTestsTheBitOfThePathsType) {
    const TFileTypeMask onlyWave(Bit(1), 0);
    // Bit 0 is id 0, the type of any name with no known extension.
    const TFileTypeMask onlyNoType(Bit(0), 0);
    // The bitwise or makes a mask holding the ids of both masks, across both words.
    const TFileTypeMask waveAndZip = onlyWave | TFileTypeMask(0, Bit(0));
    const struct {
        const char* name;
        TFileTypeMask mask;
        bool expected;
    } cases[] = {
        {"x.wav", onlyWave, true},
        {"x.WAV", onlyWave, true},
        {"x.aif", onlyWave, false},
        // A name of no known type is type 0.
        {"x.unknown", onlyWave, false},
        {"x.unknown", onlyNoType, true},
        {"noextension", onlyNoType, true},
        {"x.wav", onlyNoType, false},
        {"x.zip", waveAndZip, true},
        {"x.wav", waveAndZip, true},
        {"x.kppc", waveAndZip, false},
        {"anything.at.all", TFileTypeMask::All(), true},
        {"x.wav", TFileTypeMask(), false},
    };
    for (const auto& c : cases) {
        // MatchesPath takes the type of the path and tests its bit, so "x.unknown" matches a mask
        // that holds only id 0.
        EXPECT_EQ(c.mask.MatchesPath(path(c.name)), c.expected) << c.name;
    }
}

TEST(FileTypeMaskTest, ContainsKeepsIdsOutsideTheMaskRangeOut) {
    const TFileTypeMask all = TFileTypeMask::All();
    EXPECT_TRUE(all.Contains(0));
    // The two words hold ids 0 to 127; 128 and -1 lie outside and must not be counted as
    // contained.
    EXPECT_TRUE(all.Contains(127));
    EXPECT_FALSE(all.Contains(128));
    EXPECT_FALSE(all.Contains(-1));
}

TEST(FileTypeMaskTest, FilterHoldsACopyOfTheMask) {
    TFileTypeMask mask(Bit(2), 0);
    // The filter is made from the mask with bit 2 (AIFF). Reassigning the mask afterwards to wave
    // only must not change the filter.
    const std::function<bool(const path&)> filter = TFileTypeMaskFilter(mask);
    mask = TFileTypeMask(Bit(1), 0);
    EXPECT_TRUE(filter(path("/lib/a.aif")));
    EXPECT_TRUE(filter(path("/lib/a.AIFF")));
    EXPECT_FALSE(filter(path("/lib/a.wav")));
    // A name with no extension is type 0, which is not in the mask.
    EXPECT_FALSE(filter(path("/lib/a")));
}

// ---- First use ------------------------------------------------------------------------------
// These run in a re-executed child process, where the table has not been built yet.

class FileTypeFirstUseTest : public ::testing::Test {
protected:
    // The "threadsafe" style runs the child by re-executing the test program, so the table starts
    // unbuilt and threads may be started. The previous style is saved and restored, so other tests
    // keep it.
    void SetUp() override {
        mSavedStyle = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, mSavedStyle); }

private:
    std::string mSavedStyle;
};

// Each child is a new process, so the count starts at 0 in each first-use test.
std::atomic<int> gBuildAttempts{0};

// The sleep holds the first build open, so the other threads call in while it is still running.
void CountAndDawdle(TFileTypeRegistry&) {
    ++gBuildAttempts;
    // Keeps the build running while the other threads arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

[[noreturn]] void Fail(const char* what) {
    std::fputs(what, stderr);
    std::fflush(stderr);
    // _Exit ends the child at once with code 2, running no atexit handlers or destructors, so
    // EXPECT_EXIT sees a failure code and the message is already flushed.
    std::_Exit(2);
}

void ConcurrentFirstUse() {
    // The hook must be set before any table lookup in the child, or the build it watches would
    // already have happened.
    SSetFileTypeBuildHook(&CountAndDawdle);
    constexpr int KThreads = 8;
    std::latch start(KThreads);
    // Each thread writes only its own slot, and the slots are read only after every join, so no
    // locking is needed.
    std::vector<const TFileTypeRegistry*> seen(KThreads, nullptr);
    std::vector<std::size_t> rowCounts(KThreads, 0);
    std::vector<int> wrongAnswers(KThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < KThreads; ++i) {
        threads.emplace_back([&, i] {
            // Waits until all eight threads have arrived, so their first lookups start together
            // and fall within the first build's sleep.
            start.arrive_and_wait();
            // Half begin with a path lookup, half with the registry itself.
            if (i % 2 == 0 && AFileTypes::FileTypeOfPath(path("Loop.WAV")) != 1) {
                ++wrongAnswers[i];
            }
            const TFileTypeRegistry& registry = SFileTypeRegistry();
            seen[i] = &registry;
            rowCounts[i] = registry.FileTypeToInfoMap().size();
            if (AFileTypes::FileTypeFromFourCC(SFourCC("fldr")) != 71 ||
                AFileTypes::FileTypeOfPath(path("drums.koxd")) != 51) {
                ++wrongAnswers[i];
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // More than one build attempt would mean two threads built the table.
    if (gBuildAttempts != 1) {
        Fail("the table was not built exactly once");
    }
    for (int i = 0; i < KThreads; ++i) {
        // Every thread must have seen the same registry object, with all 76 rows and correct
        // answers.
        if (seen[i] != seen[0] || rowCounts[i] != 76 || wrongAnswers[i] != 0) {
            Fail("a thread saw an incomplete table");
        }
    }
    // The child must end by exiting, and code 0 is what marks success to EXPECT_EXIT.
    std::exit(0);
}

TEST_F(FileTypeFirstUseTest, ThreadsStartingTogetherBuildTheTableOnce) {
    EXPECT_EXIT(ConcurrentFirstUse(), ::testing::ExitedWithCode(0), "");
}

void ThrowOnFirstAttempt(TFileTypeRegistry&) {
    // The counter is incremented before the test, so only the first build attempt throws.
    if (++gBuildAttempts == 1) {
        throw std::runtime_error("first build fails");
    }
}

void RetryAfterFailedBuild() {
    SSetFileTypeBuildHook(&ThrowOnFirstAttempt);
    try {
        // The first call must pass the hook's exception on to the caller; returning normally
        // counts as failure.
        SFileTypeRegistry();
        Fail("the first build did not throw");
    } catch (const std::runtime_error&) {
    }
    // A path lookup is the second call here. It must build again, which makes 2 attempts, and fill
    // all 76 rows.
    if (AFileTypes::FileTypeOfPath(path("x.wav")) != 1 || gBuildAttempts != 2 ||
        SFileTypeRegistry().FileTypeToInfoMap().size() != 76) {
        Fail("the second call did not build the table");
    }
    // Once a build has succeeded, further calls must not build again.
    SFileTypeRegistry();
    if (gBuildAttempts != 2) {
        Fail("a built table was built again");
    }
    std::exit(0);
}

TEST_F(FileTypeFirstUseTest, AFailedBuildIsRunAgainByTheNextCall) {
    EXPECT_EXIT(RetryAfterFailedBuild(), ::testing::ExitedWithCode(0), "");
}

void AddStrayRow(TFileTypeRegistry& registry) {
    // Adds a 77th row, one more than KFileTypeCount, which makes the finished table the wrong
    // size.
    registry.AddFileType(77, SFourCC("stry"), "Stray");
}

void BuildWithAStrayRow() {
    // The hook prints each failed assertion to stderr, where EXPECT_EXIT can match it against the
    // expected text.
    kestrun::add_assertion_hook([](const char* expression, const char* file, int line) {
        std::fprintf(stderr, "assertion '%s' in %s:%d\n", expression, file, line);
    });
    SSetFileTypeBuildHook(&AddStrayRow);
    SFileTypeRegistry();
}

TEST_F(FileTypeFirstUseTest, ATableOfTheWrongSizeAborts) {
    // The test expects the size assertion to end the child with SIGABRT. The regex escapes the
    // dots and parentheses of the printed expression.
    EXPECT_EXIT(BuildWithAStrayRow(), ::testing::KilledBySignal(SIGABRT),
                "assertion 'sRegistry\\.mFileTypeToInfoMap\\.size\\(\\) == "
                "AFileTypes::KFileTypeCount' in FileTypes:552");
}

} // namespace

/*
 * Tests for BrowserId parsing, relative-path decoding and appending, its text form, its copy and
 * move behaviour, and the fixed places declared in BrowserPlaces. A parameter table drives
 * validity and the decoded fragment. Other tests show how appended components join with ':', why
 * invalid identifiers ignore appends, and when text() goes empty. browserIdForEntry and its two
 * factories are checked to choose between a "FileId_<n>" component and the entry's name, depending
 * on the entry type and id.
 */
#include <kestrun/velm_library/BrowserId.h>
#include <kestrun/velm_library/BrowserPlaces.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace kv = kestrun::velm_library;

namespace {

// One row of the read table: name labels the generated test, text is the raw input, and valid and
// relPath are what the parser must report; every invalid row expects relPath "".
struct ValidityCase {
    const char* name;
    const char* text;
    bool valid;
    const char* relPath;
};

// Lets gtest print a parameter by its case name rather than dumping the struct's bytes in failure
// messages.
void PrintTo(const ValidityCase& c, std::ostream* os) {
    *os << c.name;
}

class BrowserIdRead : public testing::TestWithParam<ValidityCase> {};

// Each getter is called twice, so a result the identifier keeps after its first parse must match
// the first answer exactly.
TEST_P(BrowserIdRead, ValidityAndRelativePath) {
    const ValidityCase& c = GetParam();
    const kv::BrowserId id(c.text);
    EXPECT_EQ(id.isValid(), c.valid) << c.text;
    EXPECT_EQ(id.decodedRelPath(), c.relPath) << c.text;
    // Asking again reads the cached forms.
    EXPECT_EQ(id.isValid(), c.valid) << c.text;
    EXPECT_EQ(id.decodedRelPath(), c.relPath) << c.text;
}

// The accepted form is a lowercase view, query, color or userfolder scheme, then a non-empty path
// with no authority; surrounding blanks are trimmed and query items are ignored. The fragment is
// percent-decoded into the relative path, so "#a%3Ab%25" becomes "a:b%", and a bad escape such as
// "50%" makes the whole identifier invalid.
const ValidityCase kValidityCases[] = {
    {"View", "view:X-Drums", true, ""},
    {"Query", "query:Samples", true, ""},
    {"Color", "color:3", true, ""},
    {"UserFolder", "userfolder:/Music/Loops", true, ""},
    {"UpperCaseScheme", "View:X-Drums", false, ""},
    {"EmptyPath", "view:", false, ""},
    {"EmptyPathWithFragment", "query:#Drums", false, ""},
    {"Host", "view://host/X-Drums", false, ""},
    {"EmptyAuthority", "userfolder:///Music", false, ""},
    {"OtherScheme", "foo:X", false, ""},
    {"DeviceScheme", "device:kestrun:instr:X", false, ""},
    {"NoScheme", "X-Drums", false, ""},
    {"Empty", "", false, ""},
    {"BlanksAround", "  query:Samples#Drums \n", true, "Drums"},
    {"EscapedBlank", "query:Samples#Drums%20Kits", true, "Drums Kits"},
    {"EscapedColonAndPercent", "query:Samples#a%3Ab%25", true, "a:b%"},
    {"FragmentKeepsColons", "query:Samples#Drums:Kicks", true, "Drums:Kicks"},
    {"EmptyFragment", "query:Samples#", true, ""},
    {"MalformedEscape", "query:Samples#50%", false, ""},
    {"BadEscape", "query:Samples#%zz", false, ""},
    {"InvalidWithFragment", "foo:X#Drums", false, ""},
    {"QueryItemsIgnored", "query:Samples?x=1#Drums", true, "Drums"},
};

// Each row's name becomes the test suffix, so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, BrowserIdRead, testing::ValuesIn(kValidityCases),
                         [](const testing::TestParamInfo<ValidityCase>& info) {
                             return std::string(info.param.name);
                         });

// With no fragment the first component stands alone and later ones are joined with ':'. Example:
// "a", then "b", gives "a:b".
TEST(BrowserIdAppend, JoinsComponentsWithColons) {
    kv::BrowserId id("query:Samples");
    id.appendToRelPath("a");
    EXPECT_EQ(id.decodedRelPath(), "a");
    id.appendToRelPath("b");
    EXPECT_EQ(id.decodedRelPath(), "a:b");
    EXPECT_TRUE(id.isValid());

    kv::BrowserId drums("query:Samples");
    EXPECT_EQ(drums.withAppendedRelPath("Drums").withAppendedRelPath("Kicks").decodedRelPath(),
              "Drums:Kicks");
    EXPECT_EQ(drums.decodedRelPath(), "");
}

// Appended components are stored raw, not escaped: "Kick 1%" comes back verbatim after the decoded
// "Drums Kits".
TEST(BrowserIdAppend, ContinuesTheDecodedFragment) {
    kv::BrowserId id("query:Samples#Drums%20Kits");
    id.appendToRelPath("Kick 1%");
    EXPECT_EQ(id.decodedRelPath(), "Drums Kits:Kick 1%");

    // A fragment that was not read yet is decoded first.
    kv::BrowserId unread("query:Samples#a%2Fb");
    EXPECT_EQ(unread.withAppendedRelPath("c").decodedRelPath(), "a/b:c");

    // An empty fragment is a relative path too.
    kv::BrowserId empty("query:Samples#");
    EXPECT_EQ(empty.withAppendedRelPath("c").decodedRelPath(), ":c");
}

// Appending "" creates an empty first component. The path then exists, so the next append adds a
// separator: "" then "a" gives ":a".
TEST(BrowserIdAppend, EmptyComponents) {
    kv::BrowserId id("query:Samples");
    id.appendToRelPath("");
    EXPECT_EQ(id.decodedRelPath(), "");
    id.appendToRelPath("a");
    EXPECT_EQ(id.decodedRelPath(), ":a");
}

// Each of these texts fails to parse, so appends are dropped and decodedRelPath stays "". A
// default-constructed identifier behaves the same way below.
TEST(BrowserIdAppend, NoEffectOnInvalidIdentifiers) {
    for (const char* text : {"foo:X", "view:", "View:X", "query:Samples#50%", ""}) {
        kv::BrowserId id(text);
        id.appendToRelPath("a");
        EXPECT_FALSE(id.isValid()) << text;
        EXPECT_EQ(id.decodedRelPath(), "") << text;
    }
    kv::BrowserId empty;
    empty.appendToRelPath("a");
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.withAppendedRelPath("b").decodedRelPath(), "");
}

// text() returns the trimmed source only while the identifier is unmodified and valid; after an
// in-memory append, or for an invalid identifier, it returns "". makeQueryBrowserId
// percent-encodes the name (blank %20, '#' %23, '?' %3F), while makeViewBrowserId keeps "X-Drums"
// as is.
TEST(BrowserIdText, TextUntilExtendedInMemory) {
    kv::BrowserId id(" query:Samples#Drums ");
    EXPECT_EQ(id.text(), "query:Samples#Drums");
    id.appendToRelPath("Kicks");
    EXPECT_EQ(id.text(), "");
    EXPECT_EQ(kv::BrowserId("foo:X").text(), "");
    EXPECT_EQ(kv::makeQueryBrowserId("My Place #1?").text(), "query:My%20Place%20%231%3F");
    EXPECT_EQ(kv::makeViewBrowserId("X-Drums").text(), "view:X-Drums");
}

// type is a raw int that is cast to EntryType, so out-of-range values such as -1 and 32 can be
// tried; component is the expected last path component.
struct EntryCase {
    const char* name;
    std::int32_t type;
    kv::EntryId id;
    const char* component;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name;
}

class BrowserIdForEntry : public testing::TestWithParam<EntryCase> {};

// The parent must stay "Drums" after every call. makeEntryChildFactory must agree with
// browserIdForEntry, while makeNamedChildFactory uses the name "kick.wav" for every row.
TEST_P(BrowserIdForEntry, AppendsOneComponent) {
    const EntryCase& c = GetParam();
    const kv::BrowserId parent("query:Samples#Drums");
    const kv::BrowserId child =
        kv::browserIdForEntry(parent, static_cast<kv::EntryType>(c.type), c.id, "kick.wav");
    EXPECT_EQ(child.decodedRelPath(), std::string("Drums:") + c.component);
    EXPECT_EQ(parent.decodedRelPath(), "Drums");

    const kv::BrowserId fromFactory =
        kv::makeEntryChildFactory(parent)(static_cast<kv::EntryType>(c.type), c.id, "kick.wav");
    EXPECT_EQ(fromFactory.decodedRelPath(), child.decodedRelPath());
    const kv::BrowserId named =
        kv::makeNamedChildFactory(parent)(static_cast<kv::EntryType>(c.type), c.id, "kick.wav");
    EXPECT_EQ(named.decodedRelPath(), "Drums:kick.wav");
}

// A "FileId_<n>" component appears only when the id's first field is 0, its second is non-zero,
// and the type is not one of 2, 9, 29 or 31; otherwise the name is used. n is the signed decimal
// of the second field, tested at both int64 limits.
const EntryCase kEntryCases[] = {
    {"FileId", 0, {0, 42}, "FileId_42"},
    {"NegativeFileId", 0, {0, -5}, "FileId_-5"},
    {"LargestFileId", 1, {0, INT64_MAX}, "FileId_9223372036854775807"},
    {"SmallestFileId", 1, {0, INT64_MIN}, "FileId_-9223372036854775808"},
    {"NoFileId", 0, {0, 0}, "kick.wav"},
    {"OtherKind", 0, {1, 42}, "kick.wav"},
    {"NamedType2", 2, {0, 42}, "kick.wav"},
    {"NamedType9", 9, {0, 42}, "kick.wav"},
    {"NamedType29", 29, {0, 42}, "kick.wav"},
    {"NamedType31", 31, {0, 42}, "kick.wav"},
    {"Type30", 30, {0, 42}, "FileId_42"},
    {"Type32", 32, {0, 42}, "FileId_42"},
    {"NegativeType", -1, {0, 42}, "FileId_42"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BrowserIdForEntry, testing::ValuesIn(kEntryCases),
                         [](const testing::TestParamInfo<EntryCase>& info) {
                             return std::string(info.param.name);
                         });

// A child built from an invalid parent is invalid too and has no relative path.
TEST(BrowserIdForEntryOfInvalidParent, StaysInvalid) {
    const kv::BrowserId child =
        kv::browserIdForEntry(kv::BrowserId("foo:X"), kv::EntryType{}, {0, 42}, "x");
    EXPECT_FALSE(child.isValid());
    EXPECT_EQ(child.decodedRelPath(), "");
}

// Copies are independent, so extending the copy leaves original at "Drums". Moving leaves the
// source invalid with an empty relative path.
TEST(BrowserIdValue, CopiesAreDeepAndMovesEmptyTheSource) {
    kv::BrowserId original("query:Samples");
    original.appendToRelPath("Drums");

    kv::BrowserId copy(original);
    EXPECT_EQ(copy.decodedRelPath(), "Drums");
    copy.appendToRelPath("Kicks");
    EXPECT_EQ(copy.decodedRelPath(), "Drums:Kicks");
    EXPECT_EQ(original.decodedRelPath(), "Drums");

    kv::BrowserId assigned("view:X-Drums");
    assigned = copy;
    EXPECT_EQ(assigned.decodedRelPath(), "Drums:Kicks");
    // Self-assignment must not clear or corrupt the value, including its extended relative path.
    assigned = assigned; // self-assignment keeps the value
    EXPECT_EQ(assigned.decodedRelPath(), "Drums:Kicks");

    kv::BrowserId moved(std::move(copy));
    EXPECT_EQ(moved.decodedRelPath(), "Drums:Kicks");
    EXPECT_FALSE(copy.isValid());
    EXPECT_EQ(copy.decodedRelPath(), "");

    kv::BrowserId moveAssigned;
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned.decodedRelPath(), "Drums:Kicks");
    EXPECT_FALSE(moved.isValid());

    // A copy of an identifier not parsed yet parses on its own.
    const kv::BrowserId pending("query:Samples#Loops");
    const kv::BrowserId pendingCopy(pending);
    EXPECT_EQ(pendingCopy.decodedRelPath(), "Loops");
    EXPECT_EQ(pending.decodedRelPath(), "Loops");

    // Constructing from a temporary default identifier moves an empty value; the result stays
    // invalid.
    kv::BrowserId fromEmpty(kv::BrowserId{});
    EXPECT_FALSE(fromEmpty.isValid());
}

TEST(BrowserPlaces, TextsOfTheFixedPlaces) {
    // Holds references, not copies, so the checks run against the global place objects themselves.
    const struct {
        const kv::BrowserId& id;
        const char* text;
    } places[] = {
        {kv::KQueryAudioFxBrowserId, "query:AudioFx"},
        {kv::KQueryClipsBrowserId, "query:Clips"},
        {kv::KQueryCloudBrowserId, "query:Cloud"},
        {kv::KQueryCurrentProjectBrowserId, "query:CurrentProject"},
        {kv::KQueryDrumsBrowserId, "query:Drums"},
        {kv::KQueryEverythingBrowserId, "query:Everything"},
        {kv::KQueryGroovesBrowserId, "query:Grooves"},
        {kv::KQuerySynthsBrowserId, "query:Synths"},
        {kv::KQueryVelmPacksBrowserId, "query:VelmPacks"},
        {kv::KQueryLocalTransferBrowserId, "query:LocalTransfer"},
        {kv::KQueryO4VBrowserId, "query:O4V"},
        {kv::KQueryMidiFxBrowserId, "query:MidiFx"},
        {kv::KQueryPluginsBrowserId, "query:Plugins"},
        {kv::KQuerySamplesBrowserId, "query:Samples"},
        {kv::KQuerySoundsBrowserId, "query:Sounds"},
        {kv::KQueryTempBrowserId, "query:Temp"},
        {kv::KQueryTemplatesBrowserId, "query:Templates"},
        {kv::KQueryUserLibraryBrowserId, "query:UserLibrary"},
        {kv::KViewAudioFxBrowserId, "view:X-AudioFx"},
        {kv::KViewClipsBrowserId, "view:X-Clips"},
        {kv::KViewDrumsBrowserId, "view:X-Drums"},
        {kv::KViewGroovesBrowserId, "view:X-Grooves"},
        {kv::KViewSynthsBrowserId, "view:X-Synths"},
        {kv::KViewO4VBrowserId, "view:X-O4V"},
        {kv::KViewMidiFxBrowserId, "view:X-MidiFx"},
        {kv::KViewPluginsBrowserId, "view:X-Plugins"},
        {kv::KViewSamplesBrowserId, "view:X-Samples"},
        {kv::KViewSoundsBrowserId, "view:X-Sounds"},
        {kv::KViewTemplatesBrowserId, "view:X-Templates"},
        {kv::KViewTuningsBrowserId, "view:X-Tunings"},
        {kv::KViewModulatorsBrowserId, "view:X-Modulators"},
    };
    // Each place must be valid, keep its exact text and have an empty relative path.
    for (const auto& place : places) {
        EXPECT_TRUE(place.id.isValid()) << place.text;
        EXPECT_EQ(place.id.text(), place.text);
        EXPECT_EQ(place.id.decodedRelPath(), "") << place.text;
        // Children are copies; the place itself never changes.
        EXPECT_EQ(place.id.withAppendedRelPath("a").decodedRelPath(), "a") << place.text;
        EXPECT_EQ(place.id.text(), place.text);
    }
}

} // namespace

/*
 * Tests the path type itself. It covers splitting a path into root name, root directory, relative
 * part, parent, filename, stem and elements by the version three rules, including the "//<name"
 * virtual roots. It also covers forward, backward and reverse iteration, joining, element-wise
 * comparison and hashing, and conversion between UTF-16 and UTF-8. The remaining tests cover
 * quoting in log lines, the hidden-element check, and the helpers that convert between paths and
 * TString. The parameterised suites run one body over a table of cases, and Elements turns forward
 * iteration into a list of strings so that whole sequences can be compared.
 */
#include <kestrun/filesystem/Path.h>
#include <kestrun/filesystem/PathString.h>
#include <kestrun/logging/LogLine.h>

#include "filesystem_test_support.h"

#include <kestrun_test/CaseName.h>

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
using kfs::path;

// Collects the forward iteration of a path so that a case can compare the full element sequence at
// once.
std::vector<std::string> Elements(const path& p) {
    std::vector<std::string> result;
    for (const path& element : p) {
        result.push_back(element.string());
    }
    return result;
}

// The expected result of every decomposition member for one input; root_path is checked as
// rootName followed by rootDirectory and is not stored.
struct DecompositionCase {
    const char* text;
    const char* rootName;
    const char* rootDirectory;
    const char* relativePath;
    const char* parentPath;
    const char* filename;
    const char* stem;
    bool absolute;
    std::vector<std::string> elements;
};

class PathDecompositionTest : public testing::TestWithParam<DecompositionCase> {};

TEST_P(PathDecompositionTest, FollowsVersionThreeRules) {
    const DecompositionCase& c = GetParam();
    const path p(c.text);
    // The stored text must come back byte for byte, which shows that construction never
    // normalises.
    EXPECT_EQ(p.string(), c.text) << "kept as written";
    EXPECT_EQ(p.root_name().string(), c.rootName);
    EXPECT_EQ(p.root_directory().string(), c.rootDirectory);
    EXPECT_EQ(p.root_path().string(), std::string(c.rootName) + c.rootDirectory);
    EXPECT_EQ(p.relative_path().string(), c.relativePath);
    EXPECT_EQ(p.parent_path().string(), c.parentPath);
    EXPECT_EQ(p.filename().string(), c.filename);
    EXPECT_EQ(p.stem().string(), c.stem);
    // has_stem must agree with a non-empty expected stem.
    EXPECT_EQ(p.has_stem(), std::string(c.stem) != "");
    EXPECT_EQ(p.is_absolute(), c.absolute);
    EXPECT_EQ(Elements(p), c.elements);
}

// "/a/" yields a "." filename and element. A bare "//<mem" has a root name but no root directory,
// so it is not absolute. For "//<mem>/a" the parent "//<mem>/" keeps its separator because it is
// the root path.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathDecompositionTest,
    testing::Values(
        DecompositionCase{"/a/b", "", "/", "a/b", "/a", "b", "b", true, {"/", "a", "b"}},
        DecompositionCase{"/a/", "", "/", "a/", "/a", ".", ".", true, {"/", "a", "."}},
        DecompositionCase{"/", "", "/", "", "", "/", "/", true, {"/"}},
        DecompositionCase{"a/b.txt", "", "", "a/b.txt", "a", "b.txt", "b", false, {"a", "b.txt"}},
        DecompositionCase{
            "x.tar.gz", "", "", "x.tar.gz", "", "x.tar.gz", "x.tar", false, {"x.tar.gz"}},
        DecompositionCase{"..", "", "", "..", "", "..", "..", false, {".."}},
        DecompositionCase{"", "", "", "", "", "", "", false, {}},
        // '\' is an ordinary character on this host.
        DecompositionCase{"a\\b", "", "", "a\\b", "", "a\\b", "a\\b", false, {"a\\b"}},
        // Virtual-filesystem roots: everything up to the next '/' is the root name.
        DecompositionCase{"//<mem/a/b",
                          "//<mem",
                          "/",
                          "a/b",
                          "//<mem/a",
                          "b",
                          "b",
                          true,
                          {"//<mem", "/", "a", "b"}},
        DecompositionCase{
            "//<mem>/a", "//<mem>", "/", "a", "//<mem>/", "a", "a", true, {"//<mem>", "/", "a"}},
        DecompositionCase{"//<mem", "//<mem", "", "", "", "//<mem", "//<mem", false, {"//<mem"}}),
    [](const testing::TestParamInfo<DecompositionCase>& info) {
        return kestrun_test::CaseName(info.param.text);
    });

TEST(PathTest, VirtualRootNameIncludesBackslashesUpToTheFirstSlash) {
    // The root name runs up to the first '/', so the backslash and "x" belong to it.
    const path p("//<mem\\x/file");
    EXPECT_EQ(p.root_name().string(), "//<mem\\x");
    EXPECT_EQ(p.root_directory().string(), "/");
    EXPECT_EQ(p.relative_path().string(), "file");
}

TEST(PathTest, IteratesBackwardAndInReverse) {
    // Stepping back from end() over "/a/b/" must yield ".", "b", "a" and "/", and the reverse
    // iterators must yield the same sequence.
    const path p("/a/b/");
    std::vector<std::string> backward;
    for (auto it = p.end(); it != p.begin();) {
        --it;
        backward.push_back(it->string());
    }
    EXPECT_EQ(backward, (std::vector<std::string>{".", "b", "a", "/"}));

    std::vector<std::string> reversed;
    for (auto it = p.rbegin(); it != p.rend(); ++it) {
        reversed.push_back((*it).string());
    }
    EXPECT_EQ(reversed, backward);
    // A reference taken from a reverse iterator stays valid while the iterator lives.
    auto last = p.rbegin();
    // The referenced element is stored in the iterator, so it must not dangle while last is alive.
    const path& element = *last;
    EXPECT_EQ(element.string(), ".");
}

// Stepping back over a path that starts with "//" gives the elements of the forward walk (the
// dependency's own iterator returns to the last element for ever after three or more '/', and
// gives an empty element for "//").
TEST(PathTest, BackwardWalksEndAfterManyLeadingSlashes) {
    // Each row lists the backward walk, and the forward walk must be its reverse. Three or more
    // leading slashes act as one root directory, as in "////a/b" giving "b", "a", "/". Exactly two
    // slashes start a root name, as in "//a/b" giving "//a" first.
    const struct {
        const char* text;
        std::vector<std::string> backward;
    } cases[] = {
        {"///a", {"a", "/"}},         {"///", {"/"}},
        {"////a/b", {"b", "a", "/"}}, {"///a//b/", {".", "b", "a", "/"}},
        {"//a/b", {"b", "/", "//a"}}, {"//", {"//"}},
    };
    for (const auto& c : cases) {
        const path p(c.text);
        std::vector<std::string> backward;
        // The cap of ten elements ends a walk that never reaches rend(), so the test fails instead
        // of hanging.
        for (auto it = p.rbegin(); it != p.rend() && backward.size() < 10; ++it) {
            backward.push_back(it->string());
        }
        EXPECT_EQ(backward, c.backward) << c.text;
        std::vector<std::string> forward;
        for (const path& element : p) {
            forward.push_back(element.string());
        }
        EXPECT_EQ(forward, std::vector<std::string>(c.backward.rbegin(), c.backward.rend()))
            << c.text;
    }
}

TEST(PathTest, IteratorsOfDifferentPathsDiffer) {
    const path a("/x");
    const path b("/x");
    // Iterators compare equal only when they come from the same path object, even if two paths
    // hold equal text.
    EXPECT_TRUE(a.begin() == a.begin());
    EXPECT_FALSE(a.begin() == b.begin());
    EXPECT_FALSE(a.begin() == a.end());
}

struct JoinCase {
    const char* left;
    const char* right;
    const char* joined;
};

class PathJoinTest : public testing::TestWithParam<JoinCase> {};

// A separator is added only where neither side supplies one: "/a/" / "b" stays "/a/b", and an
// empty side adds nothing.
TEST_P(PathJoinTest, InsertsOneSeparatorWhereNeeded) {
    const JoinCase& c = GetParam();
    EXPECT_EQ((path(c.left) / path(c.right)).string(), c.joined);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathJoinTest,
                         testing::Values(JoinCase{"/a", "b", "/a/b"}, JoinCase{"/a/", "b", "/a/b"},
                                         JoinCase{"/a", "", "/a"}, JoinCase{"", "b", "b"},
                                         JoinCase{"/a", "/b", "/a/b"},
                                         JoinCase{"//<mem", "a", "//<mem/a"},
                                         JoinCase{"a", "b/c", "a/b/c"}),
                         [](const testing::TestParamInfo<JoinCase>& info) {
                             return kestrun_test::CaseName(info.param.left, info.param.right);
                         });

struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

class PathCompareTest : public testing::TestWithParam<CompareCase> {};

// Each case checks both directions of compare, agreement with == and <, and equal hashes when the
// paths are equal.
TEST_P(PathCompareTest, ComparesElementByElement) {
    const CompareCase& c = GetParam();
    const path a(c.a);
    const path b(c.b);
    EXPECT_EQ(a.compare(b), c.expected);
    EXPECT_EQ(b.compare(a), -c.expected);
    EXPECT_EQ(a == b, c.expected == 0);
    EXPECT_EQ(a < b, c.expected < 0);
    if (c.expected == 0) {
        EXPECT_EQ(kfs::hash_value(a), kfs::hash_value(b));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathCompareTest,
    testing::Values(
        // Not normalised, yet equal: a doubled separator yields the same elements.
        CompareCase{"/a//b", "/a/b", 0}, CompareCase{"/X", "/x", -1}, // case matters
        CompareCase{"/a/", "/a", 1}, // the trailing "." element makes it greater
        CompareCase{"/a", "/a/b", -1}, CompareCase{"/a-b", "/a/b", 1},
        CompareCase{"//<mem/a", "//<MEM/a", 1}, CompareCase{"", "", 0}, CompareCase{"", "a", -1},
        // Bytes compare unsigned: a non-ASCII name sorts after ASCII.
        CompareCase{"/\xC3\xA9", "/z", 1}),
    [](const testing::TestParamInfo<CompareCase>& info) {
        return kestrun_test::CaseName(info.param.a, info.param.b);
    });

TEST(PathTest, HashIsEqualForEqualPathsAndUsableAsKey) {
    std::unordered_set<path> set;
    // "/a//b" has the same elements and hash as "/a/b", so the lookup finds it; "/a/b/" has an
    // extra "." element and is not found.
    set.insert(path("/a//b"));
    EXPECT_EQ(set.count(path("/a/b")), 1u);
    EXPECT_EQ(set.count(path("/a/b/")), 0u);
    EXPECT_NE(kfs::hash_value(path("/a/b")), kfs::hash_value(path("/a/c")));
    // The empty path has no elements and hashes to zero.
    EXPECT_EQ(kfs::hash_value(path()), 0u);
}

TEST(PathTest, ConvertsBetweenUtf16AndUtf8) {
    const path fromWide(u"/d\u00e9j\u00e0/\U0001F600");
    EXPECT_EQ(fromWide.string(), "/d\xC3\xA9j\xC3\xA0/\xF0\x9F\x98\x80");
    EXPECT_EQ(fromWide.wstring(), u"/d\u00e9j\u00e0/\U0001F600");
    // The UTF-16 text holds a NUL, and conversion keeps only the text before it.
    EXPECT_EQ(path(std::u16string(u"a\0b", 3)).string(), "a") << "up to the first NUL";
    // Bytes that are not UTF-8 stay usable as a name and read as U+FFFD in UTF-16.
    const path invalid("/x\xFF");
    EXPECT_EQ(invalid.native(), "/x\xFF");
    EXPECT_EQ(invalid.wstring(), u"/x\uFFFD");
    EXPECT_EQ(path("/a/b").generic_string(), "/a/b");

    // With a conversion facet the narrow text stays as it is, valid or not.
    struct Facet : boost::filesystem::path::codecvt_type {
        // A non-zero reference count tells the locale machinery not to delete the facet, which
        // lives on the stack.
        Facet() : boost::filesystem::path::codecvt_type(1) {}
    } facet;
    EXPECT_EQ(fromWide.string(facet), fromWide.native());
    EXPECT_EQ(invalid.string(facet), "/x\xFF");
}

TEST(PathTest, LogInsertionQuotesWithAmpersandEscapes) {
    fs_test::LogCapture capture;
    {
        auto line = kestrun::logging::log_default(kestrun::logging::LogLevel::info);
        // Log insertion wraps the path in double quotes and puts '&' before each '"' and '&'
        // inside it; an empty path prints as "".
        line << "Deleting " << path("/a \"b\" & c");
    }
    {
        auto line = kestrun::logging::log_default(kestrun::logging::LogLevel::info);
        line << path("");
    }
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Deleting \"/a &\"b&\" && c\"", "\"\""}));

    // A default-constructed LogLine is inactive, so insertion adds no text.
    kestrun::logging::LogLine inactive;
    inactive << path("/ignored");
    EXPECT_TRUE(inactive.text().empty());
}

TEST(PathTest, HasHiddenPathElement) {
    struct Case {
        const char* text;
        bool hidden;
    };
    for (const Case& c :
         {Case{"/a/.git/b", true}, Case{"/a/b", false}, Case{"/a/b/", true},
          Case{"/x/.KestrunPresetInfo/y", true}, Case{"/x/Kestrun Project Info", true},
          Case{"/x/kestrun project info", false}, Case{"/a/b.c", false}}) {
        const path p(c.text);
        EXPECT_EQ(kfs::HasHiddenPathElement(p.begin(), p.end()), c.hidden) << c.text;
    }
    // Only the given range counts.
    const path p("/a/.git/b");
    // second points at "a" and third at ".git", so the half-open range covers only "a" and leaves
    // ".git" outside.
    auto second = p.begin();
    ++second;
    auto third = second;
    ++third;
    EXPECT_FALSE(kfs::HasHiddenPathElement(second, third));
}

TEST(PathStringTest, ConvertsWithTString) {
    // PathFromString converts the UTF-16 text to UTF-8 and stops at the first NUL; an empty
    // TString gives an empty path.
    EXPECT_EQ(kfs::PathFromString(TString(u"/a/\u00e9")).string(), "/a/\xC3\xA9");
    TString withNul(u"/a");
    withNul.Append(std::u16string_view(u"\0b", 2));
    EXPECT_EQ(kfs::PathFromString(withNul).string(), "/a");
    EXPECT_EQ(kfs::PathFromStringChars(TString(u"/a/b")).string(), "/a/b");
    EXPECT_TRUE(kfs::PathFromString(TString()).empty());
    EXPECT_EQ(kfs::StringFromPath(path("/d\xC3\xA9j")), TString(u"/d\u00e9j"));
    EXPECT_EQ(kfs::StringFromPath(path(std::string("/a\0b", 4))), TString(u"/a"));
}

TEST(PathStringTest, AppendBackslashAddsOneSeparator) {
    TString folder = kfs::StringFromPath(path("/Music"));
    const TString before = folder;
    // On this host AppendBackslash appends '/', so the result splits back into "/Music" and
    // "kick.wav".
    folder.AppendBackslash() += "kick.wav";
    const path file = kfs::PathFromString(folder);
    EXPECT_EQ(file.string(), "/Music/kick.wav");
    EXPECT_EQ(file.parent_path(), path("/Music"));
    // The copy that shared the text keeps it.
    EXPECT_EQ(before, TString(u"/Music"));

    // A root name followed by the separator is a root path.
    TString root = kfs::StringFromPath(path("//<mem/a").root_name());
    root.AppendBackslash();
    EXPECT_EQ(root, TString(u"//<mem/"));
    EXPECT_EQ(kfs::PathFromString(root).root_directory().string(), "/");
    // An empty string gets a single separator.
    EXPECT_EQ(TString().AppendBackslash(), TString(u"/"));
}

TEST(PathStringTest, PathFromComponentsNeedsTheRootFirst) {
    // The first component must be "/", and the later ones join beneath it. Without that leading
    // root, or with "//" in its place, the result is empty, and so is the result for an empty
    // list.
    EXPECT_EQ(kfs::PathFromComponents({TString("/"), TString("Users"), TString("x")}).string(),
              "/Users/x");
    EXPECT_EQ(kfs::PathFromComponents({TString("/")}).string(), "/");
    EXPECT_TRUE(kfs::PathFromComponents({TString("Users"), TString("x")}).empty());
    EXPECT_TRUE(kfs::PathFromComponents({}).empty());
    EXPECT_TRUE(kfs::PathFromComponents({TString("//"), TString("x")}).empty());
}

} // namespace

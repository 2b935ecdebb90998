/*
 * Tests cover the text-file helpers. SWriteTextFile writes UTF-8 without a byte-order mark and
 * appends ".txt" when treating as a text file a path without a text extension. SReadTextFile reads
 * a whole file from the given path and drops only a leading mark. SReadTextFileLines splits the
 * text at every line end. The fixture gives each test its own temporary directory, plus helpers
 * that write raw bytes and turn results into u16string. The failure tests check that a failed
 * write keeps the old content and leaves no temporary file, and that a failed read throws a
 * TException named by the device's message key.
 */
#include <kestrun/database/TextFiles.h>

#include <core/TException.h>
#include <kestrun_test/SmallTmpfs.h>
#include <kestrun_test/TempDir.h>
#include <quarnix/AFile.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kfs = kestrun::filesystem;
namespace sfs = std::filesystem;
using ::testing::ElementsAre;

namespace {

class TextFileTest : public ::testing::Test {
protected:
    // Every path the tests use lies inside the fixture's temporary directory.
    kfs::path Path(const std::string& name) const { return kfs::path(dir.file(name)); }
    // The stream is binary, so the bytes reach the file without translation.
    void WriteBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : sfs::directory_iterator(dir.root())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The code units are copied unchanged, so results can be compared with u"" literals.
    static std::vector<std::u16string> Units(const std::vector<TString>& lines) {
        std::vector<std::u16string> result;
        for (const TString& line : lines) {
            result.emplace_back(line.View());
        }
        return result;
    }

    kestrun_test::TempDir dir{"kestrun-text-files"};
};

TEST_F(TextFileTest, WritesTheUtf8BytesAtThePathTheTextTypeGives) {
    const struct {
        const char* given;
        bool asTextFile;
        const char* written;
    } cases[] = {
        {"schema.json", true, "schema.json.txt"},
        {"schema.json", false, "schema.json"},
        {"notes.txt", true, "notes.txt"},
        {"NOTES.TXT", true, "NOTES.TXT"},
        {"plain", true, "plain.txt"},
        {"plain", false, "plain"},
    };
    // Worked: "schema.json" as text becomes "schema.json.txt". A ".txt" name, in any case, is kept
    // as it is. Without the text flag, the path is never changed.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.given) + (c.asTextFile ? " as text" : ""));
        // A new folder for each case means the listing shows only the file this case wrote.
        kestrun_test::TempDir folder("kestrun-text-write");
        // The CRLF in the text checks that line ends are written unchanged.
        SWriteTextFile(kfs::path(folder.file(c.given)), TString(u"a\r\nb"), c.asTextFile);
        std::vector<std::string> names;
        for (const auto& entry : sfs::directory_iterator(folder.root())) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_THAT(names, ElementsAre(c.written));
        EXPECT_EQ(kestrun_test::read_file(folder.file(c.written)), "a\r\nb");
    }

    // The second form writes a text file; no byte-order mark, line ends as the text holds them.
    SWriteTextFile(TString(u"Gr\u00fc\u00dfe\n\u2028\U0001F600\r"), Path("keywords"));
    // Worked: "keywords" gets ".txt" appended. U+00FC becomes C3 BC, U+00DF becomes C3 9F, U+2028
    // becomes E2 80 A8, and the surrogate pair for U+1F600 becomes the four bytes F0 9F 98 80.
    EXPECT_EQ(kestrun_test::read_file(dir.file("keywords.txt")),
              "Gr\xc3\xbc\xc3\x9f"
              "e\n\xe2\x80\xa8\xf0\x9f\x98\x80\r");
    // Empty text produces a zero-byte file, with no mark.
    SWriteTextFile(Path("empty"), TString(), false);
    EXPECT_EQ(sfs::file_size(dir.file("empty")), 0u);
}

TEST_F(TextFileTest, ReadingTheWholeFileSkipsOnlyALeadingByteOrderMark) {
    const struct {
        const char* name;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"Empty", "", u""},
        {"OnlyTheMark", "\xef\xbb\xbf", u""},
        {"MarkThenText",
         "\xef\xbb\xbf"
         "abc",
         u"abc"},
        {"MarkInside", "a\xef\xbb\xbf", u"a\ufeff"},
        {"LineEndsKept", "a\r\nb\n", u"a\r\nb\n"},
        {"NonAscii",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xf0\x9f\x98\x80",
         u"Gr\u00fc\u00dfe \U0001F600"},
        {"StrayContinuationByte",
         "a\x80"
         "b",
         u"a\ufffdb"},
    };
    // A mark after the first byte survives as U+FEFF, and the stray continuation byte 0x80 decodes
    // to U+FFFD.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is used as given: no ".txt" is added.
        WriteBytes(std::string(c.name) + ".json", c.bytes);
        EXPECT_EQ(SReadTextFile(Path(std::string(c.name) + ".json")).wstring(), c.text);
    }
}

TEST_F(TextFileTest, LinesBreakAtEveryLineEndWithoutAnEmptyLastLine) {
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"CrLfAndEmptyLine", "a\r\nb\n\nc", {u"a", u"b", u"", u"c"}},
        {"LfThenCr", "a\n\r", {u"a", u""}},
        {"EndingInLf", "a\n", {u"a"}},
        {"LastLineWithoutBreak", "a\nb", {u"a", u"b"}},
        {"CrAlone", "a\rb", {u"a", u"b"}},
        {"CrBeforeCrLf", "a\r\r\nb", {u"a", u"", u"b"}},
        {"OnlyBreaks", "\n\n", {u"", u""}},
        {"UnicodeSeparators",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9"
         "c",
         {u"a", u"b", u"c"}},
        {"MarkSkipped", "\xef\xbb\xbfx\r\ny\r\n", {u"x", u"y"}},
        {"OnlyTheMark", "\xef\xbb\xbf", {}},
        {"Empty", "", {}},
    };
    // Worked: "a\r\r\nb" gives "a", then an empty line ended by CRLF, then "b". "a\n\r" gives "a"
    // and one empty line, because a break at the very end starts no further line. U+2028 and
    // U+2029 break lines too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(std::string(c.name) + ".txt", c.bytes);
        // ".txt" is added to a path without a text extension.
        EXPECT_EQ(Units(SReadTextFileLines(Path(c.name), false)), c.lines);
        // When the extension is already present, the path is read as given.
        EXPECT_EQ(Units(SReadTextFileLines(Path(std::string(c.name) + ".txt"), true)), c.lines);
    }
}

TEST_F(TextFileTest, WrittenTextReadsBackWholeAndAsLines) {
    // The text mixes CRLF, LF and an empty line. The whole read must return it exactly, and the
    // line read must split it into four lines.
    const TString text(u"first\r\nsecond \u00e9\n\nlast");
    SWriteTextFile(Path("round"), text, true);
    EXPECT_EQ(SReadTextFile(Path("round.txt")), text);
    EXPECT_EQ(Units(SReadTextFileLines(Path("round"), false)),
              (std::vector<std::u16string>{u"first", u"second \u00e9", u"", u"last"}));
}

TEST_F(TextFileTest, AFailedWriteLeavesTheOldContent) {
    // A read-only target is refused before anything is written.
    SWriteTextFile(Path("locked.txt"), TString(u"old"), true);
    // Removing the owner's write permission makes the later write fail before anything is written.
    sfs::permissions(dir.file("locked.txt"), sfs::perms::owner_write, sfs::perm_options::remove);
    EXPECT_THROW(SWriteTextFile(Path("locked.txt"), TString(u"new"), true), TException);
    EXPECT_EQ(kestrun_test::read_file(dir.file("locked.txt")), "old");

    // A full disk fails the write itself.
    const std::string mountPoint = dir.file("small");
    sfs::create_directory(mountPoint);
    // The 64 KiB filesystem is far smaller than the 256 KiB of 'x' bytes written below. If it
    // cannot be mounted, the rest of the test is skipped.
    kestrun_test::SmallTmpfs tmpfs(mountPoint, "64k");
    if (!tmpfs.mounted()) {
        GTEST_SKIP() << "cannot mount a small filesystem: " << tmpfs.error();
    }
    const kfs::path target(mountPoint + "/list.txt");
    SWriteTextFile(target, TString(u"old content"), true);
    const TString big(std::u16string(256 * 1024, u'x'));
    EXPECT_THROW(SWriteTextFile(target, big, true), TException);
    // The old content survives the failed write, and the directory listing below shows that the
    // only file there is list.txt.
    EXPECT_EQ(kestrun_test::read_file(mountPoint + "/list.txt"), "old content");
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : sfs::directory_iterator(mountPoint)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(names, ElementsAre("list.txt"));
}

TEST_F(TextFileTest, AFileThatCannotBeReadRaisesTheDevicesException) {
    // A directory named folder.txt makes both read forms fail to open a file: the line read
    // appends ".txt" to "folder".
    sfs::create_directory(dir.file("folder.txt"));
    const struct {
        const char* name;
        std::function<void()> read;
    } cases[] = {
        {"MissingWhole", [&] { SReadTextFile(Path("missing.txt")); }},
        {"MissingLines", [&] { SReadTextFileLines(Path("missing"), false); }},
        {"FolderWhole", [&] { SReadTextFile(Path("folder.txt")); }},
        {"FolderLines", [&] { SReadTextFileLines(Path("folder"), false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.read();
            // This line is reached only if the read returned instead of throwing.
            ADD_FAILURE() << "no exception";
        } catch (const TException& e) {
            // The device's own texts, named by key.
            EXPECT_THAT(e.GetKeyName().ToStdString(),
                        ::testing::AnyOf("sErrorCantOpen", "sErrorRead", "sErrorEOF"));
        }
    }
    // Missing files are not created by reading.
    EXPECT_FALSE(sfs::exists(dir.file("missing.txt")));
}

} // namespace

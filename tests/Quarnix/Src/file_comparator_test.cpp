/*
 * Checks that TGenericFileComparator says two paths are equal only when both are readable files
 * with the same bytes, testing each case in both argument orders, with missing files and folders
 * included. It also checks how Register shares comparators by key, judging this from reference
 * counts. TKeyedComparator is a stub whose AreEqual returns false; it only holds key 7, and the
 * test expects that key to differ from the generic comparator's key.
 */
#include <quarnix/TFileComparator.h>

#include <core/TPtr.h>

#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Byte i is (i * 13 + 5) cut to 8 bits, so the first bytes are 5, 18 and 31. Because 13 is odd,
// the pattern repeats only every 256 bytes.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 13 + 5);
    }
    return bytes;
}

// The string is taken by value, so the caller keeps its own copy. XOR with 0x01 toggles the lowest
// bit, so the byte always changes; for example, 5 becomes 4.
std::string Flipped(std::string bytes, size_t position) {
    bytes[position] = static_cast<char>(bytes[position] ^ 0x01);
    return bytes;
}

// A case whose missing flag is set writes no file under that name, and its contents string is then
// ignored.
struct ComparisonCase {
    const char* name;
    std::string first;
    std::string second;
    bool firstMissing;
    bool secondMissing;
    bool expected;
};

class TKeyedComparator final : public TFileComparator {
public:
    explicit TKeyedComparator(int32_t key) : mKey(key) {}
    // Returns the key given to the constructor, so the test can choose a key other than the
    // generic comparator's.
    int32_t Key() const override { return mKey; }
    bool AreEqual(const kestrun::filesystem::path&, const kestrun::filesystem::path&) override {
        return false;
    }

private:
    int32_t mKey;
};

} // namespace

TEST(FileComparatorTest, ComparesContents) {
    // At 1000 bytes, the flips at 0, 600 and 999 fall at the start, in the middle and on the last
    // byte.
    const std::string block = Pattern(1000);
    const std::vector<ComparisonCase> cases = {
        {"two empty files", "", "", false, false, true},
        {"same bytes", block, block, false, false, true},
        {"same bytes, whole blocks", Pattern(1024), Pattern(1024), false, false, true},
        {"differ in the second block", block, Flipped(block, 600), false, false, false},
        {"differ in the last byte", block, Flipped(block, 999), false, false, false},
        {"differ in the first byte", block, Flipped(block, 0), false, false, false},
        {"different sizes", block, block.substr(0, 999), false, false, false},
        {"empty and not empty", "", "x", false, false, false},
        {"first missing", "", "", true, false, false},
        {"second missing", "", "", false, true, false},
        {"both missing", "", "", true, true, false},
    };
    TGenericFileComparator comparator;
    for (const ComparisonCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so files written by an earlier case cannot turn a
        // missing-file case into an existing one.
        kestrun_test::TempDir dir("comparator");
        if (!c.firstMissing) {
            WriteFile(dir.file("first"), c.first);
        }
        if (!c.secondMissing) {
            WriteFile(dir.file("second"), c.second);
        }
        EXPECT_EQ(comparator.AreEqual(dir.file("first"), dir.file("second")), c.expected);
        // Swapping the arguments checks that the answer is symmetric, including when only one side
        // is missing.
        EXPECT_EQ(comparator.AreEqual(dir.file("second"), dir.file("first")), c.expected);
    }
}

TEST(FileComparatorTest, FileEqualsItselfAndFoldersAreNeverEqual) {
    kestrun_test::TempDir dir("comparator");
    WriteFile(dir.file("a"), Pattern(3000));
    std::filesystem::create_directory(dir.file("folder"));
    TGenericFileComparator comparator;
    EXPECT_TRUE(comparator.AreEqual(dir.file("a"), dir.file("a")));
    // A folder is not equal even to itself, so identical paths alone do not count as equal.
    EXPECT_FALSE(comparator.AreEqual(dir.file("folder"), dir.file("folder")));
    EXPECT_FALSE(comparator.AreEqual(dir.file("a"), dir.file("folder")));
}

TEST(FileComparatorTest, RegisteringUnderAKeyReleasesTheEarlierComparator) {
    TPtr<TFileComparator> first(new TGenericFileComparator());
    // The registry takes a reference of its own, so the count is the test's 1 plus 1.
    first->Register();
    EXPECT_EQ(first->ReferenceCount(), 2);
    // Registering the same comparator again keeps it alive and counted once.
    first->Register();
    EXPECT_EQ(first->ReferenceCount(), 2);

    TPtr<TFileComparator> other(new TKeyedComparator(7));
    other->Register();
    // Registering under a different key leaves the comparator already registered under the generic
    // key untouched.
    EXPECT_EQ(first->ReferenceCount(), 2);
    EXPECT_EQ(other->ReferenceCount(), 2);

    TPtr<TFileComparator> second(new TGenericFileComparator());
    second->Register();
    // A second comparator with the generic key takes the first one's place. The first one's count
    // falls back to the test's single reference.
    EXPECT_EQ(first->ReferenceCount(), 1);
    EXPECT_EQ(second->ReferenceCount(), 2);
    EXPECT_EQ(other->ReferenceCount(), 2);
}

/*
 * Checks the generated Unicode case-mapping and word-break tables in two ways. The Python
 * generator is rerun into a temporary folder and its output is compared byte for byte with the
 * committed files. A scan of every code point up to 0x10FFFF counts how many code points each case
 * map changes, and how many code points and contiguous ranges each word-break predicate accepts.
 * TempFolder creates a uniquely named directory and removes it, with everything in it, when it
 * goes out of scope. The generator test skips itself when python3 or the system Unicode data
 * directory is missing.
 */
#include "kestrun/string/case_mapping.h"
#include "kestrun/string/word_boundary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace kestrun::string;

constexpr char32_t kLastCodePoint = 0x10FFFF;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        // Two random numbers in the name make a clash with another run's folder unlikely.
        path_ = fs::temp_directory_path() /
                ("kestrun_unicode_tables_" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The committed tables are exactly what the generator writes from the installed data.
TEST(UnicodeTablesTest, GeneratorReproducesCommittedTables) {
    if (std::system("python3 --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    if (!fs::is_directory("/usr/share/unicode")) {
        GTEST_SKIP() << "the unicode-data package is not installed";
    }
    const fs::path source = KESTRUN_SOURCE_DIR;
    const fs::path committed = source / "shared/string/src/generated";
    TempFolder temp;
    const fs::path output = temp.path() / "generated";
    const fs::path log = temp.path() / "log.txt";
    const std::string command = "python3 '" + (source / "scripts/gen_unicode_tables.py").string() +
                                "' --output-dir '" + output.string() + "' > '" + log.string() +
                                "' 2>&1";
    // On failure the generator's captured output is printed to show why.
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(log);

    std::set<std::string> committedNames;
    for (const fs::directory_entry& entry : fs::directory_iterator(committed)) {
        committedNames.insert(entry.path().filename().string());
    }
    std::set<std::string> generatedNames;
    for (const fs::directory_entry& entry : fs::directory_iterator(output)) {
        generatedNames.insert(entry.path().filename().string());
    }
    // Comparing the name sets first catches files that were added or dropped, not only changed
    // contents.
    EXPECT_EQ(committedNames, generatedNames);
    EXPECT_EQ(generatedNames.size(), 2u); // case_tables.inc and word_break_tables.inc
    for (const std::string& name : generatedNames) {
        EXPECT_TRUE(read_file(committed / name) == read_file(output / name))
            << name << " differs from the generator's output";
    }
}

TEST(UnicodeTablesTest, CaseMapsHaveTheirSizes) {
    int upper = 0;
    int lower = 0;
    // The loop includes 0x10FFFF itself; char32_t is wide enough that incrementing past it does
    // not wrap to zero.
    for (char32_t c = 0; c <= kLastCodePoint; ++c) {
        upper += to_upper_code_point(c) != c;
        lower += to_lower_code_point(c) != c;
    }
    EXPECT_EQ(upper, 1271);
    EXPECT_EQ(lower, 1276);
}

struct SetSize {
    const char* name;
    bool (*predicate)(char32_t);
    int codePoints;
    int ranges;
};

TEST(UnicodeTablesTest, WordBreakSetsHaveTheirSizes) {
    const SetSize sets[] = {
        {"cr", is_cr, 1, 1},
        {"lf", is_lf, 1, 1},
        {"newline", is_newline, 5, 3},
        {"wseg_space", is_wseg_space, 14, 6},
        {"extend", is_extend, 2372, 284},
        {"format", is_format, 62, 19},
        {"single_quote", is_single_quote, 1, 1},
        {"aletter", is_aletter, 28693, 537},
        {"hebrew_letter", is_hebrew_letter, 75, 10},
        {"numeric", is_numeric, 631, 60},
        {"katakana", is_katakana, 314, 10},
        {"extend_num_let", is_extend_num_let, 11, 7},
        {"regional_indicator", is_regional_indicator, 26, 1},
        {"extended_pictographic", is_extended_pictographic, 3793, 77},
    };
    for (const SetSize& set : sets) {
        int codePoints = 0;
        int ranges = 0;
        bool previous = false;
        for (char32_t c = 0; c <= kLastCodePoint; ++c) {
            const bool member = set.predicate(c);
            codePoints += member;
            // A range starts wherever a member follows a non-member, so counting starts gives the
            // number of maximal runs; members 5, 6 and 8, for example, give two ranges.
            ranges += member && !previous;
            previous = member;
        }
        EXPECT_EQ(codePoints, set.codePoints) << set.name;
        EXPECT_EQ(ranges, set.ranges) << set.name;
    }
}

} // namespace

/*
 * Tests the startup report in two ways. Detail functions are fed a fixed TStartupFacts and their
 * log lines are compared exactly. The report for this host is checked against facts read
 * separately from /proc and from the running executable. A LogCapture gathers lines only while it
 * is in scope, so each capture encloses just the call under test. Topology entries drive the core
 * counts and the binary mask texts, version components are packed per byte, and image checksums
 * are cached after their first computation in the process.
 */
#include <quarnix/StartupReport.h>

#include <kestrun/string/conversion.h>
#include <kestrun_test/FileDigest.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>
#include <platform/SystemFacts.h>
#include <system/BuildInfo.h>
#include <system/ExecutablePath.h>
#include <system/VersionNumber.h>
#include <system/WindowsVersion.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using NStartupReportDetail::TStartupFacts;

// TString holds UTF-16, and converting the view's range gives UTF-8 that can be compared with
// std::string expectations.
std::string Utf8(const TString& text) {
    const std::u16string_view view = text.View();
    return kestrun::string::utf16_to_utf8(view.data(), view.data() + view.size());
}

// Its expected lines are spelled out in WritesTheInitLinesInOrder. The single topology entry puts
// 0xFF00 in group 0's efficiency set and 0xFF in its performance set, as the expected counts of 8
// and 8 show.
TStartupFacts SampleFacts() {
    TStartupFacts facts;
    facts.fullVersionText = "Velm 3.1.4";
    // This is reported as 196868 in decimal, which is 3·65536 + 1·256 + 4.
    facts.packedVersion = 0x030104;
    facts.compiledCommit = "0123456789abcdef0123456789abcdef01234567";
    facts.commitId = "0123456789abcdef0123456789abcdef01234567";
    facts.osText = "Debian GNU/Linux 12 (bookworm) Release 6.1.0";
    facts.processId = 4242;
    facts.cpuBrand = TString("Sample CPU");
    facts.cpuCount = 16;
    facts.topology = {{0, 0xFF00, 0xFF}};
    facts.physicalMemory = 17179869184ULL;
    // This is reported as 140737488351232, which is 2^47 minus 4096.
    facts.addressSpace = 0x7FFFFFFFF000ULL;
    return facts;
}

// Only lines logged while WriteStartupReport runs are returned, because the capture ends with this
// function.
std::vector<std::string> Report(const TStartupFacts& facts) {
    kestrun_test::LogCapture capture;
    NStartupReportDetail::WriteStartupReport(facts);
    return capture.lines();
}

TEST(StartupReport, WritesTheInitLinesInOrder) {
    // No hardware model line appears, since SampleFacts leaves hardwareModel unset. Masks print
    // most significant bit first, 16 digits wide for this group: the performance set 0xFF gives
    // eight zeros then eight ones, and the union 0xFFFF gives all ones.
    const std::vector<std::string> expected = {
        "Init: Version: 'Velm 3.1.4' 196868",
        "Init: BuildRevisions: 0123456789abcdef0123456789abcdef01234567",
        "Init: Commit ID: '0123456789abcdef0123456789abcdef01234567'",
        "Init: OS: 'Debian GNU/Linux 12 (bookworm) Release 6.1.0'",
        "Init: BuildType: 'Release'",
        "Init: Pid: 4242",
        "Init: CPU Brand String: 'Sample CPU'",
        "Init: CPU Count: 16",
        "Init: Logical High-Performance Core Count: 8",
        "Init: Logical Power-Efficient Core Count: 8",
        "Init: High-Performance Cores Processor Mask(s): 0000000011111111",
        "Init: All Cores Processor Mask(s): 1111111111111111",
        "Init: Physical RAM: 17179869184 B",
        "Init: Address Space: 140737488351232 B",
        "Init: 64-bit Edition",
    };
    EXPECT_EQ(Report(SampleFacts()), expected);
}

TEST(StartupReport, HardwareModelLineAndProcessorGroups) {
    TStartupFacts facts = SampleFacts();
    facts.hardwareModel = TString("Acme");
    // Two groups: 64 processors in the first, 4 in the second, no efficiency cores.
    facts.topology = {{0, 0, ~uint64_t{0}}, {1, 0, 0xF}};
    const std::vector<std::string> lines = Report(facts);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Init: Hardware Model: 'Acme'"), lines.end());
    const std::string all64(64, '1');
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Init: High-Performance Cores Processor Mask(s): " + all64 + ",1111"),
              lines.end());
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Init: Logical High-Performance Core Count: 68"),
        lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Init: Logical Power-Efficient Core Count: 0"),
              lines.end());

    // Without a topology: counts 0 and empty mask texts.
    facts.topology.clear();
    // With no topology, both mask lines still appear, ending right after the colon and space.
    const std::vector<std::string> bare = Report(facts);
    EXPECT_NE(
        std::find(bare.begin(), bare.end(), "Init: High-Performance Cores Processor Mask(s): "),
        bare.end());
    EXPECT_NE(std::find(bare.begin(), bare.end(), "Init: All Cores Processor Mask(s): "),
              bare.end());
}

TEST(StartupReport, MaskTexts) {
    // Each text is as wide as the union of its group's two sets in the topology. Group 0 spans
    // 0xF0|0x0F and so takes eight digits, while group 1 spans 0x3, so 0x1 prints as 01. A group
    // missing from the topology gives an empty text.
    const std::vector<ProcessorGroupCores> topology = {{0, 0xF0, 0x0F}, {1, 0, 0x3}};
    struct Case {
        GroupProcessorMask mask;
        std::string text;
    };
    const Case cases[] = {
        {{0, 0x0F}, "00001111"},
        {{0, 0xF0}, "11110000"},
        {{1, 0x1}, "01"},
        {{2, 0xFF}, ""}, // a group not in the topology
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NStartupReportDetail::ProcessorMaskText(c.mask, topology), c.text);
    }
    // Texts follow the given order and are separated by commas; an empty list gives an empty
    // TString.
    EXPECT_EQ(NStartupReportDetail::JoinProcessorMasks({{0, 0x0F}, {1, 0x2}}, topology),
              TString("00001111,10"));
    EXPECT_EQ(NStartupReportDetail::JoinProcessorMasks({}, topology), TString());

    // Masks of the same group are combined with OR, 0x0F with 0xF0 giving 0xFF and 0x1 with 0x2
    // giving 0x3, one entry per group in group order.
    const std::vector<GroupProcessorMask> merged =
        MergeProcessorGroupMasks({{0, 0x0F}, {1, 0x1}}, {{0, 0xF0}, {1, 0x2}});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].group, 0);
    EXPECT_EQ(merged[0].mask, 0xFFu);
    EXPECT_EQ(merged[1].group, 1);
    EXPECT_EQ(merged[1].mask, 0x3u);
}

TEST(StartupReport, PackedVersionNumbers) {
    // Each component takes its own byte, written in decimal digits, so 3.1.4 is 0x030104 and 10
    // becomes 0x10 rather than 0x0A.
    EXPECT_EQ(VersionBcd(VersionNumber("3.1.4")), 196868);
    EXPECT_EQ(VersionBcd(VersionNumber("10.2.3")), 0x100203);
    EXPECT_EQ(VersionBcd(VersionNumber("1.2.10")), 0x010210);
}

// Reads until the end of the stream instead of sizing the string first, because /proc files report
// no size in advance.
std::string ReadText(const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StartupReport, HostReportCarriesThisMachinesFacts) {
    std::vector<std::string> lines;
    {
        kestrun_test::LogCapture capture;
        StartupReport();
        lines = capture.lines();
    }
    // At least 15 lines are required, and every line must carry the Init: prefix.
    ASSERT_GE(lines.size(), 15u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("Init: ", 0), 0u) << line;
    }
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("Init: Pid: " + std::to_string(::getpid())));
    EXPECT_TRUE(has(std::string("Init: OS: '") + WindowsVersionText() + "'"));
    EXPECT_TRUE(has(std::string("Init: Version: '") + GetFullVersionText() + "' " +
                    std::to_string(GetVersionBcd())));
    EXPECT_TRUE(has("Init: BuildType: 'Release'"));
    EXPECT_EQ(lines.back(), "Init: 64-bit Edition");

    // The processor facts, read here from /proc without the platform's parser.
    const std::string cpuinfo = ReadText("/proc/cpuinfo");
    int processors = 0;
    std::string brand;
    std::size_t position = 0;
    // Counts every line that begins with processor and keeps what follows the colon and space of
    // the first model name line.
    while (position < cpuinfo.size()) {
        std::size_t end = cpuinfo.find('\n', position);
        if (end == std::string::npos) {
            end = cpuinfo.size();
        }
        const std::string line = cpuinfo.substr(position, end - position);
        if (line.rfind("processor", 0) == 0) {
            ++processors;
        } else if (brand.empty() && line.rfind("model name", 0) == 0) {
            brand = line.substr(line.find(": ") + 2);
        }
        position = end + 1;
    }
    EXPECT_TRUE(has("Init: CPU Count: " + std::to_string(processors)));
    EXPECT_TRUE(has("Init: CPU Brand String: '" + brand + "'"));

    unsigned long long memTotalKiB = 0;
    // MemTotal is matched only at the start of the file. The report gives bytes, so the kB figure
    // is multiplied by 1024.
    std::sscanf(ReadText("/proc/meminfo").c_str(), "MemTotal: %llu kB", &memTotalKiB);
    EXPECT_TRUE(has("Init: Physical RAM: " + std::to_string(memTotalKiB * 1024) + " B"));

    const bool hasModel = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Init: Hardware Model: '", 0) == 0;
    });
    // The model line must be present exactly when HardwareModelText returns non-empty text.
    EXPECT_EQ(hasModel, HardwareModelText().Length() > 0);
}

TEST(StartupReport, CpuInfoParsing) {
    // The brand comes from the first model name only, and its trailing space is kept. A blank line
    // between blocks does not count as a processor.
    const platform::CpuInfo info = platform::ParseCpuInfo("processor\t: 0\n"
                                                          "model name\t: Example CPU @ 2.0GHz \n"
                                                          "\n"
                                                          "processor\t: 1\n"
                                                          "model name\t: Other\n");
    EXPECT_EQ(info.logicalProcessorCount, 2);
    EXPECT_EQ(info.brand, "Example CPU @ 2.0GHz ");
    EXPECT_EQ(platform::ParseCpuInfo("").logicalProcessorCount, 0);
}

// The report's own lines; building a TException logs an "Exception: " line of its own.
std::vector<std::string> InitLines(const std::vector<std::string>& lines) {
    std::vector<std::string> init;
    for (const std::string& line : lines) {
        if (line.rfind("Init: ", 0) == 0) {
            init.push_back(line);
        }
    }
    return init;
}

// The executable is large: read it in one piece rather than character by character.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Sizing the string from file_size first lets a single read fill it.
    std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

TEST(StartupReport, ChecksumsOfTheRunningProgram) {
    const kestrun::filesystem::path executable = GetExecutablePath();
    std::vector<std::string> lines;
    TExeChecksums checksums;
    {
        kestrun_test::LogCapture capture;
        // The capture must enclose this call for the three lines to be expected here.
        checksums = CachedImageChecksums();
        lines = capture.lines();
    }
    const std::string first = Utf8(checksums.checksum1);
    // Checksum 1 is the MD5 of the executable file as a whole.
    EXPECT_EQ(first, kestrun_test::FileMd5(executable.string()));
    const std::string empty = "d41d8cd98f00b204e9800998ecf8427e";
    EXPECT_NE(Utf8(checksums.checksum2), empty);
    // The code section is the same in the file and in memory.
    EXPECT_EQ(checksums.checksum2, checksums.checksum3);
    const std::vector<std::string> expected = {
        "Init: Checksum 1: " + first,
        "Init: Checksum 2: " + Utf8(checksums.checksum2),
        "Init: Checksum 3: " + Utf8(checksums.checksum3),
    };
    EXPECT_EQ(lines, expected);

    // Computed and logged once per process.
    kestrun_test::LogCapture capture;
    // The second call returns the same texts and must log nothing.
    const TExeChecksums again = CachedImageChecksums();
    EXPECT_EQ(again.checksum1, checksums.checksum1);
    EXPECT_EQ(again.checksum3, checksums.checksum3);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(StartupReport, AFailedChecksumLeavesTheEarlierLinesAndEmptyTexts) {
    kestrun_test::TempDir dir("report");
    // A missing file: the failure line only.
    {
        kestrun_test::LogCapture capture;
        // A missing file logs a single failure line and yields empty texts.
        const TExeChecksums checksums =
            NStartupReportDetail::ImageChecksums(kestrun::filesystem::path(dir.file("missing")));
        const std::vector<std::string> lines = InitLines(capture.lines());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Init: Failed to compute checksum: ", 0), 0u) << lines[0];
        EXPECT_EQ(checksums.checksum1.Length(), 0);
    }
    // The first half of the program: its whole-file digest, then the failure of the section read.
    const std::string whole = ReadWhole(GetExecutablePath().string());
    const std::string half = dir.file("half");
    // The truncated copy still hashes as a whole file, so its MD5 is logged as checksum 1 before
    // the failure line.
    std::ofstream(half, std::ios::binary)
        .write(whole.data(), static_cast<std::streamsize>(whole.size() / 2));
    {
        kestrun_test::LogCapture capture;
        const TExeChecksums checksums =
            NStartupReportDetail::ImageChecksums(kestrun::filesystem::path(half));
        const std::vector<std::string> lines = InitLines(capture.lines());
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Init: Checksum 1: " + kestrun_test::FileMd5(half));
        EXPECT_EQ(lines[1].rfind("Init: Failed to compute checksum: ", 0), 0u) << lines[1];
        // All three returned texts are empty even though checksum 1 was logged, so a logged line
        // does not imply a filled result.
        EXPECT_EQ(checksums.checksum1.Length(), 0);
        EXPECT_EQ(checksums.checksum2.Length(), 0);
        EXPECT_EQ(checksums.checksum3.Length(), 0);
    }
}

} // namespace

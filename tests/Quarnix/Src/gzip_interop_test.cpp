// The gzip device and the gzip program read each other's files.

#include "program_support.h"
#include "stream_test_support.h"

#include <quarnix/AFile.h>
#include <quarnix/ZipFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using kestrun::filesystem::path;
using stream_test::ReadFile;
using stream_test::WriteFile;

namespace {

// Text-like runs (which compress) mixed with noise (which does not), so that deflate uses
// both stored and compressed blocks.
std::string Content(size_t size, uint32_t seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        const bool noise = (i / 5000) % 3 == 2;
        data[i] = noise ? static_cast<char>(seed >> 24) : static_cast<char>('a' + (i * 7) % 26);
    }
    return data;
}

struct InteropCase {
    const char* name;
    size_t size;
    int32_t piece; // bytes per write or read of the device
};

class GzipInteropTest : public ::testing::TestWithParam<InteropCase> {
protected:
    void SetUp() override {
        mGzip = program_test::FindProgram("gzip");
        if (mGzip.empty()) {
            GTEST_SKIP() << "the gzip program is not installed";
        }
    }

    TPtr<LZipFile> ZipAt(const std::string& file) {
        TPtr<AFile> inner = AFile::Create();
        inner->SetPath(path(file));
        return LZipFile::Create(inner);
    }

    // Every byte of the file, read through the device in pieces until it reports no more.
    std::string ReadThroughDevice(const std::string& file, int32_t piece) {
        TPtr<LZipFile> zip = ZipAt(file);
        zip->Open(AStreamDevice::KOpenRead);
        std::string out;
        std::vector<char> block(static_cast<size_t>(piece));
        for (;;) {
            int32_t read = 0;
            EXPECT_TRUE(zip->Read(block.data(), piece, &read));
            if (read <= 0) {
                EXPECT_EQ(read, 0);
                break;
            }
            out.append(block.data(), static_cast<size_t>(read));
        }
        EXPECT_EQ(zip->Tell(), static_cast<int64_t>(out.size()));
        zip->Close();
        return out;
    }

    std::string mGzip;
    stream_test::TempFolder mFolder;
};

TEST_P(GzipInteropTest, TheGzipProgramReadsWhatTheDeviceWrote) {
    const InteropCase& c = GetParam();
    const std::string data = Content(c.size, 7);
    const std::string file = mFolder / "out.gz";
    {
        TPtr<LZipFile> zip = ZipAt(file);
        zip->Open(AStreamDevice::KOpenWrite);
        for (size_t at = 0; at < data.size(); at += static_cast<size_t>(c.piece)) {
            const auto count = static_cast<int32_t>(
                std::min<size_t>(static_cast<size_t>(c.piece), data.size() - at));
            zip->Write(data.data() + at, count);
        }
        zip->Close();
    }
    // The program checks the trailer's CRC and length and fails on any mismatch.
    const auto result = program_test::RunProgram({mGzip, "-dc", "--", file});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(result->output.size(), data.size());
    EXPECT_TRUE(result->output == data);
    const auto test = program_test::RunProgram({mGzip, "-t", "--", file});
    ASSERT_TRUE(test.has_value());
    EXPECT_EQ(test->exitCode, 0);
}

TEST_P(GzipInteropTest, TheDeviceReadsWhatTheGzipProgramWrote) {
    const InteropCase& c = GetParam();
    const std::string data = Content(c.size, 11);
    const std::string plain = mFolder / "plain.bin";
    WriteFile(plain, data);
    // Compressed from a named file, the header carries the original name and time, which the
    // reader has to skip; -1 and -9 give different block kinds.
    for (const char* level : {"-1", "-6", "-9"}) {
        const auto result = program_test::RunProgram({mGzip, level, "-c", "--", plain});
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->exitCode, 0);
        const std::string file = mFolder / "in.gz";
        WriteFile(file, result->output);
        const std::string back = ReadThroughDevice(file, c.piece);
        EXPECT_EQ(back.size(), data.size()) << level;
        EXPECT_TRUE(back == data) << level;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GzipInteropTest,
                         ::testing::Values(InteropCase{"Empty", 0, 4096},
                                           InteropCase{"OneByte", 1, 4096},
                                           InteropCase{"SmallPieces", 100000, 777},
                                           InteropCase{"ThreeMegabytes", 3 << 20, 65536}),
                         [](const ::testing::TestParamInfo<InteropCase>& info) {
                             return info.param.name;
                         });

// Two gzip members one after the other are one stream to the program; the device reads on
// into the second member as well.
TEST(GzipInteropMembersTest, ConcatenatedMembersReadAsOneStream) {
    const std::string gzip = program_test::FindProgram("gzip");
    if (gzip.empty()) {
        GTEST_SKIP() << "the gzip program is not installed";
    }
    stream_test::TempFolder folder;
    const std::string first = Content(70000, 3);
    const std::string second = Content(50000, 5);
    WriteFile(folder / "a", first);
    WriteFile(folder / "b", second);
    const auto a = program_test::RunProgram({gzip, "-c", "--", folder / "a"});
    const auto b = program_test::RunProgram({gzip, "-c", "--", folder / "b"});
    ASSERT_TRUE(a.has_value() && b.has_value());
    WriteFile(folder / "ab.gz", a->output + b->output);

    TPtr<AFile> inner = AFile::Create();
    inner->SetPath(path(folder / "ab.gz"));
    TPtr<LZipFile> zip = LZipFile::Create(inner);
    zip->Open(AStreamDevice::KOpenRead);
    std::string back(first.size() + second.size(), '\0');
    ASSERT_TRUE(zip->Read(back.data(), static_cast<int32_t>(back.size()), nullptr));
    EXPECT_TRUE(back == first + second);
    char extra = 0;
    int32_t read = -1;
    EXPECT_TRUE(zip->Read(&extra, 1, &read));
    EXPECT_EQ(read, 0);
    zip->Close();
    EXPECT_EQ(ReadFile(folder / "ab.gz"), a->output + b->output); // reading changed nothing
}

} // namespace

// The digests agree with the md5sum and sha1sum programs on the same bytes.

#include "program_support.h"

#include <quarnix/AFile.h>
#include <quarnix/TDigestAlgorithm.h>

#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

namespace {

// Pairs a digest algorithm id with the command-line program whose printed digest it must match.
struct Tool {
    int32_t algorithm;
    const char* program;
};

// The hex digest that the program prints for the file, empty when it failed.
std::string DigestByProgram(const std::string& program, const std::string& file) {
    // "-b" asks the program to read the file in binary mode, and "--" ends its options so that no
    // file name is taken as an option.
    const auto result = program_test::RunProgram({program, "-b", "--", file});
    if (!result.has_value() || result->exitCode != 0) {
        return {};
    }
    // The program prints the hex digest, a space and then the file name, so the digest is
    // everything before the first space.
    return result->output.substr(0, result->output.find(' '));
}

TEST(DigestToolsTest, DigestsEqualTheProgramsOnRandomFiles) {
    const Tool tools[] = {{TDigestAlgorithm::KMD5, "md5sum"}, {TDigestAlgorithm::KSHA1, "sha1sum"}};
    // The seed is drawn once per run and put into every trace, so a failing run can be repeated
    // with the same bytes.
    const unsigned seed = std::random_device()();
    std::mt19937 generator(seed);
    kestrun_test::TempDir dir("digest-tools");
    // The sizes cover empty and one-byte input, one byte below, at and above 4096, and 1 MiB.
    for (const size_t size :
         {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{1} << 20}) {
        std::string bytes(size, '\0');
        for (char& byte : bytes) {
            // Each generator value is cut down to its low 8 bits.
            byte = static_cast<char>(generator());
        }
        const std::string file = dir.file("random-" + std::to_string(size) + ".bin");
        {
            // The inner scope closes the stream, which flushes the bytes before the program and
            // the file device read the file.
            std::ofstream out(file, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        for (const Tool& tool : tools) {
            SCOPED_TRACE(std::string(tool.program) + ", " + std::to_string(size) + " bytes, seed " +
                         std::to_string(seed));
            const std::string program = program_test::FindProgram(tool.program);
            if (program.empty()) {
                // GTEST_SKIP leaves the whole test, so the remaining sizes are skipped too.
                GTEST_SKIP() << tool.program << " is not installed";
            }
            const std::string expected = DigestByProgram(program, file);
            // Checks the length first, since an empty string from a failed run would make every
            // later comparison meaningless: 32 hex characters for MD5, 40 for SHA-1.
            ASSERT_EQ(expected.size(), tool.algorithm == TDigestAlgorithm::KMD5 ? 32u : 40u);

            // The bytes given at once.
            TPtr<TDigestAlgorithm> whole = TDigestAlgorithm::Create(tool.algorithm);
            whole->Update(bytes.data(), bytes.size());
            EXPECT_EQ(whole->DigestHex().ToStdString(), expected);

            // The file read through the file device.
            TPtr<AFile> device = AFile::Create();
            device->SetPath(file);
            device->Open(AStreamDevice::KOpenRead);
            TPtr<TDigestAlgorithm> streamed = TDigestAlgorithm::Create(tool.algorithm);
            // Reads the opened file through the device, for as many bytes as the device reports it
            // holds.
            streamed->DigestStream(*device, device->Size());
            device->Close();
            EXPECT_EQ(streamed->DigestHex().ToStdString(), expected);
        }
    }
}

} // namespace

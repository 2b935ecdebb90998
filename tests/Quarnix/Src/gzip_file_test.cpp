/*
 * Exercises the gzip device `LZipFile`, which wraps an `AFile`, in several ways. It writes through
 * the device and checks the result with zlib's own reader and the gzip program, and reads back
 * files that zlib wrote. It also covers plain-file passthrough, read-write mode, forwarding of
 * path operations, and a full disk that must leave the old file intact. `ZipAt` builds each device
 * over a name in the per-test folder, and `Gunzip` and `GzipProgram` decode its output
 * independently of the device.
 */
#include "stream_test_support.h"

#include <quarnix/AFile.h>
#include <quarnix/LFile.h>
#include <quarnix/ZipFile.h>

#include <kestrun_test/SmallTmpfs.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

using kestrun::filesystem::path;
using stream_test::ReadFile;
using stream_test::ThrownKey;
using stream_test::WriteFile;

namespace {

class GzipFileTest : public ::testing::Test {
protected:
    // Builds an unopened device over a fresh inner file in the per-test folder, so each test
    // chooses its own open mode.
    TPtr<LZipFile> ZipAt(const std::string& name) {
        TPtr<AFile> inner = AFile::Create();
        inner->SetPath(path(mFolder / name));
        return LZipFile::Create(inner);
    }

    // Deterministic text that repeats every 26 bytes and so compresses well: for example, i=0
    // gives 'a', i=1 gives 'h', and i=4 gives 28%26=2, so 'c'.
    static std::string Payload(size_t size) {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            data[i] = static_cast<char>('a' + (i * 7) % 26);
        }
        return data;
    }

    // Decompressed by zlib's own gzip reader.
    static std::string Gunzip(const std::string& file) {
        gzFile in = gzopen(file.c_str(), "rb");
        EXPECT_NE(in, nullptr);
        if (in == nullptr) {
            return {};
        }
        std::string out;
        char block[4096];
        int read;
        while ((read = gzread(in, block, sizeof block)) > 0) {
            out.append(block, static_cast<size_t>(read));
        }
        // `gzread` returns -1 on a damaged stream or a bad trailer, so only a loop that ends on 0
        // counts as a clean end of data.
        EXPECT_EQ(read, 0);
        gzclose(in);
        return out;
    }

    // Decompressed by the gzip program, when there is one.
    static bool GzipProgram(const std::string& file, std::string& out) {
        // Without the program the caller skips that comparison instead of failing.
        if (!stream_test::Exists("/usr/bin/gzip") && !stream_test::Exists("/bin/gzip")) {
            return false;
        }
        // The single quotes keep spaces in the folder path as one shell argument.
        FILE* pipe = ::popen(("gzip -dc '" + file + "'").c_str(), "r");
        if (pipe == nullptr) {
            return false;
        }
        char block[4096];
        size_t read;
        while ((read = std::fread(block, 1, sizeof block, pipe)) > 0) {
            out.append(block, read);
        }
        // The `pclose` status is gzip's exit status, and only zero counts as a decoded result.
        return ::pclose(pipe) == 0;
    }

    stream_test::TempFolder mFolder;
};

TEST_F(GzipFileTest, WrittenFilesAreGzipFiles) {
    // Covers an empty file, a single short write, and 300 writes of 1000 bytes each.
    for (const size_t size : {size_t{0}, size_t{100}, size_t{300000}}) {
        const std::string data = Payload(size);
        TPtr<LZipFile> zip = ZipAt("data.gz");
        zip->Open(AStreamDevice::KOpenWrite);
        EXPECT_TRUE(zip->IsWritable());
        EXPECT_EQ(zip->Size(), 0);
        for (size_t at = 0; at < data.size(); at += 1000) {
            // The last piece is cut to what remains; for 100 bytes that is one write of 100.
            zip->Write(data.data() + at, static_cast<int32_t>(std::min<size_t>(1000, size - at)));
        }
        // `Tell` counts uncompressed bytes written, not the compressed output.
        EXPECT_EQ(zip->Tell(), static_cast<int64_t>(size));
        zip->Close();
        EXPECT_FALSE(zip->Inner()->IsOpen());
        // Once closed, the device reports -1 as its position.
        EXPECT_EQ(zip->Tell(), -1);

        EXPECT_EQ(Gunzip(mFolder / "data.gz"), data);
        std::string byProgram;
        if (GzipProgram(mFolder / "data.gz", byProgram)) {
            EXPECT_EQ(byProgram, data);
        }
        // Only the target: the inner safe write committed its temporary file.
        EXPECT_EQ(mFolder.Names(), (std::vector<std::string>{"data.gz"}));
    }
}

TEST_F(GzipFileTest, ReadsAFileThatGzipWrote) {
    const std::string data = Payload(5000);
    gzFile out = gzopen((mFolder / "in.gz").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, data.data(), static_cast<unsigned>(data.size())),
              static_cast<int>(data.size()));
    ASSERT_EQ(gzclose(out), Z_OK);

    TPtr<LZipFile> zip = ZipAt("in.gz");
    zip->Open(AStreamDevice::KOpenRead);
    EXPECT_TRUE(zip->IsReadable());
    EXPECT_TRUE(zip->CanSeek());
    // In read mode `Size` is the compressed size on disk, not the 5000 bytes that decompress from
    // it.
    EXPECT_EQ(zip->Size(), zip->Inner()->FileSize()); // the compressed size
    std::string head(100, '\0');
    ASSERT_TRUE(zip->Read(head.data(), 100, nullptr));
    EXPECT_EQ(head, data.substr(0, 100));
    EXPECT_EQ(zip->Tell(), 100);

    zip->Seek(4990);
    char tail[50];
    int32_t read = -1;
    // 4990 + 50 runs 40 bytes past the 5000-byte end, so only 10 are delivered and reported
    // through the count.
    EXPECT_TRUE(zip->ReadRaw(tail, 50, &read)); // past the end: the bytes that remained
    EXPECT_EQ(read, 10);
    EXPECT_EQ(std::string(tail, 10), data.substr(4990));
    zip->Seek(4990);
    // Without a count pointer a short read is an error instead of a partial result.
    EXPECT_EQ(ThrownKey([&] { zip->ReadRaw(tail, 50, nullptr); }), "sErrorRead");
    zip->Close();
    EXPECT_FALSE(zip->Inner()->IsOpen());
}

TEST_F(GzipFileTest, PlainFilesReadAsThemselves) {
    // zlib passes data without a gzip header through unchanged.
    WriteFile(mFolder / "plain.txt", "not compressed");
    TPtr<LZipFile> zip = ZipAt("plain.txt");
    zip->Open(AStreamDevice::KOpenRead);
    char out[64];
    int32_t read = 0;
    EXPECT_TRUE(zip->ReadRaw(out, sizeof out, &read));
    EXPECT_EQ(std::string(out, static_cast<size_t>(read)), "not compressed");
}

// Read-write mode opens the inner file but starts no gzip stream, so the position is -1, reads
// fail and writes throw.
TEST_F(GzipFileTest, ReadWriteModeOpensOnlyTheInnerDevice) {
    TPtr<LZipFile> zip = ZipAt("rw.gz");
    zip->Open(AStreamDevice::KOpenReadWrite);
    EXPECT_TRUE(zip->Inner()->IsOpen());
    EXPECT_EQ(zip->Tell(), -1);
    int32_t read = 0;
    char byte;
    EXPECT_FALSE(zip->ReadRaw(&byte, 1, &read));
    EXPECT_EQ(ThrownKey([&] { zip->Write("x", 1); }), "sErrorWrite");
    zip->Close();
    EXPECT_TRUE(zip->Inner()->IsOpen()); // no gzip stream: Close leaves the inner device open
    zip->Inner()->Close();
}

TEST_F(GzipFileTest, ForwardsTheNamedFileOperations) {
    WriteFile(mFolder / "f.gz", "x");
    TPtr<LZipFile> zip = ZipAt("f.gz");
    EXPECT_TRUE(zip->Exists());
    EXPECT_EQ(zip->GetPath().native(), mFolder / "f.gz");
    EXPECT_EQ(zip->PathText().ToStdString(), mFolder / "f.gz");
    zip->SetModificationTime(1234567890);
    EXPECT_EQ(zip->GetModificationTime(false, false), 1234567890);
    zip->SetPath(path(mFolder / "g"));
    // After `SetPath` points at a name that does not exist, `Exists` turns false and `Open` must
    // throw and leave the device closed.
    zip->SetFileType(0, true);
    EXPECT_EQ(zip->GetFileType(), 0);
    EXPECT_FALSE(zip->Exists());
    EXPECT_EQ(ThrownKey([&] { zip->Open(AStreamDevice::KOpenRead); }), "sErrorCantOpen");
    EXPECT_FALSE(zip->IsOpen());
}

// gzip writes through its own descriptor, so the failure comes from a real full disk: a small
// memory filesystem of our own, filled up.
TEST_F(GzipFileTest, AFailedCompressedWriteKeepsTheOldFile) {
    const std::string mountPoint = mFolder / "small";
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
    kestrun_test::SmallTmpfs small(mountPoint);
    // Mounting needs privileges the test host may lack, so the test is skipped rather than failed.
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.error();
    }

    const std::string target = mountPoint + "/keep.gz";
    const std::string old = Payload(1000);
    WriteFile(target, old);
    {
        // Nothing is left: even the few bytes that gzip holds back until gzclose do not fit.
        FILE* filler = std::fopen((mountPoint + "/filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'f');
        // Writes until either the write or the flush is refused, which leaves the filesystem full.
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }

    // A linear congruential generator makes incompressible noise, so 200000 bytes produce more
    // output than zlib can hold back.
    uint32_t seed = 12345;
    std::string noise(200000, '\0');
    for (char& c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    // 100 bytes stay inside zlib until gzclose; 200000 bytes of noise fail in gzwrite.
    for (const size_t size : {size_t{100}, noise.size()}) {
        TPtr<AFile> inner = AFile::Create();
        inner->SetPath(path(target));
        TPtr<LZipFile> zip = LZipFile::Create(inner);
        zip->Open(AStreamDevice::KOpenWrite);
        const std::string writeKey =
            ThrownKey([&] { zip->Write(noise.data(), static_cast<int32_t>(size)); });
        // `"(none)"` is what `ThrownKey` reports when nothing was thrown: the 100 bytes stay
        // buffered inside zlib.
        EXPECT_EQ(writeKey, size == 100 ? "(none)" : "sErrorWrite");
        // In both cases the final flush at close runs out of space, so `Close` throws.
        EXPECT_EQ(ThrownKey([&] { zip->Close(); }), "sErrorClose") << size;
        EXPECT_FALSE(inner->IsOpen());
        // The target still holds the old payload, and the temporary name checked next is gone.
        EXPECT_EQ(ReadFile(target), old) << size;
        EXPECT_FALSE(stream_test::Exists(mountPoint + "/KestrunTmp-0000"));
    }
}

} // namespace

/*
 * Tests the MD5 and SHA-1 digest classes: one-shot hashing against known vectors, the factory
 * codes and lengths, raw versus hex output, and that reading a digest does not end the
 * computation. Most stream tests drive DigestStream through TTestDevice, an in-memory device that
 * caps each read and logs every requested count. This lets the tests check the read sizes
 * DigestStream asks for, how it carries on after short reads, and that it throws sErrorEOF when
 * data runs out. Other tests stream from the raw-memory device, a scrambled device and a real
 * temporary file, and compare each result with HexOf over the same bytes.
 */
#include <quarnix/AFile.h>
#include <quarnix/AStreamDevice.h>
#include <quarnix/RawMemory.h>
#include <quarnix/TDigestAlgorithm.h>

#include <core/TException.h>
#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Hex(const TString& text) {
    return text.ToStdString();
}

// Hashes a whole string in one Update and returns its hex digest; the stream tests use it as the
// reference their results must match.
std::string HexOf(int32_t algorithm, const std::string& bytes) {
    TPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(algorithm);
    digest->Update(bytes.data(), bytes.size());
    return Hex(digest->DigestHex());
}

// Serves bytes from memory, at most `mMaxPerRead` per read, and records every request.
class TTestDevice final : public AStreamDevice {
public:
    // The default cap of 1 << 30 is above any count a test asks for, so reads are then limited
    // only by the request and the bytes left.
    explicit TTestDevice(std::string bytes, int32_t maxPerRead = 1 << 30)
        : mBytes(std::move(bytes)), mMaxPerRead(maxPerRead) {}

    bool IsReadable() const override { return true; }
    bool IsWritable() const override { return false; }
    int64_t Tell() const override { return mPosition; }
    void Seek(int64_t position) override { mPosition = position; }
    bool CanSeek() const override { return true; }
    void Open(int32_t) override {}
    void Close() override {}
    kestrun::filesystem::path GetPath() const override { return "/test/device"; }
    // Logs the requested count first, so reads that return nothing at end of data are recorded
    // too. n is the smallest of the request, the bytes left and the cap; e.g. with 3000 bytes, a
    // cap of 1000 and position 2000, a request of 2000 returns 1000. Left is clamped at zero, so a
    // Seek past the end gives empty reads instead of a negative count.
    bool ReadRaw(void* buffer, int32_t count, int32_t* countRead) override {
        mRequests.push_back(count);
        const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(mBytes.size()) - mPosition);
        const auto n = static_cast<int32_t>(std::min<int64_t>({count, left, mMaxPerRead}));
        std::memcpy(buffer, mBytes.data() + mPosition, static_cast<size_t>(n));
        mPosition += n;
        *countRead = n;
        return true;
    }
    void WriteRaw(const void*, int32_t) override {}

    const std::vector<int32_t>& Requests() const { return mRequests; }

private:
    std::string mBytes;
    int32_t mMaxPerRead;
    int64_t mPosition = 0;
    std::vector<int32_t> mRequests;
};

// Builds bytes that depend on position and, through the i / 7 term, do not simply repeat every 256
// bytes; e.g. byte 7 is 7 * 31 + 1 = 218. A read from the wrong offset therefore changes the
// digest.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + i / 7) & 0xFF);
    }
    return bytes;
}

// One input with its expected lowercase hex MD5 and SHA-1 digests.
struct KnownDigest {
    std::string input;
    const char* md5;
    const char* sha1;
};

} // namespace

TEST(DigestTest, PublishedVectors) {
    const std::vector<KnownDigest> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
         "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const KnownDigest& c : cases) {
        // Labels a failure with at most 20 characters of input, so the million-byte case is not
        // printed whole.
        SCOPED_TRACE(c.input.substr(0, 20));
        EXPECT_EQ(HexOf(TDigestAlgorithm::KMD5, c.input), c.md5);
        EXPECT_EQ(HexOf(TDigestAlgorithm::KSHA1, c.input), c.sha1);
    }
}

// Codes 0 and 1 select MD5 and SHA-1; other codes such as 2 and -1 make Create return null.
// DigestLength counts bytes: 16 for MD5 and 20 for SHA-1.
TEST(DigestTest, CreateKindsAndLengths) {
    TPtr<TDigestAlgorithm> md5 = TDigestAlgorithm::Create(0);
    TPtr<TDigestAlgorithm> sha1 = TDigestAlgorithm::Create(1);
    ASSERT_TRUE(md5);
    ASSERT_TRUE(sha1);
    // The newly created object is held only by this pointer.
    EXPECT_EQ(md5->ReferenceCount(), 1);
    EXPECT_NE(dynamic_cast<TMD5DigestAlgorithm*>(md5.Get()), nullptr);
    EXPECT_NE(dynamic_cast<TSHA1DigestAlgorithm*>(sha1.Get()), nullptr);
    EXPECT_EQ(md5->DigestLength(), 16);
    EXPECT_EQ(sha1->DigestLength(), 20);
    EXPECT_FALSE(TDigestAlgorithm::Create(2));
    EXPECT_FALSE(TDigestAlgorithm::Create(-1));
}

TEST(DigestTest, DigestBytesMatchTheHexForm) {
    for (int32_t algorithm : {TDigestAlgorithm::KMD5, TDigestAlgorithm::KSHA1}) {
        TPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(algorithm);
        digest->Update("abc", 3);
        // The string starts non-empty so the check can show that Digest replaces its contents.
        TString bytes = "previous contents of the string";
        digest->Digest(bytes);
        const int32_t length = digest->DigestLength();
        // Exactly the digest bytes: the body's byte size is the digest length.
        EXPECT_EQ(bytes.Length(), length / 2 - 1);
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.Data());
        std::string hex;
        // Formats each raw byte as two lowercase hex digits to rebuild the hex form for
        // comparison.
        for (int32_t i = 0; i < length; ++i) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", data[i]);
            hex += pair;
        }
        EXPECT_EQ(hex, Hex(digest->DigestHex()));
    }
}

// DigestHex reports the digest so far without ending it: an empty Update leaves it unchanged, and
// later data continues from "abc" to give the digest of "abcdef".
TEST(DigestTest, DigestLeavesTheComputationOpen) {
    TPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(TDigestAlgorithm::KSHA1);
    digest->Update("ab", 2);
    digest->Update("c", 1);
    const std::string first = Hex(digest->DigestHex());
    digest->Update(nullptr, 0);
    EXPECT_EQ(Hex(digest->DigestHex()), first);
    EXPECT_EQ(first, "a9993e364706816aba3e25717850c26c9cd0d89d");

    digest->Update("def", 3);
    EXPECT_EQ(Hex(digest->DigestHex()), HexOf(TDigestAlgorithm::KSHA1, "abcdef"));
}

TEST(DigestTest, StreamReadsInBlocksOf4096) {
    const std::string bytes = Pattern(10000);
    TPtr<TTestDevice> device(new TTestDevice(bytes));
    TPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(TDigestAlgorithm::KMD5);
    digest->DigestStream(*device, 10000);
    // 10000 bytes are requested as 4096, 4096 and the remaining 1808.
    EXPECT_EQ(device->Requests(), (std::vector<int32_t>{4096, 4096, 1808}));
    EXPECT_EQ(device->Tell(), 10000);
    EXPECT_EQ(Hex(digest->DigestHex()), HexOf(TDigestAlgorithm::KMD5, bytes));
}

TEST(DigestTest, StreamFromTheMemoryDevice) {
    const std::string bytes = Pattern(10000);
    TPtr<LRawMemory> memory = LRawMemory::Create();
    memory->SetBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    memory->Open(AStreamDevice::KOpenRead);
    memory->Seek(100);
    TPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(TDigestAlgorithm::KSHA1);
    {
        // The saver puts the device back at offset 100 when the block ends, as the Tell check
        // below confirms; 9900 is exactly the number of bytes after offset 100.
        TStreamDevicePositionSaver saver(memory.Get());
        digest->DigestStream(*memory, 9900);
    }
    EXPECT_EQ(memory->Tell(), 100);
    EXPECT_EQ(Hex(digest->DigestHex()), HexOf(TDigestAlgorithm::KSHA1, bytes.substr(100)));
}

TEST(DigestTest, ShortReadsAreCarriedOn) {
    const std::string bytes = Pattern(5000);
    TPtr<TTestDevice> device(new TTestDevice(bytes, 1000));
    TPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(TDigestAlgorithm::KSHA1);
    digest->DigestStream(*device, 5000);
    // Each read returns at most 1000 bytes, and each new request is the smaller of 4096 and the
    // bytes still wanted: 4096 gets 1000, leaving 4000, then 3000, 2000 and 1000.
    EXPECT_EQ(device->Requests(), (std::vector<int32_t>{4096, 4000, 3000, 2000, 1000}));
    EXPECT_EQ(Hex(digest->DigestHex()), HexOf(TDigestAlgorithm::KSHA1, bytes));
}

TEST(DigestTest, DeviceEndingEarlyThrowsEndOfData) {
    const std::string bytes = Pattern(3000);
    TPtr<TTestDevice> device(new TTestDevice(bytes, 1000));
    TPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(TDigestAlgorithm::KMD5);
    try {
        // Requests run 4096, 4000 and 3000, each getting 1000 bytes, then 2000, which gets
        // nothing.
        digest->DigestStream(*device, 5000);
        FAIL() << "no exception";
    } catch (const TException& e) {
        EXPECT_EQ(e.GetKeyName(), "sErrorEOF");
    }
    // Three reads gave data, the fourth none: it stopped there instead of asking again.
    EXPECT_EQ(device->Requests().size(), 4u);
    // The 3000 bytes read before the error remain in the digest.
    EXPECT_EQ(Hex(digest->DigestHex()), HexOf(TDigestAlgorithm::KMD5, bytes));
}

TEST(DigestTest, EmptyLengthReadsNothing) {
    TPtr<TTestDevice> device(new TTestDevice("abc"));
    TPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(TDigestAlgorithm::KMD5);
    digest->DigestStream(*device, 0);
    EXPECT_TRUE(device->Requests().empty());
    // This is the empty-input MD5 from the first test.
    EXPECT_EQ(Hex(digest->DigestHex()), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(DigestTest, ScrambledDeviceIsDigestedDescrambled) {
    const std::string plain = Pattern(6000);
    const std::string key = "k3y";
    std::string scrambled(plain.size(), '\0');
    ScrambleBuffer(key.data(), static_cast<int32_t>(key.size()), plain.data(), scrambled.data(),
                   static_cast<int32_t>(plain.size()), 0);
    ASSERT_NE(scrambled, plain);
    // The device holds only scrambled bytes but is given the key, so matching the digest of the
    // plain bytes shows DigestStream hashes descrambled data, including across 1500-byte reads.
    TPtr<TTestDevice> device(new TTestDevice(scrambled, 1500));
    device->SetScrambleKey(key);
    TPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(TDigestAlgorithm::KSHA1);
    digest->DigestStream(*device, 6000);
    EXPECT_EQ(Hex(digest->DigestHex()), HexOf(TDigestAlgorithm::KSHA1, plain));
}

TEST(DigestTest, StreamOverAFileOfItsSize) {
    kestrun_test::TempDir dir("digests");
    const std::string bytes = Pattern(9000);
    {
        std::ofstream out(dir.file("image.bin"), std::ios::binary);
        out << bytes;
    }
    TPtr<AFile> file = AFile::Create();
    file->SetPath(dir.file("image.bin"));
    file->Open(AStreamDevice::KOpenRead);
    TPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(TDigestAlgorithm::KMD5);
    // Passing the file's own size as the length hashes all 9000 bytes.
    digest->DigestStream(*file, file->Size());
    file->Close();
    EXPECT_EQ(Hex(digest->DigestHex()), HexOf(TDigestAlgorithm::KMD5, bytes));

    // Told a longer length than the file holds, the digest stops at the end of the file.
    file->Open(AStreamDevice::KOpenRead);
    TPtr<TDigestAlgorithm> longer = TDigestAlgorithm::Create(TDigestAlgorithm::KMD5);
    try {
        // Asks for 20000 bytes from a 9000-byte file.
        longer->DigestStream(*file, 20000);
        FAIL() << "no exception";
    } catch (const TException& e) {
        EXPECT_EQ(e.GetKeyName(), "sErrorEOF");
    }
    file->Close();
}

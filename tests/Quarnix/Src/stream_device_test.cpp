/*
 * Tests the abstract stream device using TStringDevice, an in-memory device whose reads come from
 * a string and whose raw writes are kept as separate blocks. When a scramble key is set, reads
 * pass through the device's descrambling. Writes can go through a TStreamDeviceWriteBuffer, which
 * cuts them into fixed-size blocks, optionally deflated, before they reach WriteRaw. Further tests
 * cover the position saver, the path as text, the file factories with their release hook, and the
 * registered error texts.
 */
#include "stream_test_support.h"

#include <quarnix/AFile.h>
#include <quarnix/AStreamDevice.h>
#include <quarnix/LFile.h>
#include <quarnix/StreamDeviceWriteBuffer.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A device over a string that records what reaches WriteRaw, block by block.
class TStringDevice : public AStreamDevice {
public:
    explicit TStringDevice(std::string data = std::string()) : mData(std::move(data)) {}

    bool IsReadable() const override { return true; }
    bool IsWritable() const override { return true; }
    int64_t Tell() const override { return mPosition; }
    // Seek stores any position without a range check, so a later read past the end returns zero
    // bytes. Throwing while mFailSeek is set lets the position-saver test make the restoring seek
    // fail.
    void Seek(int64_t position) override {
        if (mFailSeek) {
            throw TException(TLocalizedText("seek refused"));
        }
        mPosition = position;
    }
    bool CanSeek() const override { return true; }
    void Open(int32_t) override {}
    void Close() override {}
    kestrun::filesystem::path GetPath() const override { return mPath; }
    // Copies at most the bytes left after mPosition, so a read at or past the end yields zero
    // bytes and still returns true. The count read is reported only when countRead is given.
    bool ReadRaw(void* buffer, int32_t count, int32_t* countRead) override {
        const int64_t left = static_cast<int64_t>(mData.size()) - mPosition;
        const int32_t n =
            static_cast<int32_t>(std::min<int64_t>(count, std::max<int64_t>(left, 0)));
        std::memcpy(buffer, mData.data() + mPosition, static_cast<size_t>(n));
        mPosition += n;
        if (countRead != nullptr) {
            *countRead = n;
        }
        return true;
    }
    // Each call becomes its own entry in mBlocks, so tests can check exactly how a write buffer
    // split its output.
    void WriteRaw(const void* data, int32_t count) override {
        mBlocks.emplace_back(static_cast<const char*>(data), static_cast<size_t>(count));
    }

    std::string mData;
    int64_t mPosition = 0;
    // Set by a test to make every following Seek throw until it is cleared.
    bool mFailSeek = false;
    kestrun::filesystem::path mPath;
    std::vector<std::string> mBlocks;
};

TEST(StreamDeviceTest, DefaultsOfTheAbstractDevice) {
    TPtr<TStringDevice> device(new TStringDevice("abc"));
    // A device that does not override Size reports KNoSize, which equals the smallest 32-bit
    // signed value.
    EXPECT_EQ(device->Size(), -2147483648LL);
    EXPECT_EQ(device->Size(), AStreamDevice::KNoSize);
    EXPECT_FALSE(device->IsStorageDevice());
    EXPECT_TRUE(device->IsOpen());
    device->Seek(2);
    EXPECT_EQ(device->Position(), 2);
}

TEST(StreamDeviceTest, WithoutKeyReadReturnsTheRawBytes) {
    std::string data(300, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 7 + 1);
    }
    TPtr<TStringDevice> device(new TStringDevice(data));
    std::string out(300, '\0');
    int32_t read = -1;
    ASSERT_TRUE(device->Read(out.data(), 300, &read));
    EXPECT_EQ(read, 300);
    EXPECT_EQ(out, data);
}

TEST(StreamDeviceTest, ScrambleIndexesTheKeyByTheXorOfThePositionBytes) {
    const char key[] = {'\x10', '\x20', '\x30'};
    struct Case {
        int32_t position;
        char expectedKey;
    };
    // 257 is 01 01 00 00 (XOR 0), 258 is 02 01 00 00 (XOR 3, and 3 mod 3 is 0), 259 gives 2
    // (mod 3: 2), 0x01020304 gives 04 (mod 3: 1).
    const std::vector<Case> cases = {{0, '\x10'},          {1, '\x20'},   {2, '\x30'},
                                     {257, '\x10'},        {258, '\x10'}, {259, '\x30'},
                                     {0x01020304, '\x20'}, {-1, '\x10'}};
    // The key byte used is key[(b0 ^ b1 ^ b2 ^ b3) % 3] over the position's four bytes. For -1 all
    // four bytes are FF, their XOR is 0, so the first key byte applies.
    for (const Case& c : cases) {
        const char source = 0x55;
        char out = 0;
        ScrambleBuffer(key, 3, &source, &out, 1, c.position);
        EXPECT_EQ(out, static_cast<char>(0x55 ^ c.expectedKey)) << c.position;
    }
}

TEST(StreamDeviceTest, ScramblingKeepsZeroAndKeyBytesAndIsItsOwnInverse) {
    const char key[] = {'\x10', '\x20', '\x30'};
    const char source[] = {'\0', '\x20', '\x41', '\x30'}; // position 0..3: keys 10 20 30 10
    char once[4];
    // Zero bytes and bytes equal to their key byte pass unchanged. Any other byte XORed with its
    // key gives neither zero nor the key byte, so applying the same key at the same position
    // restores the source.
    ScrambleBuffer(key, 3, source, once, 4, 0);
    EXPECT_EQ(once[0], '\0');
    EXPECT_EQ(once[1], '\x20'); // equals its key byte
    EXPECT_EQ(once[2], static_cast<char>(0x41 ^ 0x30));
    EXPECT_EQ(once[3], static_cast<char>(0x30 ^ 0x10));
    char twice[4];
    ScrambleBuffer(key, 3, once, twice, 4, 0);
    EXPECT_EQ(std::string(twice, 4), std::string(source, 4));
}

TEST(StreamDeviceTest, ReadDescramblesFromThePositionOfTheFirstByteRead) {
    const std::string key = "\x10\x20\x30";
    std::string plain(600, '\x55');
    std::string stored(600, '\0');
    // The stored bytes are scrambled from position 0, so reading after Seek(257) only matches if
    // the device keys the descrambling by each byte's absolute position.
    ScrambleBuffer(key.data(), 3, plain.data(), stored.data(), 600, 0);

    TPtr<TStringDevice> device(new TStringDevice(stored));
    device->SetScrambleKey(key);
    device->Seek(257);
    std::string out(100, '\0');
    ASSERT_TRUE(device->Read(out.data(), 100, nullptr));
    EXPECT_EQ(out, plain.substr(257, 100));
    // A short read descrambles only the bytes read.
    int32_t read = 0;
    std::string tail(100, '\0');
    // 600 stored bytes minus position 550 leaves 50, so the read asks for 100 but gets 50.
    device->Seek(550);
    ASSERT_TRUE(device->Read(tail.data(), 100, &read));
    ASSERT_EQ(read, 50);
    EXPECT_EQ(tail.substr(0, 50), plain.substr(550, 50));
}

TEST(StreamDeviceTest, WriteBufferHandsFullBlocksAndKeepsTheRestUntilFlush) {
    TPtr<TStringDevice> device(new TStringDevice());
    // With block size 4 and no deflate, the 10 bytes give two full blocks of 4 at once and leave 2
    // in the buffer.
    TPtr<TStreamDeviceWriteBuffer> buffer(new TStreamDeviceWriteBuffer(device.Get(), 4, false));
    device->SetWriteBuffer(buffer.Get());
    device->Write("0123456789", 10);
    EXPECT_EQ(device->mBlocks, (std::vector<std::string>{"0123", "4567"}));
    EXPECT_EQ(buffer->Fill(), 2);
    buffer->Flush();
    EXPECT_EQ(device->mBlocks, (std::vector<std::string>{"0123", "4567", "89"}));
    buffer->Flush(); // nothing waiting: no empty block
    EXPECT_EQ(device->mBlocks.size(), 3u);
}

TEST(StreamDeviceTest, DeflatingWriteBufferWritesAZlibStream) {
    TPtr<TStringDevice> device(new TStringDevice());
    // Deflate is on and blocks are at most 64 bytes. The input is written to the buffer directly,
    // not through the device.
    TPtr<TStreamDeviceWriteBuffer> buffer(new TStreamDeviceWriteBuffer(device.Get(), 64, true));
    // Text with little repetition, so that deflate must emit whole blocks before the end.
    std::string input;
    uint32_t seed = 7;
    while (input.size() < 300000) {
        // A linear congruential step makes the words vary so the input compresses only partly. The
        // string grows until it passes 300000 bytes.
        seed = seed * 1103515245u + 12345u;
        input += "w" + std::to_string(seed >> 8) + (seed % 5 == 0 ? "\n" : " ");
    }
    buffer->Write(input.data(), static_cast<int32_t>(input.size()));
    buffer->Flush();
    std::string compressed;
    for (const std::string& block : device->mBlocks) {
        EXPECT_LE(block.size(), 64u);
        compressed += block;
    }
    ASSERT_FALSE(compressed.empty());
    EXPECT_LT(compressed.size(), input.size());

    // The stream is not finished, so what arrived inflates to a prefix of the input.
    z_stream stream{};
    ASSERT_EQ(inflateInit(&stream), Z_OK);
    std::string output(input.size(), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    // Z_SYNC_FLUSH inflates as far as the input allows. Because the stream is unfinished, inflate
    // may stop with Z_BUF_ERROR when it can make no more progress, which is accepted alongside
    // Z_OK.
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    EXPECT_TRUE(result == Z_OK || result == Z_BUF_ERROR) << result;
    output.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_GT(output.size(), 0u);
    EXPECT_EQ(output, input.substr(0, output.size()));
}

TEST(StreamDeviceTest, Utf8ByteOrderMark) {
    EXPECT_TRUE(HasUtf8Bom("\xEF\xBB\xBFx"));
    EXPECT_FALSE(HasUtf8Bom("\xEF\xBB\xBE"));
    EXPECT_FALSE(HasUtf8Bom("abc"));
}

TEST(StreamDeviceTest, PositionSaverRestoresThePositionAndSwallowsAFailedSeek) {
    TPtr<TStringDevice> device(new TStringDevice("0123456789"));
    device->Seek(3);
    {
        TStreamDevicePositionSaver saver(device.Get());
        char bytes[4];
        device->Read(bytes, 4, nullptr);
        EXPECT_EQ(device->Tell(), 7);
    }
    // The saver's destructor sought back to 3 after the read had moved the position to 7.
    EXPECT_EQ(device->Tell(), 3);
    {
        TStreamDevicePositionSaver saver(device.Get());
        // The saver's destructor now meets a throwing Seek, and the test passes only if that
        // exception does not leave the destructor.
        device->mFailSeek = true;
    }
    // Seeking is allowed again before the device goes away. The next block checks that a saver
    // over a null device can be built and destroyed.
    device->mFailSeek = false;
    { TStreamDevicePositionSaver nothing(nullptr); }
}

TEST(StreamDeviceTest, PathTextIsTheUtf8PathAsText) {
    TPtr<TStringDevice> device(new TStringDevice());
    device->mPath = kestrun::filesystem::path("/tmp/caf\xC3\xA9.txt");
    // The UTF-8 bytes of the path are decoded into UTF-16 text, the two-byte sequence becoming a
    // single code unit.
    EXPECT_EQ(device->PathText().View(), std::u16string_view(u"/tmp/caf\u00E9.txt"));
}

// A local file that counts how often its strong pointers hand it OnRelease.
class TCountingFile : public LFile {
public:
    explicit TCountingFile(int* releases) : mReleases(releases) {}
    // Counts every call, so the test sees each strong pointer that lets go of the file, not only
    // the last one.
    void OnRelease() override { ++*mReleases; }

private:
    int* mReleases;
};

TEST(StreamDeviceTest, FactoriesAndOnRelease) {
    TPtr<AFile> file = AFile::Create();
    ASSERT_TRUE(file);
    // A new file starts with one reference, closed, with descriptor -1.
    EXPECT_EQ(file->ReferenceCount(), 1);
    EXPECT_NE(dynamic_cast<LFile*>(file.Get()), nullptr);
    EXPECT_FALSE(file->IsOpen());
    EXPECT_TRUE(file->IsStorageDevice());
    EXPECT_EQ(file->FileDescriptor(), -1);

    int releases = 0;
    TPtr<AFile> counted(new TCountingFile(&releases));
    TPtr<AFile> copy = counted;
    // Dropping this second reference calls OnRelease once, even though counted still holds the
    // file.
    copy.Reset();
    EXPECT_EQ(releases, 1);
    CreateFile(counted); // replaces, and so releases, the counting device
    EXPECT_EQ(releases, 2);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->ReferenceCount(), 1);
    EXPECT_NE(dynamic_cast<LFile*>(counted.Get()), nullptr);
}

TEST(StreamDeviceTest, FileErrorTextsAreRegisteredUnderTheirKeys) {
    const auto& texts = TLocalizedText::TextsByKey();
    for (const char* key :
         {"AFile::sErrorCantOpen", "AFile::sErrorFileIsReadOnly", "AFile::sErrorClose",
          "AFile::sErrorRead", "AFile::sErrorEOF", "AFile::sErrorWrite", "AFile::sErrorSeek",
          "AFile::sErrorFilePathTooLong", "AFile::sErrorCompression", "AFile::sErrorCheckSum",
          "AFile::sErrorFileTooLarge", "AResourceFile::sErrorNoResourceFilesOnThisPlatform",
          "AResourceFile::sErrorFileHasNoResourceFork", "AMemoryBase::sErrorRead"}) {
        // Each key must be present in the registry exactly once.
        EXPECT_TRUE(texts.count(TString(key)) == 1) << key;
    }
}

} // namespace

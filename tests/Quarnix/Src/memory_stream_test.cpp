/*
 * Tests LRawMemory, a stream device that reads and writes a byte range handed to it by the caller.
 * Each test creates a device, points it at a local buffer with SetBuffer, opens it in a mode, and
 * checks the position, the bytes, and the exception key or text when an access leaves the range or
 * the mode forbids it. Failed accesses are also checked by the position and the buffer staying
 * unchanged. Close followed by a new Open keeps the buffer and size but resets the position to 0.
 */
#include "stream_test_support.h"

#include <quarnix/RawMemory.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using stream_test::ThrownKey;
using stream_test::ThrownText;

namespace {

TEST(MemoryStreamTest, NewDeviceIsClosedWithoutMemory) {
    TPtr<LRawMemory> memory = LRawMemory::Create();
    ASSERT_TRUE(memory);
    // A fresh device is held only by `memory`, so its count is 1.
    EXPECT_EQ(memory->ReferenceCount(), 1);
    EXPECT_FALSE(memory->IsOpen());
    EXPECT_FALSE(memory->CanSeek());
    EXPECT_EQ(memory->Size(), 0);
    EXPECT_EQ(memory->Tell(), 0);
    EXPECT_TRUE(memory->IsStorageDevice());
    EXPECT_TRUE(memory->GetPath().empty());

    TPtr<LRawMemory> slot = memory;
    LRawMemory::Create(slot); // replaces the device the pointer held
    // Create with a pointer argument leaves slot on a different device and drops slot's share of
    // the first one, so the first one's count falls back to 1.
    EXPECT_NE(slot.Get(), memory.Get());
    EXPECT_EQ(memory->ReferenceCount(), 1);
}

TEST(MemoryStreamTest, ModesDecideReadableAndWritable) {
    struct Case {
        int32_t mode;
        bool readable;
        bool writable;
    };
    TPtr<LRawMemory> memory = LRawMemory::Create();
    // Mode 5 is none of the three listed modes, and the test expects it to give neither reading
    // nor writing.
    for (const Case& c :
         {Case{0, true, false}, Case{1, false, true}, Case{2, true, true}, Case{5, false, false}}) {
        memory->Open(c.mode);
        EXPECT_EQ(memory->IsReadable(), c.readable) << c.mode;
        EXPECT_EQ(memory->IsWritable(), c.writable) << c.mode;
        // Each case closes the device so the next Open starts from a closed device.
        memory->Close();
        EXPECT_FALSE(memory->IsOpen());
    }
}

TEST(MemoryStreamTest, ReadsPastTheSize) {
    char bytes[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    TPtr<LRawMemory> memory = LRawMemory::Create();
    memory->SetBuffer(bytes, 10);
    memory->Open(AStreamDevice::KOpenRead);
    char out[4];
    EXPECT_TRUE(memory->ReadRaw(out, 4, nullptr));
    EXPECT_EQ(std::string(out, 4), "0123");
    EXPECT_TRUE(memory->ReadRaw(out, 4, nullptr));
    EXPECT_EQ(std::string(out, 4), "4567");
    // Without a count pointer, a short read throws instead of returning part. Only 2 bytes remain
    // at position 8, so the 4-byte request fails, and Tell stays at 8.
    try {
        memory->ReadRaw(out, 4, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const TException& exception) {
        EXPECT_EQ(exception.GetKeyName().ToStdString(), "sErrorRead");
    }
    EXPECT_EQ(memory->Tell(), 8);

    int32_t read = -1;
    // With a count pointer the same short read succeeds: 10 - 8 = 2 bytes are copied, read becomes
    // 2 and the position moves to 10.
    EXPECT_TRUE(memory->ReadRaw(out, 4, &read));
    EXPECT_EQ(read, 2);
    EXPECT_EQ(std::string(out, 2), "89");
    EXPECT_EQ(memory->Tell(), 10);

    // Beyond the size (a seek may go there) nothing is left, and the count is never negative.
    memory->Seek(14);
    read = -1;
    EXPECT_TRUE(memory->ReadRaw(out, 4, &read));
    EXPECT_EQ(read, 0);
    // The position stays at 14 and is not pulled back to the size.
    EXPECT_EQ(memory->Tell(), 14);
    // Past the size, even a 1-byte read throws when no count pointer is given.
    EXPECT_EQ(ThrownKey([&] { memory->ReadRaw(out, 1, nullptr); }), "sErrorRead");

    // A negative count asks for nothing.
    memory->Seek(0);
    read = -1;
    EXPECT_TRUE(memory->ReadRaw(out, -1, &read));
    EXPECT_EQ(read, 0);
    EXPECT_EQ(memory->Tell(), 0);
}

TEST(MemoryStreamTest, WritesAndTheirLimit) {
    char bytes[10] = {};
    TPtr<LRawMemory> memory = LRawMemory::Create();
    memory->SetBuffer(bytes, 10);
    memory->Open(AStreamDevice::KOpenWrite);
    EXPECT_FALSE(memory->IsReadable());
    // Write and WriteRaw advance one shared position: 4 + 4 leaves it at 8 of 10.
    memory->WriteRaw("abcd", 4);
    memory->Write("efgh", 4);
    EXPECT_EQ(memory->Tell(), 8);
    // A 4-byte write at 8 would need bytes 8 to 11, but the size is 10. The whole write is
    // refused, so the position stays 8 and bytes 8 and 9 stay zero.
    EXPECT_EQ(ThrownText([&] { memory->WriteRaw("ijkl", 4); }), "Writing past end-of-data");
    EXPECT_EQ(memory->Tell(), 8);
    EXPECT_EQ(std::string(bytes, 10), std::string("abcdefgh\0\0", 10));

    // ReadAt and WriteAt leave the position alone.
    memory->Seek(2);
    char two[2];
    // The first argument is a count taken from the current position: 2 bytes at position 2 give
    // "cd".
    memory->ReadAt(2, two);
    EXPECT_EQ(std::string(two, 2), "cd");
    memory->WriteAt(2, "XY");
    EXPECT_EQ(memory->Tell(), 2);
    EXPECT_EQ(std::string(bytes, 4), "abXY");
    memory->Seek(9);
    // At position 9, two bytes would need index 10, one past the size, so ReadAt throws.
    EXPECT_EQ(ThrownText([&] { memory->ReadAt(2, two); }), "Reading past end-of-data");

    // Opening again resets the position; base and size persist.
    memory->Close();
    memory->Open(AStreamDevice::KOpenReadWrite);
    EXPECT_EQ(memory->Tell(), 0);
    EXPECT_EQ(memory->Size(), 10);
}

// A position before the start is a huge unsigned offset: position + count must not wrap into
// range and copy bytes before the buffer.
TEST(MemoryStreamTest, PositionsBeforeTheStartAreOutOfRange) {
    // The device's range lies between two guard arrays of known bytes, so a copy outside the range
    // would show up as changed guards at the end.
    struct Block {
        char before[8];
        char bytes[16];
        char after[8];
    } block{};
    std::memset(block.before, 'B', sizeof block.before);
    std::memset(block.after, 'A', sizeof block.after);
    TPtr<LRawMemory> memory = LRawMemory::Create();
    memory->SetBuffer(block.bytes, sizeof block.bytes);
    memory->Open(AStreamDevice::KOpenReadWrite);
    char out[8] = {};
    // -8 and -1 lie just under the top of the unsigned range, INT64_MIN is far below zero, and 17
    // is past the size 16. For -8, adding the count 8 wraps to 0, so only a check that sees the
    // position itself rejects it.
    for (int64_t position : {int64_t{-8}, int64_t{-1}, INT64_MIN, int64_t{17}}) {
        memory->Seek(position);
        EXPECT_EQ(ThrownKey([&] { memory->ReadRaw(out, 8, nullptr); }), "sErrorRead") << position;
        int32_t read = -1;
        // The counted read reports 0 for each of these positions, as it does past the end.
        EXPECT_TRUE(memory->ReadRaw(out, 8, &read));
        EXPECT_EQ(read, 0) << position;
        EXPECT_EQ(ThrownText([&] { memory->ReadAt(8, out); }), "Reading past end-of-data");
        EXPECT_EQ(ThrownText([&] { memory->WriteRaw("12345678", 8); }), "Writing past end-of-data")
            << position;
        // No failed call moves the position, and Tell gives back the negative value exactly as it
        // was set.
        EXPECT_EQ(memory->Tell(), position);
    }
    // The unchanged guards and the still-zero range show that none of the calls copied a byte.
    EXPECT_EQ(std::string(block.before, 8), std::string(8, 'B'));
    EXPECT_EQ(std::string(block.after, 8), std::string(8, 'A'));
    EXPECT_EQ(std::string(block.bytes, 16), std::string(16, '\0'));
}

// The memory is handed over as const: a device opened for reading only never writes it.
TEST(MemoryStreamTest, WritesNeedAWritableDevice) {
    char bytes[4] = {'a', 'b', 'c', 'd'};
    TPtr<LRawMemory> memory = LRawMemory::Create();
    memory->SetBuffer(bytes, 4);
    // Before any Open, the write is refused with the same text as in read-only mode.
    EXPECT_EQ(ThrownText([&] { memory->WriteRaw("XY", 2); }),
              "Writing to memory not opened for writing");
    memory->Open(AStreamDevice::KOpenRead);
    EXPECT_EQ(ThrownText([&] { memory->WriteRaw("XY", 2); }),
              "Writing to memory not opened for writing");
    EXPECT_EQ(ThrownText([&] { memory->WriteAt(2, "XY"); }),
              "Writing to memory not opened for writing");
    // The refused writes left both the position and the bytes untouched.
    EXPECT_EQ(memory->Tell(), 0);
    EXPECT_EQ(std::string(bytes, 4), "abcd");
    memory->Close();
    memory->Open(AStreamDevice::KOpenReadWrite);
    memory->WriteRaw("XY", 2);
    EXPECT_EQ(std::string(bytes, 4), "XYcd");
}

TEST(MemoryStreamTest, BufferModeFlag) {
    char bytes[4] = {};
    TPtr<LRawMemory> memory = LRawMemory::Create();
    // A new device reports plain mapping. SetBufferAlternative clears the flag and SetBuffer sets
    // it again; each call also sets the size.
    EXPECT_TRUE(memory->IsMappedPlainly());
    memory->SetBufferAlternative(bytes, 4);
    EXPECT_FALSE(memory->IsMappedPlainly());
    EXPECT_EQ(memory->Size(), 4);
    memory->SetBuffer(bytes, 3);
    EXPECT_TRUE(memory->IsMappedPlainly());
    EXPECT_EQ(memory->Size(), 3);
}

TEST(MemoryStreamTest, TheWholeAddressSpaceIsReadByAddress) {
    static const char kText[] = "read me by address";
    TPtr<LRawMemory> memory = LRawMemory::Create();
    memory->MapAllMemory();
    // MapAllMemory sets the size to the largest unsigned 64-bit value, so any address is an
    // in-range position.
    EXPECT_EQ(static_cast<uint64_t>(memory->Size()), ~uint64_t{0});
    memory->Open(AStreamDevice::KOpenRead);
    // The position is kText's own address. Reading sizeof kText bytes from there copies the string
    // with its terminator, which is why EXPECT_STREQ can compare it.
    memory->Seek(static_cast<int64_t>(reinterpret_cast<uintptr_t>(kText)));
    char out[sizeof kText];
    ASSERT_TRUE(memory->Read(out, sizeof kText, nullptr));
    EXPECT_STREQ(out, kText);
}

} // namespace

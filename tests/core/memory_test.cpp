/*
 * Tests the small-object pools, AAllocatable's choice between pool and heap, MoveBytes, and the
 * fatal paths of the memory layer. Pool tests read GetPoolStats and GetPoolChunk for a pool index,
 * which here is always passed as the block size, to see when chunks are made, kept empty or
 * released and whether the chunk table stays sorted by address. AllocateUntilFreshChunk is the
 * usual first step: it leaves only the pool's newest chunk with free blocks, so later calls act on
 * a known chunk. Death tests install PrintingHandler in the child so the fatal text reaches
 * stderr, and pool-specific tests skip via SKIP_WITHOUT_POOLS under the system allocator.
 */
#include <core/Fatal.h>
#include <core/Memory.h>
#include <core/MemoryStats.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using NMemory::GetPoolChunk;
using NMemory::GetPoolStats;
using NMemory::TSmallObjectPool;

namespace {

#ifdef KESTRUN_SYSTEM_ALLOCATOR
#define SKIP_WITHOUT_POOLS() GTEST_SKIP() << "the system allocator replaces the pools"
#else
#define SKIP_WITHOUT_POOLS() static_cast<void>(0)
#endif

// Writes the fatal text to stderr so that death tests can match it.
void PrintingHandler(TStringRef text) {
    // Each UTF-16 unit is cast to char, keeping only its low byte; the messages matched here are
    // ASCII.
    for (int32_t i = 0; i < text.Length(); ++i) {
        std::fputc(static_cast<char>(text.Chars()[i]), stderr);
    }
    std::fputc('\n', stderr);
}

// Allocates from a pool until a fresh chunk appears. Then every older chunk is full, and the fresh
// one (holding the last block returned) is the only chunk with free blocks.
std::vector<void*> AllocateUntilFreshChunk(std::size_t size) {
    std::vector<void*> blocks;
    // Returns every block taken, so the caller can free them or pick out the last one.
    for (;;) {
        // The count is read before each call, so it rises only on the call that made the new
        // chunk, and that call's block ends up as blocks.back().
        int32_t before = GetPoolStats(static_cast<int>(size)).chunkCount;
        blocks.push_back(TSmallObjectPool::Allocate(size));
        if (GetPoolStats(static_cast<int>(size)).chunkCount > before) {
            return blocks;
        }
    }
}

// size must be the size the blocks were allocated with.
void FreeAll(std::vector<void*>& blocks, std::size_t size) {
    for (void* block : blocks) {
        TSmallObjectPool::Free(block, size);
    }
    blocks.clear();
}

// Treats a chunk as spanning its 32-byte header plus chunkDataBytes from its address. The block is
// in the pool if any chunk of that pool spans it.
bool InPool(const void* block, int index) {
    auto stats = GetPoolStats(index);
    auto address = reinterpret_cast<std::uintptr_t>(block);
    for (int i = 0; i < stats.chunkCount; ++i) {
        auto chunk = reinterpret_cast<std::uintptr_t>(GetPoolChunk(index, i));
        if (chunk <= address && address < chunk + 32 + stats.chunkDataBytes) {
            return true;
        }
    }
    return false;
}

// Requires strictly increasing chunk addresses; equal neighbours also count as unsorted.
bool TableSorted(int index) {
    auto stats = GetPoolStats(index);
    for (int i = 1; i < stats.chunkCount; ++i) {
        if (reinterpret_cast<std::uintptr_t>(GetPoolChunk(index, i - 1)) >=
            reinterpret_cast<std::uintptr_t>(GetPoolChunk(index, i))) {
            return false;
        }
    }
    return true;
}

// blocks is the expected number of blocks per chunk for this size.
struct TBlocksPerChunkCase {
    std::size_t size;
    int32_t blocks;
};

class PoolBlocksPerChunk : public ::testing::TestWithParam<TBlocksPerChunkCase> {};

// The fresh chunk has already given one block, so taken starts at 1. The allocation that creates
// the next chunk is not counted. For size 8, 254 more allocations stay in the chunk and the 255th
// opens a new one, giving 255.
TEST_P(PoolBlocksPerChunk, ANewChunkFollowsAFullOne) {
    SKIP_WITHOUT_POOLS();
    const auto [size, expected] = GetParam();
    std::vector<void*> blocks = AllocateUntilFreshChunk(size);
    EXPECT_EQ(GetPoolStats(static_cast<int>(size)).blocksPerChunk, expected);
    // chunkDataBytes holds blocks only, for example 17 × 240 = 4,080 bytes.
    EXPECT_EQ(GetPoolStats(static_cast<int>(size)).chunkDataBytes,
              expected * static_cast<int32_t>(size));

    // The fresh chunk gave one block; the chunk after it appears with the block after its last.
    int32_t count = GetPoolStats(static_cast<int>(size)).chunkCount;
    int32_t taken = 1;
    for (;;) {
        void* block = TSmallObjectPool::Allocate(size);
        // Writes each block in full, so blocks that overlapped would corrupt each other.
        std::memset(block, 0x5A, size);
        blocks.push_back(block);
        if (GetPoolStats(static_cast<int>(size)).chunkCount > count) {
            break;
        }
        ++taken;
    }
    EXPECT_EQ(taken, expected);
    FreeAll(blocks, size);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PoolBlocksPerChunk,
    ::testing::Values(TBlocksPerChunkCase{1, 255}, TBlocksPerChunkCase{8, 255},
                      TBlocksPerChunkCase{16, 255}, TBlocksPerChunkCase{17, 240},
                      TBlocksPerChunkCase{24, 170}, TBlocksPerChunkCase{32, 128},
                      TBlocksPerChunkCase{48, 85}, TBlocksPerChunkCase{63, 65}),
    [](const ::testing::TestParamInfo<TBlocksPerChunkCase>& info) {
        return "Size" + std::to_string(info.param.size);
    });

TEST(Pool, BlocksAreDistinctAndKeepTheirContents) {
    SKIP_WITHOUT_POOLS();
    constexpr std::size_t KSize = 21;
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 1000; ++i) {
        auto* block = static_cast<unsigned char*>(TSmallObjectPool::Allocate(KSize));
        // Block i holds the byte i & 0xFF, which is what the final check expects.
        std::memset(block, i & 0xFF, KSize);
        blocks.push_back(block);
    }
    // Release every other block and take them again: the free lists must not overlap live data.
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
        TSmallObjectPool::Free(blocks[i], KSize);
    }
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
        blocks[i] = static_cast<unsigned char*>(TSmallObjectPool::Allocate(KSize));
        // Refilled with the same byte as before, so every block can be checked against its own
        // index.
        std::memset(blocks[i], static_cast<int>(i & 0xFF), KSize);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        for (std::size_t b = 0; b < KSize; ++b) {
            ASSERT_EQ(blocks[i][b], static_cast<unsigned char>(i & 0xFF)) << i;
        }
    }
    for (auto* block : blocks) {
        TSmallObjectPool::Free(block, KSize);
    }
}

TEST(Pool, ChunkTableStaysSortedWhateverOrderTheCHeapGives) {
    SKIP_WITHOUT_POOLS();
    constexpr int KIndex = 56; // 73 blocks: chunks of 32 + 4088 bytes
    std::vector<void*> blocks = AllocateUntilFreshChunk(KIndex);
    // Blocks of the chunks' size, freed in address order, usually come back from the C heap in
    // the reverse order.
    std::vector<void*> holes;
    // Seven allocations of exactly one chunk's size, header plus data, are made and released
    // before the pool grows.
    for (int i = 0; i < 7; ++i) {
        holes.push_back(std::malloc(32 + 4088));
    }
    for (void* hole : holes) {
        std::free(hole);
    }
    // More than 100 chunks: the table grows once.
    int32_t blocksPerChunk = GetPoolStats(KIndex).blocksPerChunk;
    // 105 chunks' worth of blocks on top of the fresh chunk's blocks.
    for (int i = 0; i < 105 * blocksPerChunk; ++i) {
        blocks.push_back(TSmallObjectPool::Allocate(KIndex));
    }
    auto stats = GetPoolStats(KIndex);
    EXPECT_GE(stats.chunkCount, 105);
    // The table capacity grows in steps of 100, so after more than 100 chunks it is at least 200
    // and a multiple of 100.
    EXPECT_GE(stats.tableCapacity, 200);
    EXPECT_EQ(stats.tableCapacity % 100, 0);
    EXPECT_TRUE(TableSorted(KIndex));
    for (void* block : blocks) {
        EXPECT_TRUE(InPool(block, KIndex));
    }
    FreeAll(blocks, KIndex);
    EXPECT_TRUE(TableSorted(KIndex));
    // After every block is freed at most five empty chunks remain; the rest have been released.
    EXPECT_LE(GetPoolStats(KIndex).emptyChunkCount, 5);
}

TEST(Pool, FiveEmptyChunksStayAndTheSixthIsReleased) {
    SKIP_WITHOUT_POOLS();
    constexpr int KIndex = 40;
    std::vector<void*> older = AllocateUntilFreshChunk(KIndex);
    // fresh starts with the only block of the fresh chunk, and older keeps the blocks of the full
    // older chunks.
    std::vector<void*> fresh{older.back()};
    older.pop_back();
    const int32_t blocksPerChunk = GetPoolStats(KIndex).blocksPerChunk;
    // Starts at 1 because fresh already holds one block, which brings it to exactly six chunks'
    // worth.
    for (int i = 1; i < 6 * blocksPerChunk; ++i) {
        fresh.push_back(TSmallObjectPool::Allocate(KIndex));
    }
    const int32_t chunks = GetPoolStats(KIndex).chunkCount;
    // All six chunks are full, so none is empty yet.
    EXPECT_EQ(GetPoolStats(KIndex).emptyChunkCount, 0);

    // The fresh blocks fill six chunks one after the other; empty them in that order.
    for (int i = 0; i < 5 * blocksPerChunk; ++i) {
        TSmallObjectPool::Free(fresh[i], KIndex);
    }
    // Five chunks are now empty, and all five are kept.
    EXPECT_EQ(GetPoolStats(KIndex).emptyChunkCount, 5);
    EXPECT_EQ(GetPoolStats(KIndex).chunkCount, chunks);
    // Emptying the sixth chunk while five are already empty releases one chunk and clears both
    // cached indexes to -1.
    for (int i = 5 * blocksPerChunk; i < 6 * blocksPerChunk; ++i) {
        TSmallObjectPool::Free(fresh[i], KIndex);
    }
    auto stats = GetPoolStats(KIndex);
    EXPECT_EQ(stats.emptyChunkCount, 5);
    EXPECT_EQ(stats.chunkCount, chunks - 1);
    EXPECT_EQ(stats.lastAllocationIndex, -1);
    EXPECT_EQ(stats.lastDeallocationIndex, -1);
    EXPECT_TRUE(TableSorted(KIndex));

    // Without cached indexes the next release finds its chunk by bisection.
    if (!older.empty()) {
        TSmallObjectPool::Free(older.back(), KIndex);
        older.pop_back();
        // The bisection sets the cached deallocation index again.
        EXPECT_GE(GetPoolStats(KIndex).lastDeallocationIndex, 0);
    }
    FreeAll(older, KIndex);
}

TEST(Pool, EmptyChunkIsReusedBeforeANewOneIsMade) {
    SKIP_WITHOUT_POOLS();
    constexpr int KIndex = 44;
    std::vector<void*> blocks = AllocateUntilFreshChunk(KIndex);
    // Freeing the only block of the fresh chunk leaves that chunk empty.
    TSmallObjectPool::Free(blocks.back(), KIndex);
    blocks.pop_back();
    auto stats = GetPoolStats(KIndex);
    EXPECT_GE(stats.emptyChunkCount, 1);
    // The next block must come from the empty chunk: the chunk count is unchanged and one fewer
    // chunk is empty.
    blocks.push_back(TSmallObjectPool::Allocate(KIndex));
    EXPECT_EQ(GetPoolStats(KIndex).chunkCount, stats.chunkCount);
    EXPECT_EQ(GetPoolStats(KIndex).emptyChunkCount, stats.emptyChunkCount - 1);
    FreeAll(blocks, KIndex);
}

// The test expects new TSized63 to come from pool 63 and new TSized64 from the heap, making 63
// bytes the largest pooled size.
struct TSized63 : AAllocatable {
    char bytes[63];
};
struct TSized64 : AAllocatable {
    char bytes[64];
};

TEST(Allocatable, SizeDecidesBetweenPoolAndHeap) {
    SKIP_WITHOUT_POOLS();
    auto* small = new TSized63;
    auto* large = new TSized64;
    EXPECT_TRUE(InPool(small, 63));
    // Starts at 1; index 0 is not a pool size.
    for (int index = 1; index < NMemory::KPoolCount; ++index) {
        EXPECT_FALSE(InPool(large, index)) << index;
    }
    EXPECT_GE(NMemory::UsableSize(large), 64u);
    EXPECT_EQ(NMemory::CheckHeap(), nullptr);
    delete small;
    delete large;
    EXPECT_EQ(NMemory::CheckHeap(), nullptr);
}

TEST(Allocatable, NullIsIgnoredEverywhere) {
    // Sized delete of nullptr, once for a pooled size and once for a heap size, must do nothing.
    AAllocatable::operator delete(nullptr, 8);
    AAllocatable::operator delete(nullptr, 640);
    NMemory::Free(nullptr);
    NMemory::FreeBlock(nullptr);
    TSmallObjectPool::FreeEmptyStringCell(nullptr);
}

TEST(Allocatable, EmptyStringCellGoesBackToTheEightBytePool) {
    // An 8-byte block handed to FreeEmptyStringCell returns to the 8-byte pool, so a later 8-byte
    // allocation may reuse it.
    void* cell = TSmallObjectPool::Allocate(8);
    TSmallObjectPool::FreeEmptyStringCell(cell);
    // The cell is free again: the next 8-byte block may reuse it, and nothing is corrupt.
    void* again = TSmallObjectPool::Allocate(8);
    TSmallObjectPool::Free(again, 8);
}

TEST(Memory, MoveBytesTakesTheSourceFirstAndAllowsOverlap) {
    char text[] = "abcdefgh";
    // Source comes first. Copying "abcde" to position 2 gives "ababcdeh"; copying back from
    // position 2 to position 0 gives "abcdedeh". The overlap works in both directions.
    MoveBytes(text, text + 2, 5);
    EXPECT_STREQ(text, "ababcdeh");
    MoveBytes(text + 2, text, 5);
    EXPECT_STREQ(text, "abcdedeh");
}

TEST(MemoryDeathTest, OutOfMemoryEndsTheProcessThroughTheHandler) {
    // A request 64 bytes below SIZE_MAX cannot be served, so AllocateOrDie reaches the handler,
    // which prints "Out of memory", and the process exits with code 1.
    EXPECT_EXIT(
        {
            SetFatalErrorHandler(&PrintingHandler);
            NMemory::AllocateOrDie(~std::size_t{0} - 64);
        },
        ::testing::ExitedWithCode(1), "Out of memory");
}

TEST(MemoryDeathTest, OutOfMemoryBeforeAHandlerExistsIsSilent) {
    // "^$" requires stderr to stay empty when no handler is set, while the exit code is still 1.
    EXPECT_EXIT(
        {
            SetFatalErrorHandler(nullptr);
            NMemory::AllocateOrDie(~std::size_t{0} - 64);
        },
        ::testing::ExitedWithCode(1), "^$");
}

// A pool size that no code of this process has allocated from yet.
int UnusedPool() {
    // Searches from the highest index down for a pool whose table was never created (capacity 0),
    // and returns 0 if there is none.
    for (int index = NMemory::KPoolCount - 1; index > 0; --index) {
        if (GetPoolStats(index).tableCapacity == 0) {
            return index;
        }
    }
    return 0;
}

// Where the chunk header keeps its free count and its table index.
constexpr std::size_t KFreeCountOffset = 1;
// Offsets inside the chunk header as this test lays them out. The free count is written as a
// single byte and the table index as a 4-byte value.
constexpr std::size_t KTableIndexOffset = 24;

// Makes the pool's current chunk (the fresh one) look corrupt, then allocates.
void AllocateFromCorruptChunk(std::size_t offset, int32_t value) {
    constexpr int KIndex = 12;
    std::vector<void*> blocks = AllocateUntilFreshChunk(KIndex);
    // Right after AllocateUntilFreshChunk, lastAllocationIndex names the fresh chunk.
    auto* chunk = const_cast<unsigned char*>(static_cast<const unsigned char*>(
        GetPoolChunk(KIndex, GetPoolStats(KIndex).lastAllocationIndex)));
    if (offset == KFreeCountOffset) {
        chunk[offset] = static_cast<unsigned char>(value);
    } else {
        std::memcpy(chunk + offset, &value, sizeof(value));
    }
    // This allocation must end the process, so the blocks are never freed.
    TSmallObjectPool::Allocate(KIndex);
}

TEST(MemoryDeathTest, PoolDamageEndsTheProcessWithItsMessage) {
    SKIP_WITHOUT_POOLS();
    const int unused = UnusedPool();
    // The size-mismatch case needs a pool that has no chunks.
    ASSERT_NE(unused, 0) << "every pool is in use; no size can be mismatched";
    struct TCase {
        const char* expected;
        std::function<void()> provoke;
    };
    const TCase cases[] = {
        {"Memory corrupt: Misaligned deallocation",
         [] {
             auto* block = static_cast<char*>(TSmallObjectPool::Allocate(8));
             // block + 1 lies inside a chunk but not on a block boundary.
             TSmallObjectPool::Free(block + 1, 8);
         }},
        {"Memory corrupt: Invalid deallocation",
         [] {
             static char outside[8];
             // Ensures the 8-byte pool has a chunk, so the foreign address is checked against real
             // chunks.
             TSmallObjectPool::Allocate(8);
             TSmallObjectPool::Free(outside, 8);
         }},
        {"Memory corrupt: Size mismatch upon deallocation",
         [unused] {
             void* block = TSmallObjectPool::Allocate(8);
             // An 8-byte block is freed under the size of a pool that has never allocated.
             TSmallObjectPool::Free(block, static_cast<std::size_t>(unused));
         }},
        {"Memory corrupt: Heap corrupt on allocation \\(1\\)",
         [] { AllocateFromCorruptChunk(KFreeCountOffset, 0); }},
        {"Memory corrupt: Heap corrupt on allocation \\(2\\)",
         [] { AllocateFromCorruptChunk(KTableIndexOffset, 1000); }},
    };
    // Each case runs in its own child with the handler installed there; the escaped parentheses
    // match literally.
    for (const TCase& c : cases) {
        EXPECT_EXIT(
            {
                SetFatalErrorHandler(&PrintingHandler);
                c.provoke();
            },
            ::testing::ExitedWithCode(1), c.expected);
    }
}

} // namespace

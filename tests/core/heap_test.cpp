/*
 * Exercises the NMemory heap through its public calls. A parameterised stress test allocates and
 * frees random-sized blocks in random slots and checks both the block contents and CheckHeap.
 * Single tests pin down usable size, failure on huge requests, separate mapping of large requests,
 * giving back a large top, and aborting on damage. Tests that read heap statistics or mapping
 * state start with SKIP_WITHOUT_HEAP, so under KESTRUN_SYSTEM_ALLOCATOR they report as skipped
 * while the others still run against the system allocator.
 */
#include <core/Memory.h>
#include <core/MemoryStats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

#ifdef KESTRUN_SYSTEM_ALLOCATOR
// Placed first in tests whose expectations depend on the heap's own layout or statistics, so that
// with the system allocator they are skipped rather than failed.
#define SKIP_WITHOUT_HEAP() GTEST_SKIP() << "the system allocator replaces the heap"
#else
// Expands to a no-op expression so that SKIP_WITHOUT_HEAP(); is still a valid statement.
#define SKIP_WITHOUT_HEAP() static_cast<void>(0)
#endif

// One slot of the stress test. data is nullptr while the slot is empty, and seed selects the byte
// pattern that Intact rechecks before the block is freed.
struct TLiveBlock {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    uint32_t seed = 0;
};

// Each seed yields its own byte sequence, so a block that picked up another block's bytes is
// likely to show a mismatch. The shift takes bits from the middle of the sum and the cast keeps
// the low 8 of them.
unsigned char PatternByte(uint32_t seed, std::size_t i) {
    return static_cast<unsigned char>((seed * 2654435761u + i * 40503u) >> 11);
}

void Fill(TLiveBlock& block) {
    for (std::size_t i = 0; i < block.size; ++i) {
        block.data[i] = PatternByte(block.seed, i);
    }
}

// Stops at the first differing byte; a block of size 0 is always intact.
bool Intact(const TLiveBlock& block) {
    for (std::size_t i = 0; i < block.size; ++i) {
        if (block.data[i] != PatternByte(block.seed, i)) {
            return false;
        }
    }
    return true;
}

// Block sizes are drawn between smallest and largest, slots bounds how many blocks can be live at
// once, and operations is the number of allocate-or-free steps.
struct TStressCase {
    const char* name;
    std::size_t smallest;
    std::size_t largest;
    int slots;
    int operations;
};

class HeapStress : public ::testing::TestWithParam<TStressCase> {};

// Random sizes (uniform in their logarithm), random slots allocated and freed in random order,
// every block filled with its own pattern and checked when it goes; the heap's own bookkeeping is
// walked as it goes.
TEST_P(HeapStress, BlocksKeepTheirContentsAndTheBinsStayConsistent) {
    const TStressCase& c = GetParam();
    // The fixed seed gives every run the same sequence, so a failure reported with its operation
    // number can be replayed.
    std::mt19937 random(12345);
    // Drawing log(size) uniformly gives each factor of size equal weight. For SmallBinsAndVictim
    // (1..600) half the sizes fall below about sqrt(601) ≈ 24.5. The +1 on the upper bound lets
    // truncation still reach largest.
    std::uniform_real_distribution<double> logSize(std::log(static_cast<double>(c.smallest)),
                                                   std::log(static_cast<double>(c.largest) + 1));
    std::uniform_int_distribution<int> slotOf(0, c.slots - 1);
    std::vector<TLiveBlock> live(static_cast<std::size_t>(c.slots));
    uint32_t seed = 1;
    for (int op = 0; op < c.operations; ++op) {
        // A slot that holds a block is checked and freed; an empty slot gets a new block.
        TLiveBlock& slot = live[static_cast<std::size_t>(slotOf(random))];
        if (slot.data) {
            ASSERT_TRUE(Intact(slot)) << "operation " << op << ", size " << slot.size;
            NMemory::Free(slot.data);
            // Resetting to the default marks the slot empty, so a later pick allocates into it.
            slot = {};
        } else {
            // Truncation toward zero keeps the size at or above smallest, because
            // exp(log(smallest)) is the lower end of the draw.
            slot.size = static_cast<std::size_t>(std::exp(logSize(random)));
            slot.seed = seed++;
            slot.data = static_cast<unsigned char*>(NMemory::Malloc(slot.size));
            ASSERT_NE(slot.data, nullptr);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(slot.data) % 8, 0u);
            Fill(slot);
        }
        // The bookkeeping walk runs on operations 0, 997, 1994, and so on, and again after the
        // loop and after the final drain.
        if (op % 997 == 0) {
            ASSERT_EQ(NMemory::CheckHeap(), nullptr) << "operation " << op;
        }
    }
    ASSERT_EQ(NMemory::CheckHeap(), nullptr);
    // Blocks still live at the end are checked and freed, so the last CheckHeap sees the heap with
    // every block of this test released.
    for (TLiveBlock& slot : live) {
        if (slot.data) {
            ASSERT_TRUE(Intact(slot));
            NMemory::Free(slot.data);
        }
    }
    EXPECT_EQ(NMemory::CheckHeap(), nullptr);
}

// Each name becomes the suffix of its test instance; the three cases cover different size ranges.
INSTANTIATE_TEST_SUITE_P(Sizes, HeapStress,
                         ::testing::Values(TStressCase{"LargeRange", 64, 1 << 20, 300, 12000},
                                           TStressCase{"SmallBinsAndVictim", 1, 600, 2000, 60000},
                                           TStressCase{"TreeBins", 256, 300000, 500, 30000}),
                         [](const ::testing::TestParamInfo<TStressCase>& info) {
                             return info.param.name;
                         });

TEST(Heap, UsableSizeCoversTheRequest) {
    // Includes 0 and sizes on both sides of small boundaries. memset writes exactly size bytes, so
    // any shortfall in the block is touched. Even a request of 0 must yield at least 24 usable
    // bytes.
    for (std::size_t size : {0, 1, 22, 23, 24, 25, 63, 64, 240, 241, 255, 256, 4096, 300000}) {
        void* block = NMemory::Malloc(size);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xA5, size);
#ifndef KESTRUN_SYSTEM_ALLOCATOR
        EXPECT_GE(NMemory::UsableSize(block), size);
        EXPECT_GE(NMemory::UsableSize(block), 24u);
#endif
        NMemory::Free(block);
    }
    EXPECT_EQ(NMemory::CheckHeap(), nullptr);
}

TEST(Heap, RequestsNearTheLargestSizeFail) {
    // Requests at SIZE_MAX and at 127 below it must fail with nullptr rather than return a block,
    // and Free(nullptr) must do nothing.
    EXPECT_EQ(NMemory::Malloc(~std::size_t{0}), nullptr);
    EXPECT_EQ(NMemory::Malloc(~std::size_t{0} - 127), nullptr);
    NMemory::Free(nullptr);
}

TEST(Heap, LargeRequestTheHeapCannotServeGetsItsOwnMapping) {
    SKIP_WITHOUT_HEAP();
    constexpr std::size_t KSize = 64u << 20; // far beyond the top chunk and any free chunk
    const std::size_t before = NMemory::GetHeapStats().footprint;
    void* block = NMemory::Malloc(KSize);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(NMemory::IsDirectlyMapped(block));
    // The footprint must grow by at least the 64 MiB (67,108,864 bytes) requested, and after Free
    // it must return exactly to its earlier value.
    EXPECT_GE(NMemory::GetHeapStats().footprint, before + KSize);
    std::memset(block, 1, KSize);
    NMemory::Free(block);
    EXPECT_EQ(NMemory::GetHeapStats().footprint, before);
    EXPECT_EQ(NMemory::CheckHeap(), nullptr);
}

TEST(Heap, RequestsBelowTheMappingThresholdComeFromSegments) {
    SKIP_WITHOUT_HEAP();
    // 256 × 1024 − 64 = 262,080 bytes, which the test expects to be served from a segment, not
    // mapped on its own.
    void* block = NMemory::Malloc(256 * 1024 - 64);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(NMemory::IsDirectlyMapped(block));
    NMemory::Free(block);
    EXPECT_EQ(NMemory::CheckHeap(), nullptr);
}

TEST(Heap, ATopAboveTwoMebibytesIsGivenBack) {
    SKIP_WITHOUT_HEAP();
    std::vector<void*> blocks;
    // 160 × 100,000 = 16,000,000 bytes, each block checked to be in a segment rather than
    // separately mapped.
    for (int i = 0; i < 160; ++i) { // 16 MB in blocks that stay in the segments
        blocks.push_back(NMemory::Malloc(100 * 1000));
        ASSERT_NE(blocks.back(), nullptr);
        ASSERT_FALSE(NMemory::IsDirectlyMapped(blocks.back()));
    }
    const std::size_t peak = NMemory::GetHeapStats().footprint;
    // Frees the newest block first.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        NMemory::Free(*it);
    }
    auto stats = NMemory::GetHeapStats();
    // At least 12,000,000 of the 16,000,000 bytes must have been given back, the top left behind
    // must be at most 2 MiB, and maxFootprint must still record the peak.
    EXPECT_LT(stats.footprint + 12u * 1000 * 1000, peak);
    EXPECT_LE(stats.topSize, 2u * 1024 * 1024);
    EXPECT_GE(stats.maxFootprint, peak);
    EXPECT_EQ(NMemory::CheckHeap(), nullptr);
}

TEST(HeapDeathTest, DamageAborts) {
    SKIP_WITHOUT_HEAP();
    // The middle block is freed twice between live neighbours; the second Free must abort with
    // SIGABRT.
    EXPECT_EXIT(
        {
            void* before = NMemory::Malloc(100);
            void* block = NMemory::Malloc(100);
            void* after = NMemory::Malloc(100);
            NMemory::Free(block);
            NMemory::Free(block); // no longer in use
            NMemory::Free(before);
            NMemory::Free(after);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // An address the heap never returned must also abort rather than be accepted.
    EXPECT_EXIT(NMemory::Free(reinterpret_cast<void*>(std::uintptr_t{4096})),
                ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace

#pragma once
// Read-only views of the pools and the heap, for tests and diagnostics. Under the system
// allocator (KESTRUN_SYSTEM_ALLOCATOR) the pools and the heap do not exist and every figure is 0.

#include <cstddef>
#include <cstdint>

namespace NMemory {

struct TPoolStats {
    int32_t tableCapacity = 0;
    int32_t chunkCount = 0;
    int32_t emptyChunkCount = 0;
    int32_t blocksPerChunk = 0;
    int32_t chunkDataBytes = 0;
    int32_t lastAllocationIndex = 0;
    int32_t lastDeallocationIndex = 0;
};

// index: block size 1..63.
TPoolStats GetPoolStats(int index);

// The chunk at a position of the pool's chunk table (null when out of range).
const void* GetPoolChunk(int index, int position);

struct THeapStats {
    std::size_t footprint = 0;
    std::size_t maxFootprint = 0;
    std::size_t topSize = 0;
    std::size_t designatedVictimSize = 0;
    std::size_t segmentCount = 0;
};

THeapStats GetHeapStats();

// Whether a block of NMemory::Malloc lives in a mapping of its own.
bool IsDirectlyMapped(const void* block);

// Bytes the caller may use in a block of NMemory::Malloc.
std::size_t UsableSize(const void* block);

// Walks every segment, bin and tree of the heap; null when all is consistent, else what is wrong.
const char* CheckHeap();

} // namespace NMemory

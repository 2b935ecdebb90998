/*
 * Serves small fixed-size allocations from per-size pools and sends larger requests to the general
 * heap. Each pool splits chunks of at most 4096 data bytes into equal blocks. It keeps those
 * chunks in an address-sorted table, which is used to find the owner of a freed block. It also
 * keeps a circular ring of the chunks that still have free blocks, and allocation takes from that
 * ring. Inside a chunk, free blocks form a list threaded through their own first byte. Allocate
 * and Free change pool state only while holding gPoolLock, and a block must be freed with the size
 * it was allocated with, since the size picks the pool. With KESTRUN_SYSTEM_ALLOCATOR defined,
 * malloc and free replace the pools.
 */
#include <core/Memory.h>
#include <core/MemoryStats.h>

#include "MemoryLock.h"

#include <core/Fatal.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

namespace NMemory {

namespace {

// Registered with atexit on the first large allocation; its body is empty on purpose.
void ExitHook() {}

bool gExitHookRegistered = false;

void RegisterExitHookOnce() {
    if (!gExitHookRegistered) {
        gExitHookRegistered = true;
        std::atexit(&ExitHook);
    }
}

} // namespace

#ifdef KESTRUN_SYSTEM_ALLOCATOR

// With the system allocator every size goes straight to malloc, and a null result ends the process
// instead of being returned.
void* TSmallObjectPool::Allocate(std::size_t size) {
    void* block = std::malloc(size);
    if (!block) {
        FatalOutOfMemory();
    }
    return block;
}

void TSmallObjectPool::Free(void* block, std::size_t) {
    std::free(block);
}

// No pools exist in this build, so the stats are default values and there are no chunks to show.
TPoolStats GetPoolStats(int) {
    return {};
}

const void* GetPoolChunk(int, int) {
    return nullptr;
}

#else

namespace {

// Header placed in front of each chunk's blocks. firstFree indexes the first free block and
// freeCount counts free blocks; both fit a byte because a chunk has at most 255 blocks. next and
// previous link the ring of chunks with free space and are null while the chunk is out of the
// ring. tableIndex is the chunk's slot in the pool table.
struct TChunk {
    uint8_t firstFree;
    uint8_t freeCount;
    TChunk* next;
    TChunk* previous;
    int32_t tableIndex;
};

// Rounds the header up to a multiple of 8 so block data starts on an 8-byte boundary from the
// chunk start, e.g. (28+7)&~7 = 32.
constexpr std::size_t KChunkHeaderBytes = (sizeof(TChunk) + 7) & ~std::size_t{7};
constexpr int32_t KTableGrowth = 100;
// Up to this many wholly free chunks stay allocated per pool; beyond that, a chunk that becomes
// empty is freed at once.
constexpr int32_t KEmptyChunksKept = 5;

// One pool per block size, indexed by that size. current is the ring entry that the next
// allocation uses. The two last*Index fields are slot hints tried before bisecting on a free,
// where -1 means no hint.
struct TPool {
    TChunk** table;
    int32_t tableCapacity;
    int32_t chunkCount;
    int32_t emptyChunkCount;
    int32_t blocksPerChunk;
    int32_t chunkDataBytes;
    TChunk* current;
    int32_t lastAllocationIndex;
    int32_t lastDeallocationIndex;
};

// Plain zero-initialised data: usable before any constructor has run.
TPool gPools[KPoolCount];

// Dividing by the block size is the costliest step of a release; multiply by a rounded-up
// reciprocal instead, exact for every offset inside a chunk (offset * size < 2^32).
constexpr auto KReciprocals = [] {
    // For size 12 the entry is ceil(2^32/12) = 357913942. Offset 36 gives (36*357913942)>>32 = 3.
    // Offset 37 also gives 3, which PoolFree then rejects because 3*12 is not 37. Entry 0 stays
    // zero since no pool has size 0.
    std::array<uint64_t, KPoolCount> table{};
    for (std::size_t size = 1; size < table.size(); ++size) {
        table[size] = ((uint64_t{1} << 32) + size - 1) / size;
    }
    return table;
}();

uint8_t* ChunkData(TChunk* chunk) {
    return reinterpret_cast<uint8_t*>(chunk) + KChunkHeaderBytes;
}

// Maps each byte to the UTF-16 unit of the same value and cuts the text at 512 units.
[[noreturn, gnu::cold, gnu::noinline]] void MemoryCorrupt(const char* reason) {
    // Built without allocating: the heap may be what is broken.
    static constexpr char KPrefix[] = "Memory corrupt: ";
    constexpr int32_t KLimit = 512;
    char16_t text[KLimit];
    int32_t length = 0;
    for (const char* part : {KPrefix, reason}) {
        for (; *part && length < KLimit; ++part) {
            text[length++] = static_cast<char16_t>(static_cast<unsigned char>(*part));
        }
    }
    CallFatalErrorHandler(TStringRef(text, length));
}

// Runs once per pool, on its first allocation. A chunk holds as many blocks as fit in 4096 bytes,
// capped at 255 so indices fit a byte: size 24 gives 170 blocks and 4080 bytes, while size 12
// gives 341, capped to 255, and 3060 bytes.
[[gnu::noinline]] void CreateTable(TPool& pool, int32_t blockSize) {
    pool.table = static_cast<TChunk**>(std::malloc(sizeof(TChunk*) * KTableGrowth));
    if (!pool.table) {
        FatalOutOfMemory();
    }
    pool.tableCapacity = KTableGrowth;
    int32_t blocks = 4096 / blockSize;
    pool.blocksPerChunk = blocks > 255 ? 255 : blocks;
    pool.chunkDataBytes = blockSize * pool.blocksPerChunk;
    pool.lastAllocationIndex = -1;
    pool.lastDeallocationIndex = -1;
}

// Inserts the chunk just after current, so current keeps its place; an empty ring becomes this one
// chunk linked to itself.
void RingLink(TPool& pool, TChunk* chunk) {
    if (!pool.current) {
        chunk->next = chunk;
        chunk->previous = chunk;
        pool.current = chunk;
        return;
    }
    TChunk* after = pool.current;
    chunk->previous = after;
    chunk->next = after->next;
    after->next->previous = chunk;
    after->next = chunk;
}

// When the removed chunk was current, current steps back to its predecessor; the last chunk
// leaving empties the ring.
void RingUnlink(TPool& pool, TChunk* chunk) {
    if (chunk->next == chunk) {
        pool.current = nullptr;
    } else {
        chunk->previous->next = chunk->next;
        chunk->next->previous = chunk->previous;
        if (pool.current == chunk) {
            pool.current = chunk->previous;
        }
    }
    chunk->next = nullptr;
    chunk->previous = nullptr;
}

// Must follow every insert or removal in the table, because later entries have moved and
// PoolAllocate checks tableIndex against the table.
void Renumber(TPool& pool, int32_t from) {
    for (int32_t i = from; i < pool.chunkCount; ++i) {
        pool.table[i]->tableIndex = i;
    }
}

[[gnu::noinline]] TChunk* NewChunk(TPool& pool, int32_t blockSize) {
    if (pool.chunkCount == pool.tableCapacity) {
        int32_t capacity = pool.tableCapacity + KTableGrowth;
        void* grown = std::realloc(pool.table, sizeof(TChunk*) * capacity);
        if (!grown) {
            FatalOutOfMemory();
        }
        pool.table = static_cast<TChunk**>(grown);
        pool.tableCapacity = capacity;
    }
    auto* chunk = static_cast<TChunk*>(std::malloc(KChunkHeaderBytes + pool.chunkDataBytes));
    if (!chunk) {
        FatalOutOfMemory();
    }
    uint8_t* data = ChunkData(chunk);
    // Block i's first byte holds i+1, so blocks are handed out in address order. The last block
    // points past the end, which is never followed because freeCount reaches zero first.
    for (int32_t i = 0; i < pool.blocksPerChunk; ++i) {
        data[i * blockSize] = static_cast<uint8_t>(i + 1);
    }
    chunk->firstFree = 0;
    chunk->freeCount = static_cast<uint8_t>(pool.blocksPerChunk);

    // Keep the table sorted by address so that a release can bisect it.
    int32_t low = 0;
    int32_t high = pool.chunkCount;
    auto address = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    // Finds the first slot whose chunk lies above the new one.
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        if (address(pool.table[middle]) > address(chunk)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    std::memmove(pool.table + low + 1, pool.table + low,
                 sizeof(TChunk*) * static_cast<std::size_t>(pool.chunkCount - low));
    pool.table[low] = chunk;
    ++pool.chunkCount;
    Renumber(pool, low);
    pool.lastAllocationIndex = low;
    // The deallocation hint must follow its chunk, which has moved up one slot.
    if (pool.lastDeallocationIndex >= low) {
        ++pool.lastDeallocationIndex;
    }
    RingLink(pool, chunk);
    return chunk;
}

// Pops the head of the chunk's free list; freeCount must be nonzero.
uint8_t* TakeBlock(TChunk* chunk, int32_t blockSize) {
    uint8_t* block = ChunkData(chunk) + chunk->firstFree * blockSize;
    chunk->firstFree = *block;
    --chunk->freeCount;
    return block;
}

// No chunk has a free block (or the pool is new): make one.
[[gnu::noinline]] void* AllocateFromNewChunk(TPool& pool, int32_t blockSize) {
    if (!pool.table) {
        CreateTable(pool, blockSize);
    }
    return TakeBlock(NewChunk(pool, blockSize), blockSize);
}

// Always takes from current. A chunk in the ring must have a free block and sit at its recorded
// slot, so the two checks catch a damaged header.
inline void* PoolAllocate(int32_t blockSize) {
    TPool& pool = gPools[blockSize];
    TChunk* chunk = pool.current; // a current chunk implies a table
    if (!chunk) [[unlikely]] {
        return AllocateFromNewChunk(pool, blockSize);
    }
    if (chunk->freeCount == 0) [[unlikely]] {
        MemoryCorrupt("Heap corrupt on allocation (1)");
    }
    int32_t index = chunk->tableIndex;
    pool.lastAllocationIndex = index;
    if (index < 0 || index >= pool.chunkCount || pool.table[index] != chunk) [[unlikely]] {
        MemoryCorrupt("Heap corrupt on allocation (2)");
    }
    // Whether an empty chunk is taken depends on the block sizes in use and is unpredictable;
    // count it without a branch.
    pool.emptyChunkCount -= chunk->freeCount == pool.blocksPerChunk;
    // Taking the last free block leaves the chunk full, so it leaves the ring.
    if (chunk->freeCount == 1) [[unlikely]] {
        RingUnlink(pool, chunk);
    }
    return TakeBlock(chunk, blockSize);
}

// Tests only the data area, so an index of -1 or one past the table answers false.
bool ChunkHolds(const TPool& pool, int32_t index, const uint8_t* block) {
    if (index < 0 || index >= pool.chunkCount) {
        return false;
    }
    const uint8_t* data = ChunkData(pool.table[index]);
    return data <= block && block < data + pool.chunkDataBytes;
}

// Tries the two hint slots first, since frees often hit the chunk used last. Otherwise it bisects
// for the last chunk starting at or below the block and checks that the block lies inside its
// data.
inline int32_t FindChunk(const TPool& pool, const uint8_t* block) {
    if (ChunkHolds(pool, pool.lastAllocationIndex, block)) {
        return pool.lastAllocationIndex;
    }
    if (ChunkHolds(pool, pool.lastDeallocationIndex, block)) {
        return pool.lastDeallocationIndex;
    }
    // The last chunk whose start is at or below the block.
    auto address = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    int32_t low = 0;
    int32_t high = pool.chunkCount;
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        if (address(pool.table[middle]) > address(block)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    // low - 1 is -1 when every chunk lies above the block.
    return ChunkHolds(pool, low - 1, block) ? low - 1 : -1;
}

// Removing a slot shifts later chunks down, so both hints are cleared rather than adjusted.
[[gnu::noinline]] void ReleaseChunk(TPool& pool, TChunk* chunk, int32_t index) {
    RingUnlink(pool, chunk);
    std::free(chunk);
    std::memmove(pool.table + index, pool.table + index + 1,
                 sizeof(TChunk*) * static_cast<std::size_t>(pool.chunkCount - index - 1));
    --pool.chunkCount;
    Renumber(pool, index);
    --pool.emptyChunkCount;
    pool.lastAllocationIndex = -1;
    pool.lastDeallocationIndex = -1;
}

inline void PoolFree(void* pointer, int32_t blockSize) {
    TPool& pool = gPools[blockSize];
    auto* block = static_cast<uint8_t*>(pointer);
    int32_t index = FindChunk(pool, block); // finds nothing in a pool without a table
    if (index < 0) [[unlikely]] {
        // A pool without a table was never allocated from, which points to a free with the wrong
        // size.
        MemoryCorrupt(pool.table ? "Invalid deallocation" : "Size mismatch upon deallocation");
    }
    TChunk* chunk = pool.table[index];
    uint8_t* data = ChunkData(chunk);
    auto offset = static_cast<uint64_t>(block - data);
    auto blockIndex = static_cast<uint8_t>((offset * KReciprocals[blockSize]) >> 32);
    if (data + blockIndex * blockSize != block) [[unlikely]] {
        MemoryCorrupt("Misaligned deallocation");
    }
    *block = chunk->firstFree;
    ++chunk->freeCount;
    chunk->firstFree = blockIndex;
    pool.lastDeallocationIndex = index;

    const bool nowEmpty = chunk->freeCount == pool.blocksPerChunk;
    pool.emptyChunkCount += nowEmpty;
    // The chunk was counted as empty just above; it is freed only when more than KEmptyChunksKept
    // are empty, and ReleaseChunk takes it off the count again.
    if (pool.emptyChunkCount > KEmptyChunksKept && nowEmpty) [[unlikely]] {
        ReleaseChunk(pool, chunk, index);
    } else if (chunk->freeCount == 1) [[unlikely]] {
        RingLink(pool, chunk);
    }
}

// Both Allocate and Free pass through here, so the size always names a pool from 1 to
// KLargestPooledSize.
int32_t CheckedSize(std::size_t size) {
    if (size == 0 || size > KLargestPooledSize) {
        std::abort(); // a caller bug: no pool serves this size
    }
    return static_cast<int32_t>(size);
}

} // namespace

TMemoryLock gPoolLock;

void* TSmallObjectPool::Allocate(std::size_t size) {
    const int32_t checked = CheckedSize(size);
    std::lock_guard<TMemoryLock> hold(gPoolLock);
    return PoolAllocate(checked);
}

void TSmallObjectPool::Free(void* block, std::size_t size) {
    const int32_t checked = CheckedSize(size);
    std::lock_guard<TMemoryLock> hold(gPoolLock);
    PoolFree(block, checked);
}

// Pools are indexed by block size from 1, so index 0 and out-of-range indices return default
// stats.
TPoolStats GetPoolStats(int index) {
    TPoolStats stats;
    if (index <= 0 || index >= KPoolCount) {
        return stats;
    }
    const TPool& pool = gPools[index];
    stats.tableCapacity = pool.tableCapacity;
    stats.chunkCount = pool.chunkCount;
    stats.emptyChunkCount = pool.emptyChunkCount;
    stats.blocksPerChunk = pool.blocksPerChunk;
    stats.chunkDataBytes = pool.chunkDataBytes;
    stats.lastAllocationIndex = pool.lastAllocationIndex;
    stats.lastDeallocationIndex = pool.lastDeallocationIndex;
    return stats;
}

// position is a slot in the address-sorted table, so chunks come in ascending address order.
const void* GetPoolChunk(int index, int position) {
    if (index <= 0 || index >= KPoolCount) {
        return nullptr;
    }
    const TPool& pool = gPools[index];
    if (position < 0 || position >= pool.chunkCount) {
        return nullptr;
    }
    return pool.table[position];
}

#endif

// index is a block size, so this allocates exactly as Allocate does.
void* TSmallObjectPool::AllocateFromPool(int index) {
    return Allocate(static_cast<std::size_t>(index));
}

void TSmallObjectPool::FreeToPool(void* block, int index) {
    Free(block, static_cast<std::size_t>(index));
}

void TSmallObjectPool::FreeEmptyStringCell(void* cell) {
    if (cell) {
        Free(cell, 8);
    }
}

// Never returns null: a failed Malloc ends the process.
void* AllocateOrDie(std::size_t size) {
    RegisterExitHookOnce();
    void* block = Malloc(size);
    if (!block) {
        FatalOutOfMemory();
    }
    return block;
}

void FreeBlock(void* block) {
    if (block) {
        Free(block);
    }
}

} // namespace NMemory

// Takes the source before the destination, the reverse of memmove's order; overlapping ranges are
// allowed.
void MoveBytes(const void* source, void* destination, std::size_t count) {
    std::memmove(destination, source, count);
}

// Objects larger than the biggest pool go to the heap. operator delete makes the same split on the
// size it receives, so both sides pick the same allocator.
void* AAllocatable::operator new(std::size_t size) {
    if (size > NMemory::KLargestPooledSize) {
        return NMemory::AllocateOrDie(size);
    }
    return NMemory::TSmallObjectPool::Allocate(size);
}

void AAllocatable::operator delete(void* block, std::size_t size) {
    if (!block) {
        return;
    }
    if (size > NMemory::KLargestPooledSize) {
        NMemory::Free(block);
    } else {
        NMemory::TSmallObjectPool::Free(block, size);
    }
}

void* TNonAllocatable::operator new(std::size_t size) {
    return ::operator new(size);
}

// Deleting through this class always ends the process.
void TNonAllocatable::operator delete(void*) {
    std::abort();
}

#pragma once
// Small-object pools (blocks of 1..63 bytes) and the general heap (64 bytes and more).
// No locks: the layer is used by one thread at a time.

#include <cstddef>
#include <cstdint>

namespace NMemory {

inline constexpr int KPoolCount = 64;
inline constexpr std::size_t KLargestPooledSize = 63;

class TSmallObjectPool {
public:
    // size 1..63
    static void* Allocate(std::size_t size);
    static void Free(void* block, std::size_t size);

    // The same pools reached by index.
    static void* AllocateFromPool(int index);
    static void FreeToPool(void* block, int index);

    // The 8-byte cell that holds the shared empty string goes back to the 8-byte pool.
    static void FreeEmptyStringCell(void* cell);
};

// General heap: 8-byte aligned, null on exhaustion (requests of 2^64 - 128 bytes and more fail).
void* Malloc(std::size_t size);
void Free(void* block);

// Untyped allocation that ends the process with "Out of memory" on failure.
void* AllocateOrDie(std::size_t size);
void FreeBlock(void* block);

} // namespace NMemory

// Overlapping copy; note the argument order, source first.
void MoveBytes(const void* source, void* destination, std::size_t count);

class AAllocatable {
public:
    static void* operator new(std::size_t size);
    // The only class-scope delete: the size picks the pool or the heap.
    static void operator delete(void* block, std::size_t size);
};

// Members and locals only: deleting one from the heap is a programming error that aborts.
class TNonAllocatable {
public:
    // The class's own new, so that it pairs with the class's own delete.
    static void* operator new(std::size_t size);
    static void operator delete(void* block);
};

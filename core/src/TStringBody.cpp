/*
 * Allocates a string body as one block, a header followed by byteSize bytes, taking blocks up to
 * the largest pooled size from the small-object pool and larger ones from the heap. A new body
 * starts counted, with a count of 1. Free recomputes the block size from the stored byte size to
 * pick the same source.
 */
#include <core/TStringBody.h>

#include <core/Memory.h>

#include <cstddef>

void* TStringBody::Allocate(int32_t byteSize) {
    const std::size_t blockSize = static_cast<std::size_t>(byteSize) + KHeaderSize;
    void* block = blockSize <= NMemory::KLargestPooledSize
                      ? NMemory::TSmallObjectPool::Allocate(blockSize)
                      : NMemory::AllocateOrDie(blockSize);
    auto* body = static_cast<TStringBody*>(block);
    body->SetCount(1);
    body->SetUncounted(false);
    body->SetByteSize(byteSize);
    return block;
}

void TStringBody::Free(TStringBody* body) noexcept {
    const std::size_t blockSize = static_cast<std::size_t>(body->ByteSize()) + KHeaderSize;
    if (blockSize <= NMemory::KLargestPooledSize) {
        NMemory::TSmallObjectPool::Free(body, blockSize);
    } else {
        NMemory::FreeBlock(body);
    }
}

/*
 * Keeps heap blocks on a singly linked list threaded through the blocks themselves, so every
 * listed size must be at least a pointer wide. Filling adds KEmergencyReserveBytesPerSize / size
 * blocks per size on top of any already held and stops at the first failed malloc. Freeing returns
 * every block and empties the list, and counting walks it.
 */
#include <quarnix/EmergencyMemoryReserve.h>

#include <cstdlib>

namespace {

// Each block's first bytes hold the pointer to the next block.
struct TReserveBlock {
    TReserveBlock* next;
};

TReserveBlock* gReserveHead = nullptr;

} // namespace

void FillEmergencyMemoryReserve() {
    for (const std::size_t size : KEmergencyReserveBlockSizes) {
        for (std::size_t i = 0; i < KEmergencyReserveBytesPerSize / size; ++i) {
            void* memory = std::malloc(size);
            if (memory == nullptr) {
                return;
            }
            auto* block = static_cast<TReserveBlock*>(memory);
            block->next = gReserveHead;
            gReserveHead = block;
        }
    }
}

void FreeEmergencyMemoryReserve() {
    TReserveBlock* block = gReserveHead;
    gReserveHead = nullptr;
    while (block != nullptr) {
        TReserveBlock* next = block->next;
        std::free(block);
        block = next;
    }
}

std::size_t EmergencyMemoryReserveBlockCount() {
    std::size_t count = 0;
    for (const TReserveBlock* block = gReserveHead; block != nullptr; block = block->next) {
        ++count;
    }
    return count;
}

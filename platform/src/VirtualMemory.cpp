/*
 * Wraps mmap for anonymous private memory: plain read-write mappings, and regions reserved
 * inaccessible by ReserveAddressSpace whose pages CommitMemory and DecommitMemory remap in place
 * as read-write or inaccessible again. Failures come back as null or false.
 */
#include <platform/VirtualMemory.h>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

std::size_t PageSize() {
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

std::size_t AllocationGranularity() {
    // The larger of 1 MiB and the page size: with 4096-byte pages, 1 MiB.
    constexpr std::size_t KGranularity = 1024 * 1024;
    std::size_t page = PageSize();
    return page > KGranularity ? page : KGranularity;
}

void* MapMemory(std::size_t size) {
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return address == MAP_FAILED ? nullptr : address;
}

bool UnmapMemory(void* address, std::size_t size) {
    return munmap(address, size) == 0;
}

void* ReserveAddressSpace(std::size_t size) {
    void* address =
        mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return address == MAP_FAILED ? nullptr : address;
}

// Both replace pages of our own reservation, so MAP_FIXED cannot clobber anything else.
bool CommitMemory(void* address, std::size_t size) {
    return mmap(address, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                0) != MAP_FAILED;
}

bool DecommitMemory(void* address, std::size_t size) {
    // A fresh anonymous mapping discards the old pages' contents, so a later commit yields zeroed
    // pages.
    return mmap(address, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED,
                -1, 0) != MAP_FAILED;
}

} // namespace platform

#pragma once
// Page-granular memory straight from the kernel, for the general heap.

#include <cstddef>

namespace platform {

// Size of a page as the kernel maps it.
std::size_t PageSize();

// The step in which the heap asks for address space (1 MiB). Linux maps single pages, but larger
// granules keep the number of mappings, system calls and fresh-page faults small: a heap that
// grows in 64 KiB steps spends most of its time in mmap and munmap.
std::size_t AllocationGranularity();

// Readable and writable zeroed memory of the given size (a multiple of the page size); null when
// the system has no more.
void* MapMemory(std::size_t size);

// Gives back [address, address + size); both page aligned. Part of a mapping may be released.
bool UnmapMemory(void* address, std::size_t size);

// Address space without memory behind it, for a heap that grows upwards in one place; null when
// the system refuses. Never released.
void* ReserveAddressSpace(std::size_t size);

// Puts zeroed, readable and writable memory behind part of a reservation (page aligned).
bool CommitMemory(void* address, std::size_t size);

// Gives the memory behind part of a reservation back; the addresses stay reserved.
bool DecommitMemory(void* address, std::size_t size);

} // namespace platform

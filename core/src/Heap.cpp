// The general heap: boundary-tagged chunks in segments of mapped memory.
//
// Every chunk starts with two words: the size of the previous chunk (valid only while that one is
// free) and its own size with two flag bits (previous in use, this one in use). A block in use
// costs one word; its successor's first word belongs to it. Free chunks below 256 bytes sit in
// exact-size bins, larger ones in bitwise tries keyed by size. The remainder of the last split for
// a small request is kept aside as the designated victim, so runs of small requests are carved
// from one place; the top chunk borders the end of the newest segment and is split last. Neighbours
// merge as soon as they are free, and each segment ends in a fence that is always "in use", so
// nothing merges across a segment's end.

#include <core/Memory.h>
#include <core/MemoryStats.h>

#include "MemoryLock.h"

#include <platform/VirtualMemory.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace NMemory {

namespace {

// Requests of this size and more fail.
constexpr std::size_t KMaxRequest = ~std::size_t{0} - 127;

} // namespace

#ifdef KESTRUN_SYSTEM_ALLOCATOR

void* Malloc(std::size_t size) {
    if (size >= KMaxRequest) {
        return nullptr;
    }
    return std::malloc(size);
}

void Free(void* block) {
    std::free(block);
}

THeapStats GetHeapStats() {
    return {};
}

bool IsDirectlyMapped(const void*) {
    return false;
}

std::size_t UsableSize(const void*) {
    return 0;
}

const char* CheckHeap() {
    return nullptr;
}

#else

namespace {

constexpr std::size_t KWord = sizeof(std::size_t);
constexpr std::size_t KPreviousInUse = 1;
constexpr std::size_t KInUse = 2;
constexpr std::size_t KBothInUse = KPreviousInUse | KInUse;
constexpr std::size_t KFlagMask = 7;
constexpr std::size_t KMinChunk = 4 * KWord;
constexpr std::size_t KAlignMask = 7;
constexpr std::size_t KMaxSmallChunk = 248;
constexpr std::size_t KDirectThreshold = 256 * 1024;
constexpr std::size_t KTrimThreshold = 2 * 1024 * 1024;
constexpr std::size_t KNoTrim = ~std::size_t{0};
// Two words at the end of every segment and direct mapping: the fence.
constexpr std::size_t KFenceBytes = 2 * KWord;
// The previous-size word of a directly mapped chunk; real sizes are multiples of 8.
constexpr std::size_t KMappedMark = 1;
constexpr unsigned KSmallBinCount = 32;
constexpr unsigned KTreeBinCount = 32;
constexpr unsigned KTreeShift = 8;
// Address space reserved for segments (no memory until committed).
constexpr std::size_t KReservation = std::size_t{64} << 30;

struct TChunk {
    std::size_t previousSize;
    std::size_t head;
    TChunk* next;     // free chunks only
    TChunk* previous; // free chunks only
};

// A free chunk of 256 bytes or more. Only one chunk of each size is a node of its trie; others of
// that size hang in the node's ring and are not nodes.
struct TTreeChunk {
    std::size_t previousSize;
    std::size_t head;
    TTreeChunk* next;
    TTreeChunk* previous;
    TTreeChunk* child[2];
    TTreeChunk* parent;
    unsigned bin;
    bool isNode;
};

struct TSegment {
    char* base;
    std::size_t size;
};

struct THeap {
    bool initialised;
    std::size_t pageSize;
    std::size_t granularity;
    uint32_t smallMap;
    uint32_t treeMap;
    std::size_t victimSize;
    std::size_t topSize;
    TChunk* victim;
    TChunk* top;
    TChunk* smallBins[KSmallBinCount];
    TTreeChunk* treeBins[KTreeBinCount];
    std::uintptr_t lowest;
    std::size_t trimCheck;
    std::size_t footprint;
    std::size_t maxFootprint;
    TSegment* segments;
    std::size_t segmentCount;
    std::size_t segmentCapacity;
    TSegment firstSegments[16];
    bool reservationTried;
    char* reservationBase;
    char* reservationBreak;
    char* reservationEnd;
};

THeap gHeap;

// ---- chunk arithmetic ----

std::size_t SizeOf(const TChunk* p) {
    return p->head & ~KFlagMask;
}
bool InUse(const TChunk* p) {
    return (p->head & KInUse) != 0;
}
bool PreviousInUse(const TChunk* p) {
    return (p->head & KPreviousInUse) != 0;
}
TChunk* At(void* p, std::size_t offset) {
    return reinterpret_cast<TChunk*>(static_cast<char*>(p) + offset);
}
TChunk* Below(void* p, std::size_t offset) {
    return reinterpret_cast<TChunk*>(static_cast<char*>(p) - offset);
}
TChunk* ChunkOf(const void* block) {
    return reinterpret_cast<TChunk*>(const_cast<char*>(static_cast<const char*>(block)) -
                                     2 * KWord);
}
void* BlockOf(TChunk* p) {
    return reinterpret_cast<char*>(p) + 2 * KWord;
}
TTreeChunk* AsTree(TChunk* p) {
    return reinterpret_cast<TTreeChunk*>(p);
}
TChunk* AsChunk(TTreeChunk* p) {
    return reinterpret_cast<TChunk*>(p);
}
std::uintptr_t Address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}
std::size_t AlignUp(std::size_t value, std::size_t unit) {
    return (value + unit - 1) & ~(unit - 1);
}

// The chunk is in use; so is its predecessor. The successor is left as it is.
void SetInUseHead(TChunk* p, std::size_t size) {
    p->head = size | KBothInUse;
}
// The whole chunk goes to a caller: mark it and tell its successor.
void SetInUseWhole(TChunk* p, std::size_t size) {
    p->head = size | KBothInUse;
    At(p, size)->head |= KPreviousInUse;
}
// A free chunk whose predecessor is in use, with its size repeated in the successor.
void SetFree(TChunk* p, std::size_t size) {
    p->head = size | KPreviousInUse;
    At(p, size)->previousSize = size;
}
void SetFreeBefore(TChunk* p, std::size_t size, TChunk* successor) {
    successor->head &= ~KPreviousInUse;
    SetFree(p, size);
}

[[noreturn]] void HeapDamaged() {
    std::abort();
}

bool BelowHeap(const void* p) {
    return Address(p) < gHeap.lowest;
}

// ---- bins ----

bool IsSmall(std::size_t size) {
    return size <= KMaxSmallChunk;
}
unsigned SmallIndex(std::size_t size) {
    return static_cast<unsigned>(size >> 3);
}
uint32_t Bit(unsigned index) {
    return uint32_t{1} << index;
}
uint32_t BitsAbove(uint32_t bit) {
    return (bit << 1) | (0u - (bit << 1));
}
unsigned LowestBit(uint32_t bits) {
    return static_cast<unsigned>(__builtin_ctz(bits));
}

unsigned TreeIndex(std::size_t size) {
    std::size_t x = size >> KTreeShift;
    if (x == 0) {
        return 0;
    }
    if (x > 0xFFFF) {
        return KTreeBinCount - 1;
    }
    unsigned k = 63u - static_cast<unsigned>(__builtin_clzll(x));
    return (k << 1) + static_cast<unsigned>((size >> (k + (KTreeShift - 1))) & 1);
}

// Shifts the size bits below a bin's two fixed leading bits to the top of the word.
unsigned TreeKeyShift(unsigned bin) {
    return bin == KTreeBinCount - 1 ? 0 : 63u - ((bin >> 1) + KTreeShift - 2);
}

void InsertSmall(TChunk* p, std::size_t size) {
    unsigned index = SmallIndex(size);
    TChunk*& bin = gHeap.smallBins[index];
    if (!bin) {
        gHeap.smallMap |= Bit(index);
        p->next = p;
        p->previous = p;
        bin = p;
        return;
    }
    TChunk* first = bin;
    if (BelowHeap(first->previous)) {
        HeapDamaged();
    }
    p->next = first;
    p->previous = first->previous;
    first->previous->next = p;
    first->previous = p;
    bin = p;
}

void UnlinkSmall(TChunk* p, std::size_t size) {
    unsigned index = SmallIndex(size);
    TChunk*& bin = gHeap.smallBins[index];
    TChunk* next = p->next;
    TChunk* previous = p->previous;
    if (BelowHeap(next) || BelowHeap(previous) || next->previous != p || previous->next != p) {
        HeapDamaged();
    }
    if (next == p) {
        bin = nullptr;
        gHeap.smallMap &= ~Bit(index);
        return;
    }
    previous->next = next;
    next->previous = previous;
    if (bin == p) {
        bin = next;
    }
}

void InsertTree(TTreeChunk* x, std::size_t size) {
    unsigned bin = TreeIndex(size);
    x->bin = bin;
    x->child[0] = nullptr;
    x->child[1] = nullptr;
    TTreeChunk*& root = gHeap.treeBins[bin];
    if (!(gHeap.treeMap & Bit(bin))) {
        gHeap.treeMap |= Bit(bin);
        root = x;
        x->parent = nullptr;
        x->isNode = true;
        x->next = x;
        x->previous = x;
        return;
    }
    TTreeChunk* t = root;
    std::size_t key = size << TreeKeyShift(bin);
    for (;;) {
        if (SizeOf(AsChunk(t)) == size) {
            TTreeChunk* after = t->next;
            if (BelowHeap(after)) {
                HeapDamaged();
            }
            t->next = x;
            after->previous = x;
            x->next = after;
            x->previous = t;
            x->parent = nullptr;
            x->isNode = false;
            return;
        }
        TTreeChunk** slot = &t->child[(key >> 63) & 1];
        key <<= 1;
        if (*slot) {
            t = *slot;
            continue;
        }
        *slot = x;
        x->parent = t;
        x->isNode = true;
        x->next = x;
        x->previous = x;
        return;
    }
}

void UnlinkTree(TTreeChunk* x) {
    TTreeChunk* parent = x->parent;
    TTreeChunk* replacement = nullptr;
    if (x->previous != x) {
        // Another chunk of the same size takes x's place.
        TTreeChunk* next = x->next;
        replacement = x->previous;
        if (BelowHeap(next) || BelowHeap(replacement) || next->previous != x ||
            replacement->next != x) {
            HeapDamaged();
        }
        next->previous = replacement;
        replacement->next = next;
    } else {
        // A leaf below x takes its place.
        TTreeChunk** slot = &x->child[1];
        replacement = *slot;
        if (!replacement) {
            slot = &x->child[0];
            replacement = *slot;
        }
        if (replacement) {
            for (;;) {
                TTreeChunk** deeper = &replacement->child[1];
                if (!*deeper) {
                    deeper = &replacement->child[0];
                }
                if (!*deeper) {
                    break;
                }
                slot = deeper;
                replacement = *slot;
            }
            *slot = nullptr;
        }
    }
    if (!x->isNode) {
        return;
    }
    TTreeChunk*& root = gHeap.treeBins[x->bin];
    if (x == root) {
        root = replacement;
        if (!replacement) {
            gHeap.treeMap &= ~Bit(x->bin);
        }
    } else {
        if (!parent || BelowHeap(parent)) {
            HeapDamaged();
        }
        if (parent->child[0] == x) {
            parent->child[0] = replacement;
        } else if (parent->child[1] == x) {
            parent->child[1] = replacement;
        } else {
            HeapDamaged();
        }
    }
    if (replacement) {
        replacement->parent = parent;
        replacement->isNode = true;
        replacement->bin = x->bin;
        for (int side = 0; side < 2; ++side) {
            TTreeChunk* child = x->child[side];
            replacement->child[side] = child;
            if (child) {
                child->parent = replacement;
            }
        }
    }
}

void InsertChunk(TChunk* p, std::size_t size) {
    if (IsSmall(size)) {
        InsertSmall(p, size);
    } else {
        InsertTree(AsTree(p), size);
    }
}

void UnlinkChunk(TChunk* p, std::size_t size) {
    if (IsSmall(size)) {
        UnlinkSmall(p, size);
    } else {
        UnlinkTree(AsTree(p));
    }
}

// Following the leftmost path of a trie passes its smallest chunk.
TTreeChunk* LeftmostChild(TTreeChunk* t) {
    return t->child[0] ? t->child[0] : t->child[1];
}

// ---- splitting ----

void ReplaceVictim(TChunk* p, std::size_t size) {
    if (gHeap.victimSize != 0) {
        InsertChunk(gHeap.victim, gHeap.victimSize);
    }
    gHeap.victim = p;
    gHeap.victimSize = size;
}

// Gives nb bytes of the free chunk v (already out of its bin); a usable rest becomes the victim or
// goes to the bins.
void* Carve(TChunk* v, std::size_t nb, std::size_t rest, bool restBecomesVictim) {
    if (rest < KMinChunk) {
        SetInUseWhole(v, nb + rest);
    } else {
        SetInUseHead(v, nb);
        TChunk* r = At(v, nb);
        SetFree(r, rest);
        if (restBecomesVictim) {
            ReplaceVictim(r, rest);
        } else {
            InsertChunk(r, rest);
        }
    }
    return BlockOf(v);
}

void* TreeAllocateSmall(std::size_t nb) {
    TTreeChunk* t = gHeap.treeBins[LowestBit(gHeap.treeMap)];
    TTreeChunk* v = t;
    std::size_t rest = SizeOf(AsChunk(t)) - nb;
    while ((t = LeftmostChild(t)) != nullptr) {
        std::size_t remainder = SizeOf(AsChunk(t)) - nb;
        if (remainder < rest) {
            rest = remainder;
            v = t;
        }
    }
    UnlinkTree(v);
    return Carve(AsChunk(v), nb, rest, true);
}

void* TreeAllocateLarge(std::size_t nb) {
    TTreeChunk* v = nullptr;
    std::size_t rest = 0 - nb; // larger than any real remainder
    unsigned bin = TreeIndex(nb);
    TTreeChunk* t = gHeap.treeBins[bin];
    if (t) {
        // Walk down nb's path; remember the deepest right subtree passed by, whose sizes all
        // exceed nb but are the closest above it.
        std::size_t key = nb << TreeKeyShift(bin);
        TTreeChunk* rightSubtree = nullptr;
        for (;;) {
            std::size_t remainder = SizeOf(AsChunk(t)) - nb;
            if (remainder < rest) {
                v = t;
                rest = remainder;
                if (rest == 0) {
                    break;
                }
            }
            TTreeChunk* right = t->child[1];
            t = t->child[(key >> 63) & 1];
            if (right && right != t) {
                rightSubtree = right;
            }
            if (!t) {
                t = rightSubtree;
                break;
            }
            key <<= 1;
        }
    }
    if (!t && !v) {
        uint32_t larger = BitsAbove(Bit(bin)) & gHeap.treeMap;
        if (larger) {
            t = gHeap.treeBins[LowestBit(larger)];
        }
    }
    for (; t; t = LeftmostChild(t)) {
        std::size_t remainder = SizeOf(AsChunk(t)) - nb;
        if (remainder < rest) {
            rest = remainder;
            v = t;
        }
    }
    // Prefer the designated victim when it fits at least as tightly.
    if (!v || rest >= gHeap.victimSize - nb) {
        return nullptr;
    }
    UnlinkTree(v);
    return Carve(AsChunk(v), nb, rest, false);
}

// ---- segments ----

void Initialise() {
    std::size_t page = platform::PageSize();
    std::size_t granularity = platform::AllocationGranularity();
    if ((page & (page - 1)) != 0 || (granularity & (granularity - 1)) != 0 || granularity < page) {
        std::abort();
    }
    gHeap.pageSize = page;
    gHeap.granularity = granularity;
    gHeap.lowest = ~std::uintptr_t{0};
    gHeap.trimCheck = KTrimThreshold;
    gHeap.segments = gHeap.firstSegments;
    gHeap.segmentCapacity = sizeof(gHeap.firstSegments) / sizeof(TSegment);
    gHeap.initialised = true;
}

void NoteMapped(void* base, std::size_t size) {
    if (Address(base) < gHeap.lowest) {
        gHeap.lowest = Address(base);
    }
    gHeap.footprint += size;
    if (gHeap.footprint > gHeap.maxFootprint) {
        gHeap.maxFootprint = gHeap.footprint;
    }
}

void Unmap(void* base, std::size_t size) {
    if (!platform::UnmapMemory(base, size)) {
        HeapDamaged();
    }
    gHeap.footprint -= size;
}

TSegment* SegmentHolding(const void* p) {
    for (std::size_t i = 0; i < gHeap.segmentCount; ++i) {
        TSegment& segment = gHeap.segments[i];
        if (Address(segment.base) <= Address(p) &&
            Address(p) < Address(segment.base) + segment.size) {
            return &segment;
        }
    }
    return nullptr;
}

TSegment* SegmentStartingAt(const void* p) {
    for (std::size_t i = 0; i < gHeap.segmentCount; ++i) {
        if (gHeap.segments[i].base == p) {
            return &gHeap.segments[i];
        }
    }
    return nullptr;
}

bool ReserveSegmentRecord() {
    if (gHeap.segmentCount < gHeap.segmentCapacity) {
        return true;
    }
    std::size_t capacity = gHeap.segmentCapacity * 2;
    std::size_t bytes = AlignUp(capacity * sizeof(TSegment), gHeap.pageSize);
    auto* grown = static_cast<TSegment*>(platform::MapMemory(bytes));
    if (!grown) {
        return false;
    }
    std::memcpy(grown, gHeap.segments, gHeap.segmentCount * sizeof(TSegment));
    if (gHeap.segments != gHeap.firstSegments) {
        platform::UnmapMemory(gHeap.segments,
                              AlignUp(gHeap.segmentCapacity * sizeof(TSegment), gHeap.pageSize));
    }
    gHeap.segments = grown;
    gHeap.segmentCapacity = bytes / sizeof(TSegment);
    return true;
}

void RemoveSegmentRecord(TSegment* segment) {
    *segment = gHeap.segments[gHeap.segmentCount - 1];
    --gHeap.segmentCount;
}

void WriteFence(void* at) {
    auto* fence = static_cast<TChunk*>(at);
    fence->head = KFenceBytes | KInUse;
}

void SetTop(TChunk* p, std::size_t size) {
    gHeap.top = p;
    gHeap.topSize = size;
    p->head = size | KPreviousInUse;
    WriteFence(At(p, size));
}

// The new region lies directly below a segment: it becomes a free chunk joined with the segment's
// first chunk when that is free.
void PrependRegion(char* base, std::size_t size, char* oldBase) {
    auto* q = reinterpret_cast<TChunk*>(base);
    auto* first = reinterpret_cast<TChunk*>(oldBase);
    if (first == gHeap.top) {
        SetTop(q, gHeap.topSize + size);
    } else if (first == gHeap.victim) {
        gHeap.victim = q;
        gHeap.victimSize += size;
        SetFree(q, gHeap.victimSize);
    } else if (!InUse(first)) {
        std::size_t firstSize = SizeOf(first);
        UnlinkChunk(first, firstSize);
        SetFree(q, size + firstSize);
        InsertChunk(q, size + firstSize);
    } else {
        SetFreeBefore(q, size, first);
        InsertChunk(q, size);
    }
}

// Adds [base, base + size) to the heap.
void AddRegion(char* base, std::size_t size) {
    TSegment* topSegment = gHeap.top ? SegmentHolding(gHeap.top) : nullptr;
    if (topSegment && topSegment->base + topSegment->size == base) {
        topSegment->size += size;
        SetTop(gHeap.top, gHeap.topSize + size);
        return;
    }
    if (TSegment* following = SegmentStartingAt(base + size)) {
        char* oldBase = following->base;
        following->base = base;
        following->size += size;
        PrependRegion(base, size, oldBase);
        return;
    }
    gHeap.segments[gHeap.segmentCount++] = TSegment{base, size};
    if (gHeap.top) {
        // The old top stays behind in its segment as an ordinary free chunk.
        TChunk* oldTop = gHeap.top;
        std::size_t oldSize = gHeap.topSize;
        SetFreeBefore(oldTop, oldSize, At(oldTop, oldSize));
        InsertChunk(oldTop, oldSize);
    }
    SetTop(reinterpret_cast<TChunk*>(base), size - KFenceBytes);
}

void* MapDirect(std::size_t nb) {
    std::size_t size = AlignUp(nb + KFenceBytes, gHeap.pageSize);
    if (size <= nb) {
        return nullptr;
    }
    void* base = platform::MapMemory(size);
    if (!base) {
        return nullptr;
    }
    NoteMapped(base, size);
    auto* p = static_cast<TChunk*>(base);
    std::size_t chunkSize = size - KFenceBytes;
    p->previousSize = KMappedMark;
    p->head = chunkSize | KInUse;
    WriteFence(At(p, chunkSize));
    return BlockOf(p);
}

// Segments come from one reserved range that is committed upwards, so that new memory directly
// follows the top's segment and joins the top (the kernel places plain mappings downwards, and
// memory added below a segment never becomes top, so it could never be trimmed). Beyond the
// reservation, segments are plain mappings.
void* MapSegment(std::size_t size) {
    if (!gHeap.reservationTried) {
        gHeap.reservationTried = true;
        if (void* base = platform::ReserveAddressSpace(KReservation)) {
            gHeap.reservationBase = static_cast<char*>(base);
            gHeap.reservationBreak = gHeap.reservationBase;
            gHeap.reservationEnd = gHeap.reservationBase + KReservation;
        }
    }
    if (gHeap.reservationBase &&
        size <= static_cast<std::size_t>(gHeap.reservationEnd - gHeap.reservationBreak) &&
        platform::CommitMemory(gHeap.reservationBreak, size)) {
        char* base = gHeap.reservationBreak;
        gHeap.reservationBreak += size;
        return base;
    }
    return platform::MapMemory(size);
}

void ReleaseSegmentMemory(char* base, std::size_t size) {
    if (gHeap.reservationBase <= base && base < gHeap.reservationEnd) {
        if (!platform::DecommitMemory(base, size)) {
            HeapDamaged();
        }
        gHeap.footprint -= size;
        if (base + size == gHeap.reservationBreak) {
            gHeap.reservationBreak = base;
        }
        return;
    }
    Unmap(base, size);
}

void* AllocatePadded(std::size_t nb, bool mayGrow);

void* GrowAndAllocate(std::size_t nb) {
    if (nb >= KDirectThreshold) {
        if (void* block = MapDirect(nb)) {
            return block;
        }
    }
    // Room for the request, a top chunk behind it and the fence.
    std::size_t size = AlignUp(nb + KMinChunk + KFenceBytes, gHeap.granularity);
    if (size <= nb || !ReserveSegmentRecord()) {
        return nullptr;
    }
    void* base = MapSegment(size);
    if (!base) {
        return nullptr;
    }
    NoteMapped(base, size);
    AddRegion(static_cast<char*>(base), size);
    gHeap.trimCheck = KTrimThreshold;
    return AllocatePadded(nb, false);
}

void* AllocatePadded(std::size_t nb, bool mayGrow) {
    if (IsSmall(nb)) {
        unsigned index = SmallIndex(nb);
        uint32_t bits = gHeap.smallMap >> index;
        if (bits & 3) {
            // This bin or the next: the next one's chunks are 8 bytes larger, too few to split.
            index += ~bits & 1;
            TChunk* p = gHeap.smallBins[index];
            UnlinkSmall(p, index << 3);
            SetInUseWhole(p, index << 3);
            return BlockOf(p);
        }
        if (nb > gHeap.victimSize) {
            if (bits != 0) {
                unsigned larger = LowestBit((bits << index) & BitsAbove(Bit(index)));
                TChunk* p = gHeap.smallBins[larger];
                std::size_t size = std::size_t{larger} << 3;
                UnlinkSmall(p, size);
                return Carve(p, nb, size - nb, true);
            }
            if (gHeap.treeMap != 0) {
                return TreeAllocateSmall(nb);
            }
        }
    } else if (gHeap.treeMap != 0) {
        if (void* block = TreeAllocateLarge(nb)) {
            return block;
        }
    }

    if (nb <= gHeap.victimSize) {
        TChunk* p = gHeap.victim;
        std::size_t rest = gHeap.victimSize - nb;
        if (rest >= KMinChunk) {
            TChunk* r = At(p, nb);
            gHeap.victim = r;
            gHeap.victimSize = rest;
            SetFree(r, rest);
            SetInUseHead(p, nb);
        } else {
            std::size_t whole = gHeap.victimSize;
            gHeap.victim = nullptr;
            gHeap.victimSize = 0;
            SetInUseWhole(p, whole);
        }
        return BlockOf(p);
    }
    // The top chunk always keeps room for a minimal chunk, so an old top can become a free chunk.
    if (gHeap.top && nb + KMinChunk <= gHeap.topSize) {
        TChunk* p = gHeap.top;
        SetTop(At(p, nb), gHeap.topSize - nb);
        SetInUseHead(p, nb);
        return BlockOf(p);
    }
    return mayGrow ? GrowAndAllocate(nb) : nullptr;
}

// Segments that hold nothing but one free chunk go back to the system.
void ReleaseUnusedSegments() {
    for (std::size_t i = 0; i < gHeap.segmentCount;) {
        TSegment& segment = gHeap.segments[i];
        auto* first = reinterpret_cast<TChunk*>(segment.base);
        if (first != gHeap.top && !InUse(first) && SizeOf(first) == segment.size - KFenceBytes) {
            if (first == gHeap.victim) {
                gHeap.victim = nullptr;
                gHeap.victimSize = 0;
            } else {
                UnlinkChunk(first, SizeOf(first));
            }
            ReleaseSegmentMemory(segment.base, segment.size);
            RemoveSegmentRecord(&segment);
            continue;
        }
        ++i;
    }
}

// Gives back whole granules at the end of the top's segment. The top keeps just under the trim
// threshold: a heap that shrinks to nothing on every trim maps the same memory again at once, and
// large requests that the top cannot serve each cost a mapping of their own.
void Trim() {
    ReleaseUnusedSegments();
    bool released = false;
    TSegment* segment = SegmentHolding(gHeap.top);
    const std::size_t unit = gHeap.granularity;
    const std::size_t keep = unit < KTrimThreshold ? KTrimThreshold - unit : KMinChunk;
    if (segment && gHeap.topSize >= keep + unit) {
        std::size_t extra = (gHeap.topSize - keep) / unit * unit;
        char* end = segment->base + segment->size;
        ReleaseSegmentMemory(end - extra, extra);
        segment->size -= extra;
        SetTop(gHeap.top, gHeap.topSize - extra);
        released = true;
    }
    if (!released) {
        gHeap.trimCheck = KNoTrim;
    }
}

void FreeChunk(TChunk* p) {
    if (!gHeap.initialised || BelowHeap(p) || !InUse(p)) {
        HeapDamaged();
    }
    std::size_t size = SizeOf(p);
    TChunk* next = At(p, size);
    if (!PreviousInUse(p)) {
        std::size_t previousSize = p->previousSize;
        if (previousSize == KMappedMark) {
            Unmap(p, size + KFenceBytes);
            return;
        }
        p = Below(p, previousSize);
        size += previousSize;
        if (BelowHeap(p)) {
            HeapDamaged();
        }
        if (p != gHeap.victim) {
            UnlinkChunk(p, previousSize);
        } else if ((next->head & KBothInUse) == KBothInUse) {
            gHeap.victimSize = size;
            SetFreeBefore(p, size, next);
            return;
        }
    }
    if (Address(next) <= Address(p) || !PreviousInUse(next)) {
        HeapDamaged();
    }
    if (!InUse(next)) {
        if (next == gHeap.top) {
            if (p == gHeap.victim) {
                gHeap.victim = nullptr;
                gHeap.victimSize = 0;
            }
            SetTop(p, gHeap.topSize + size);
            if (gHeap.topSize > gHeap.trimCheck) {
                Trim();
            }
            return;
        }
        if (next == gHeap.victim) {
            gHeap.victim = p;
            gHeap.victimSize += size;
            SetFree(p, gHeap.victimSize);
            return;
        }
        std::size_t nextSize = SizeOf(next);
        UnlinkChunk(next, nextSize);
        size += nextSize;
        SetFree(p, size);
        if (p == gHeap.victim) {
            gHeap.victimSize = size;
            return;
        }
    } else {
        SetFreeBefore(p, size, next);
    }
    InsertChunk(p, size);
}

// ---- checking ----

const char* CheckTree(TTreeChunk* t, unsigned bin, TTreeChunk* parent, std::size_t& count) {
    if (!t->isNode || t->parent != parent || t->bin != bin) {
        return "tree node links";
    }
    std::size_t size = SizeOf(AsChunk(t));
    if (TreeIndex(size) != bin || InUse(AsChunk(t))) {
        return "tree chunk in the wrong bin or in use";
    }
    TTreeChunk* member = t;
    do {
        if (SizeOf(AsChunk(member)) != size || member->next->previous != member) {
            return "tree ring";
        }
        if (member != t && member->isNode) {
            return "tree ring member marked as node";
        }
        ++count;
        member = member->next;
    } while (member != t);
    for (int side = 0; side < 2; ++side) {
        if (TTreeChunk* child = t->child[side]) {
            if (const char* error = CheckTree(child, bin, t, count)) {
                return error;
            }
        }
    }
    return nullptr;
}

} // namespace

TMemoryLock gHeapLock;

void* Malloc(std::size_t size) {
    std::lock_guard<TMemoryLock> hold(gHeapLock);
    if (!gHeap.initialised) {
        Initialise();
    }
    if (size >= KMaxRequest) {
        return nullptr;
    }
    std::size_t nb =
        size < KMinChunk - KWord ? KMinChunk : (size + KWord + KAlignMask) & ~KAlignMask;
    return AllocatePadded(nb, true);
}

void Free(void* block) {
    if (!block) {
        return;
    }
    std::lock_guard<TMemoryLock> hold(gHeapLock);
    FreeChunk(ChunkOf(block));
}

THeapStats GetHeapStats() {
    THeapStats stats;
    stats.footprint = gHeap.footprint;
    stats.maxFootprint = gHeap.maxFootprint;
    stats.topSize = gHeap.topSize;
    stats.designatedVictimSize = gHeap.victimSize;
    stats.segmentCount = gHeap.segmentCount;
    return stats;
}

bool IsDirectlyMapped(const void* block) {
    const TChunk* p = ChunkOf(block);
    return !PreviousInUse(p) && p->previousSize == KMappedMark;
}

std::size_t UsableSize(const void* block) {
    return SizeOf(ChunkOf(block)) - KWord;
}

const char* CheckHeap() {
    std::size_t freeInBins = 0;
    for (unsigned i = 0; i < KSmallBinCount; ++i) {
        TChunk* first = gHeap.smallBins[i];
        if ((first != nullptr) != ((gHeap.smallMap & Bit(i)) != 0)) {
            return "small bin map";
        }
        if (!first) {
            continue;
        }
        TChunk* p = first;
        do {
            if (SizeOf(p) != std::size_t{i} << 3 || InUse(p) || p->next->previous != p) {
                return "small bin chunk";
            }
            ++freeInBins;
            p = p->next;
        } while (p != first);
    }
    for (unsigned i = 0; i < KTreeBinCount; ++i) {
        TTreeChunk* root = gHeap.treeBins[i];
        if ((root != nullptr) != ((gHeap.treeMap & Bit(i)) != 0)) {
            return "tree bin map";
        }
        if (root) {
            if (const char* error = CheckTree(root, i, nullptr, freeInBins)) {
                return error;
            }
        }
    }
    std::size_t freeSeen = 0;
    bool topSeen = false;
    bool victimSeen = gHeap.victimSize == 0;
    for (std::size_t i = 0; i < gHeap.segmentCount; ++i) {
        const TSegment& segment = gHeap.segments[i];
        auto* p = reinterpret_cast<TChunk*>(segment.base);
        auto* fence = reinterpret_cast<TChunk*>(segment.base + segment.size - KFenceBytes);
        bool previousFree = false;
        if (!PreviousInUse(p)) {
            return "first chunk of a segment without its predecessor flag";
        }
        while (p != fence) {
            std::size_t size = SizeOf(p);
            if (size < KMinChunk || (size & KAlignMask) != 0 ||
                Address(p) + size > Address(fence)) {
                return "chunk size";
            }
            TChunk* next = At(p, size);
            bool free = !InUse(p);
            if (PreviousInUse(next) == free) {
                return "successor's flag disagrees";
            }
            if (free) {
                if (previousFree) {
                    return "two free neighbours";
                }
                if (p == gHeap.top) {
                    topSeen = true;
                    if (next != fence || size != gHeap.topSize) {
                        return "top is not the last chunk";
                    }
                } else {
                    if (next->previousSize != size) {
                        return "free chunk's size copy";
                    }
                    if (p == gHeap.victim) {
                        victimSeen = true;
                        if (size != gHeap.victimSize) {
                            return "victim size";
                        }
                    } else {
                        ++freeSeen;
                    }
                }
            }
            previousFree = free;
            p = next;
        }
    }
    if (gHeap.top && !topSeen) {
        return "top not found";
    }
    if (!victimSeen) {
        return "victim not found";
    }
    if (freeSeen != freeInBins) {
        return "free chunks and binned chunks differ";
    }
    return nullptr;
}

#endif

} // namespace NMemory

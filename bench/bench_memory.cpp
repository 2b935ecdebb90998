// Small-object pools against the C heap for blocks of 8 to 63 bytes, and the general heap against
// the C heap for blocks of 64 bytes to 1 MiB. Each pair replays the same random sequence: a ring of
// live slots in which every step frees the slot's old block and allocates a new one, touching the
// first and last byte. Small blocks are replayed twice: 4096 live blocks, and 32 short-lived
// ones. A third pair allocates and frees batches of one size at a time, as objects of one class
// come and go. The ratios (C heap time / ours) are printed after the table.

#include <core/Memory.h>

#include "MedianReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct TWorkload {
    std::vector<std::size_t> sizes; // one per step
    std::size_t slots;
};

TWorkload MakeWorkload(std::size_t smallest, std::size_t largest, std::size_t slots,
                       std::size_t steps, bool logUniform) {
    std::mt19937_64 random(42);
    TWorkload workload{{}, slots};
    workload.sizes.reserve(steps);
    std::uniform_int_distribution<std::size_t> uniform(smallest, largest);
    std::uniform_real_distribution<double> logarithm(std::log(static_cast<double>(smallest)),
                                                     std::log(static_cast<double>(largest) + 1));
    for (std::size_t i = 0; i < steps; ++i) {
        workload.sizes.push_back(logUniform ? static_cast<std::size_t>(std::exp(logarithm(random)))
                                            : uniform(random));
    }
    return workload;
}

const TWorkload& SmallWorkload() {
    static const TWorkload workload = MakeWorkload(8, 63, 4096, 1 << 16, false);
    return workload;
}

// Short-lived blocks: a ring of 32 slots, all in the first-level cache.
const TWorkload& HotSmallWorkload() {
    static const TWorkload workload = MakeWorkload(8, 63, 32, 1 << 16, false);
    return workload;
}

const TWorkload& LargeWorkload() {
    static const TWorkload workload = MakeWorkload(64, 1 << 20, 256, 1 << 14, true);
    return workload;
}

struct TPools {
    static void* Allocate(std::size_t size) { return NMemory::TSmallObjectPool::Allocate(size); }
    static void Free(void* block, std::size_t size) {
        NMemory::TSmallObjectPool::Free(block, size);
    }
};
struct THeap {
    static void* Allocate(std::size_t size) { return NMemory::Malloc(size); }
    static void Free(void* block, std::size_t) { NMemory::Free(block); }
};
struct TCHeap {
    static void* Allocate(std::size_t size) { return std::malloc(size); }
    static void Free(void* block, std::size_t) { std::free(block); }
};

template <class TAllocator>
void Replay(benchmark::State& state, const TWorkload& workload) {
    std::vector<void*> blocks(workload.slots, nullptr);
    std::vector<std::size_t> sizes(workload.slots, 0);
    for (auto _ : state) {
        std::size_t slot = 0;
        for (std::size_t size : workload.sizes) {
            if (blocks[slot]) {
                TAllocator::Free(blocks[slot], sizes[slot]);
            }
            auto* block = static_cast<unsigned char*>(TAllocator::Allocate(size));
            block[0] = 1;
            block[size - 1] = 2;
            benchmark::DoNotOptimize(block);
            blocks[slot] = block;
            sizes[slot] = size;
            slot = slot + 1 == workload.slots ? 0 : slot + 1;
        }
    }
    for (std::size_t slot = 0; slot < workload.slots; ++slot) {
        if (blocks[slot]) {
            TAllocator::Free(blocks[slot], sizes[slot]);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(workload.sizes.size()));
}

// Objects of one class come and go together: for each size from 8 to 63 in turn, a batch of 256
// blocks is allocated and then freed in the order it was made.
template <class TAllocator>
void Batches(benchmark::State& state) {
    constexpr std::size_t KBatch = 256;
    std::vector<void*> blocks(KBatch, nullptr);
    for (auto _ : state) {
        for (std::size_t size = 8; size <= 63; ++size) {
            for (void*& block : blocks) {
                auto* bytes = static_cast<unsigned char*>(TAllocator::Allocate(size));
                bytes[0] = 1;
                bytes[size - 1] = 2;
                benchmark::DoNotOptimize(bytes);
                block = bytes;
            }
            for (void* block : blocks) {
                TAllocator::Free(block, size);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 56 * static_cast<int64_t>(KBatch));
}

void BM_Batches_Pools(benchmark::State& state) {
    Batches<TPools>(state);
}
void BM_Batches_Malloc(benchmark::State& state) {
    Batches<TCHeap>(state);
}

void BM_Small_Pools(benchmark::State& state) {
    Replay<TPools>(state, SmallWorkload());
}
void BM_Small_Malloc(benchmark::State& state) {
    Replay<TCHeap>(state, SmallWorkload());
}
void BM_HotSmall_Pools(benchmark::State& state) {
    Replay<TPools>(state, HotSmallWorkload());
}
void BM_HotSmall_Malloc(benchmark::State& state) {
    Replay<TCHeap>(state, HotSmallWorkload());
}
void BM_Large_Heap(benchmark::State& state) {
    Replay<THeap>(state, LargeWorkload());
}
void BM_Large_Malloc(benchmark::State& state) {
    Replay<TCHeap>(state, LargeWorkload());
}

BENCHMARK(BM_Batches_Pools);
BENCHMARK(BM_Batches_Malloc);
BENCHMARK(BM_Small_Pools);
BENCHMARK(BM_Small_Malloc);
BENCHMARK(BM_HotSmall_Pools);
BENCHMARK(BM_HotSmall_Malloc);
BENCHMARK(BM_Large_Heap);
BENCHMARK(BM_Large_Malloc);

// Of the means over all repetitions.
void PrintRatio(const TMedianReporter& reporter, const char* label, const std::string& ours,
                const std::string& theirs) {
    const double ratio = reporter.MeanRatio(theirs, ours);
    if (ratio >= 0) {
        std::printf("%s: C heap time / our time = %.2f\n", label, ratio);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    PrintRatio(reporter, "Pools, batches of 256 per size 8..63 (target >= 2.0)", "BM_Batches_Pools",
               "BM_Batches_Malloc");
    PrintRatio(reporter, "Pools, 8..63 bytes, 4096 live (target >= 2.0)", "BM_Small_Pools",
               "BM_Small_Malloc");
    PrintRatio(reporter, "Pools, 8..63 bytes, 32 live (target >= 2.0)", "BM_HotSmall_Pools",
               "BM_HotSmall_Malloc");
    PrintRatio(reporter, "Heap, 64 B..1 MiB (target >= 0.83, i.e. within 1.2x)", "BM_Large_Heap",
               "BM_Large_Malloc");
    return 0;
}

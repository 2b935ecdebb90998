// Strings, pooled objects and heap blocks made and dropped on several threads at once: each
// thread's strings stay its own, the shared empty string included.

#include <core/Memory.h>
#include <core/TString.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int KThreads = 8;
constexpr int KRounds = 20000;

TEST(MemoryThreadsTest, StringsAndBlocksOnEightThreadsAtOnce) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < KThreads; ++t) {
        threads.emplace_back([&wrong, t] {
            std::vector<TString> kept;
            for (int i = 0; i < KRounds; ++i) {
                // Default strings and copies of the shared empty one, on every thread at once.
                TString empty;
                TString copy = KEmptyString;
                copy = empty;
                // Pool-sized and heap-sized bodies.
                TString small = TString::FromInt(t * KRounds + i);
                void* block = NMemory::Malloc(static_cast<std::size_t>(100 + i % 3000));
                if (block == nullptr || copy.Length() != 0 ||
                    small.ToStdString() != std::to_string(t * KRounds + i)) {
                    ++wrong;
                }
                NMemory::Free(block);
                if (i % 100 == 0) {
                    kept.push_back(small);
                }
            }
            for (std::size_t k = 0; k < kept.size(); ++k) {
                if (kept[k].ToStdString() !=
                    std::to_string(t * KRounds + static_cast<int>(k) * 100)) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(TString().Length(), 0);
}

} // namespace

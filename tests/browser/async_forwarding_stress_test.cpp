// Eight threads write through the facade's asynchronous variants while a deferred writer's worker
// replays the queued writes through the synchronous operations; in the second run the writer is
// destroyed midway and the variants write at once from then on. Every file must end with exactly
// the use count, colours and keywords of its own stream: no write lost, none applied twice.
//
// The facade takes no lock: the callers and the worker share one mutex of the test's own.

#include "BrowserTestSupport.h"

#include <browser/LFileSystem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using browser_test::FacadeFixture;
using browser_test::Rows;
using NFileSystemLibrary::ILibrary;
namespace kfs = kestrun::filesystem;

constexpr int KThreads = 8;
constexpr int KFilesPerThread = 4;
constexpr int KCallsPerThread = 120;

// Queues each write as a call of the facade's synchronous operation; a worker thread runs them in
// order under the callers' mutex. Whatever is still queued when it stops runs at its destruction.
class QueueingRegister final : public TForgetable, public IAsyncFileRegister {
public:
    QueueingRegister(LFileSystem& facade, std::mutex& facadeLock)
        : mFacade(facade), mFacadeLock(facadeLock), mWorker([this] { Work(); }) {}

    // Stops the worker without running what is queued; call without holding the callers' mutex.
    void StopWorker() {
        {
            const std::lock_guard<std::mutex> lock(mQueueLock);
            mStopping = true;
        }
        mWake.notify_all();
        mWorker.join();
    }
    // Runs what is left; the caller holds the callers' mutex.
    void Drain() {
        for (;;) {
            std::function<void()> write;
            {
                const std::lock_guard<std::mutex> lock(mQueueLock);
                if (mQueue.empty()) {
                    return;
                }
                write = std::move(mQueue.front());
                mQueue.pop_front();
            }
            write();
        }
    }

    void IncreaseUseCount(std::int32_t fileId) override {
        Push([this, fileId] { mFacade.IncreaseUseCount(fileId); });
    }
    void SetUseCount(std::int32_t fileId, std::int32_t useCount) override {
        Push([this, fileId, useCount] { mFacade.SetUseCount(fileId, useCount); });
    }
    void SetColorAndPendingExport(std::int32_t fileId, std::int32_t colorIndex, bool set) override {
        Push([this, fileId, colorIndex, set] {
            mFacade.SetColorAndPendingExport(fileId, colorIndex, set);
        });
    }
    void SetAllColorsAndPendingExport(std::int32_t fileId, std::int32_t colorBits) override {
        Push(
            [this, fileId, colorBits] { mFacade.SetAllColorsAndPendingExport(fileId, colorBits); });
    }
    void SetKeywordForFiles(const std::vector<std::int32_t>& fileIds,
                            const std::vector<TString>& keywords, std::int32_t options) override {
        Push([this, fileIds, keywords, options] {
            for (const std::int32_t fileId : fileIds) {
                mFacade.SetKeywordForFile(fileId, keywords, options);
            }
        });
    }
    // Not part of the streams.
    void UpdateMetadataFromFile(const kfs::path&, const TCompletion&) override { ADD_FAILURE(); }
    std::int32_t AddOrUpdateFile(const kfs::path&,
                                 const kestrun::velm_library::MetadataChanges&) override {
        ADD_FAILURE();
        return 0;
    }
    void UpdateCloudManagerData(const kfs::path&, const TString&, std::int64_t, const TString&,
                                const TString&, bool, const std::vector<TReferencePair>&) override {
        ADD_FAILURE();
    }
    void DeleteKeyword(std::int32_t) override { ADD_FAILURE(); }
    void RenameKeyword(std::int32_t, const TString&, std::int32_t) override { ADD_FAILURE(); }
    void NoticeFileOperation(const kfs::path&, std::int32_t) override { ADD_FAILURE(); }
    void SetUserData(const TFileUserData&) override { ADD_FAILURE(); }
    void SynchronizeAvailablePacks(const std::vector<TPackInfo>&) override { ADD_FAILURE(); }
    void SynchronizeUnavailablePacks(const std::vector<TPackInfo>&) override { ADD_FAILURE(); }
    void SetDeviceFolderVisibility(const std::vector<std::string>&, std::int32_t,
                                   std::optional<std::int32_t>) override {
        ADD_FAILURE();
    }

private:
    void Push(std::function<void()> write) {
        {
            const std::lock_guard<std::mutex> lock(mQueueLock);
            mQueue.push_back(std::move(write));
        }
        mWake.notify_one();
    }
    void Work() {
        for (;;) {
            std::function<void()> write;
            {
                std::unique_lock<std::mutex> lock(mQueueLock);
                mWake.wait(lock, [this] { return mStopping || !mQueue.empty(); });
                if (mStopping) {
                    return;
                }
                write = std::move(mQueue.front());
                mQueue.pop_front();
            }
            // Taken before the queue lets the next write go: the facade's writes stay in order.
            const std::lock_guard<std::mutex> facadeLock(mFacadeLock);
            write();
        }
    }

    LFileSystem& mFacade;
    std::mutex& mFacadeLock;
    std::mutex mQueueLock;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mQueue;
    bool mStopping = false;
    std::thread mWorker;
};

// What one file must end with.
struct Expected {
    std::int32_t useCount = 0;
    std::int32_t colors = 0;
    std::set<std::string> keywords;
};

class AsyncStressTest : public FacadeFixture {
protected:
    void SetUp() override {
        Open(LFileSystem::KOpenForUpdate | LFileSystem::KWriteAheadLog);
        for (int thread = 0; thread < KThreads; ++thread) {
            for (int file = 0; file < KFilesPerThread; ++file) {
                const std::int32_t id = facade->Database()->AddOrUpdateFile(
                    kfs::path("/lib/t" + std::to_string(thread) + "/f" + std::to_string(file) +
                              ".wav"),
                    {});
                ASSERT_GT(id, 0);
                mFiles[thread].push_back(id);
            }
        }
    }

    // One thread's stream: each call under the shared mutex, its effect written down in order.
    void Stream(int thread, std::map<std::int32_t, Expected>& expected) {
        std::mt19937 random(static_cast<unsigned>(thread + 1));
        for (int call = 0; call < KCallsPerThread; ++call) {
            const std::size_t index = random() % KFilesPerThread;
            const std::int32_t id = mFiles[thread][index];
            Expected& file = expected[id];
            // The first file only counts, so that a use count lost or doubled anywhere in its
            // stream shows; on the others a later SetUseCount would hide it.
            const unsigned kind = index == 0 ? 0 : random() % 6;
            const std::lock_guard<std::mutex> lock(mFacadeLock);
            switch (kind) {
            case 0:
            case 1:
                facade->IncreaseUseCountAsync(id);
                ++file.useCount;
                break;
            case 2: {
                const auto count = static_cast<std::int32_t>(random() % 50);
                facade->SetUseCountAsync(id, count);
                file.useCount = count;
                break;
            }
            case 3: {
                const auto index = static_cast<std::int32_t>(1 + random() % 7);
                const bool set = random() % 3 != 0;
                facade->SetColorAndPendingExportAsync(id, index, set);
                file.colors = set ? file.colors | (1 << index) : file.colors & ~(1 << index);
                break;
            }
            case 4: {
                const auto bits = static_cast<std::int32_t>(random() % 256) & ~1;
                facade->SetAllColorsAndPendingExportAsync(id, bits);
                file.colors = bits;
                break;
            }
            default: {
                const std::string keyword = "Tag|K" + std::to_string(random() % 4);
                const bool remove = random() % 3 == 0;
                facade->SetKeywordForFilesAsync({id}, {TString::FromUtf8(keyword)},
                                                remove ? ILibrary::KRemoveKeywords : 0);
                if (remove) {
                    file.keywords.erase(keyword);
                } else {
                    file.keywords.insert(keyword);
                }
                break;
            }
            }
            if (thread == 0 && call == KCallsPerThread / 2) {
                mHalfway = true;
            }
        }
    }

    // Runs the eight streams; `midway` runs once on the test's thread while they go on.
    std::map<std::int32_t, Expected> RunStreams(const std::function<void()>& midway) {
        std::vector<std::map<std::int32_t, Expected>> perThread(KThreads);
        std::vector<std::thread> threads;
        for (int thread = 0; thread < KThreads; ++thread) {
            threads.emplace_back([this, thread, &perThread] { Stream(thread, perThread[thread]); });
        }
        while (!mHalfway) {
            std::this_thread::yield();
        }
        midway();
        for (std::thread& thread : threads) {
            thread.join();
        }
        std::map<std::int32_t, Expected> expected;
        for (const auto& files : perThread) {
            expected.insert(files.begin(), files.end());
        }
        return expected;
    }

    void ExpectStored(const std::map<std::int32_t, Expected>& expected) {
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(KThreads * KFilesPerThread));
        for (const auto& entry : expected) {
            const std::string id = std::to_string(entry.first);
            EXPECT_EQ(Rows(*facade, "SELECT use_count || ' ' || (colors & ~1) FROM files WHERE "
                                    "file_id = " +
                                        id),
                      std::vector<std::string>{std::to_string(entry.second.useCount) + " " +
                                               std::to_string(entry.second.colors)})
                << "file " << id;
            const std::vector<std::string> keywords = Rows(
                *facade, "SELECT mv.value FROM metadata AS md JOIN metadata_values AS mv ON mv.id "
                         "= md.value_id WHERE md.key = metadatakeyid('user-keyword') AND "
                         "md.file_id = " +
                             id + " ORDER BY mv.value");
            EXPECT_EQ(std::set<std::string>(keywords.begin(), keywords.end()),
                      entry.second.keywords)
                << "file " << id;
            EXPECT_EQ(keywords.size(), entry.second.keywords.size()) << "file " << id;
        }
    }

    std::map<int, std::vector<std::int32_t>> mFiles;
    std::mutex mFacadeLock;
    std::atomic<bool> mHalfway{false};
};

TEST_F(AsyncStressTest, TheWorkerReplaysEveryWriteOnce) {
    TPtr<QueueingRegister> queue(new QueueingRegister(*facade, mFacadeLock));
    facade->SetAsyncFileRegister(TInterfacePtr<IAsyncFileRegister>(queue.Get()));
    ASSERT_EQ(facade->GetAsyncFileRegister(), queue.Get());
    const std::map<std::int32_t, Expected> expected = RunStreams([] {});
    queue->StopWorker();
    {
        const std::lock_guard<std::mutex> lock(mFacadeLock);
        queue->Drain();
    }
    ExpectStored(expected);
}

TEST_F(AsyncStressTest, WritesGoOnAtOnceOnceTheRegisterIsDestroyed) {
    TPtr<QueueingRegister> queue(new QueueingRegister(*facade, mFacadeLock));
    facade->SetAsyncFileRegister(TInterfacePtr<IAsyncFileRegister>(queue.Get()));
    const std::map<std::int32_t, Expected> expected = RunStreams([&] {
        queue->StopWorker();
        // No caller runs while what is queued is written and the register goes.
        const std::lock_guard<std::mutex> lock(mFacadeLock);
        queue->Drain();
        queue = nullptr;
        EXPECT_EQ(facade->GetAsyncFileRegister(), nullptr);
    });
    ExpectStored(expected);
}

} // namespace

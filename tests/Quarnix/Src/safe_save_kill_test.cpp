// A process killed in the middle of a safe save leaves the target as it was.

#include "stream_test_support.h"

#include <quarnix/AFile.h>
#include <quarnix/LFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using kestrun::filesystem::path;
using stream_test::Exists;
using stream_test::ReadFile;
using stream_test::WriteFile;

namespace {

constexpr size_t KNewSize = 8u << 20;
constexpr const char* KTemporaryPrefix = "KestrunTmp-";

std::string Content(size_t size, uint32_t seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = static_cast<char>(seed >> 24);
    }
    return data;
}

enum class Ending {
    killedWhileWaiting, // the child stops at half and waits: the kill hits a save under way
    killedWhileWriting, // the child writes on: the kill hits it between or inside writes
    closed,             // the child is let go on and closes the device
};

struct KillCase {
    const char* name;
    int32_t piece; // bytes per Write
    int32_t bufferSize;
    bool targetExists; // an old target is there before the save
    Ending ending;
};

class SafeSaveKillTest : public ::testing::TestWithParam<KillCase> {
protected:
    // Forks a child that safe-saves `data` to the target in pieces and writes one byte to the
    // parent once half of it is written. Unless the child is to write on, it then waits for a
    // byte (or the end) of the second pipe before it writes the rest and closes the device.
    // Returns the wait status of the child.
    int RunChild(const std::string& target, const std::string& data) {
        const KillCase& c = GetParam();
        int ready[2];
        int goOn[2];
        if (::pipe(ready) != 0 || ::pipe(goOn) != 0) {
            ADD_FAILURE() << "pipe failed";
            return -1;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(goOn[1]);
            int code = 1;
            try {
                TPtr<AFile> file = AFile::Create();
                file->SetPath(path(target));
                file->SetBufferSize(c.bufferSize);
                file->Open(AStreamDevice::KOpenWrite);
                bool signalled = false;
                for (size_t at = 0; at < data.size(); at += static_cast<size_t>(c.piece)) {
                    const auto count = static_cast<int32_t>(
                        std::min<size_t>(static_cast<size_t>(c.piece), data.size() - at));
                    file->Write(data.data() + at, count);
                    if (!signalled && at + static_cast<size_t>(count) >= data.size() / 2) {
                        signalled = true;
                        if (::write(ready[1], "h", 1) != 1) {
                            ::_exit(2);
                        }
                        if (c.ending != Ending::killedWhileWriting) {
                            char byte;
                            while (::read(goOn[0], &byte, 1) < 0 && errno == EINTR) {
                            }
                        }
                    }
                }
                file->Close();
                code = 0;
            } catch (...) {
            }
            ::_exit(code);
        }
        ::close(ready[1]);
        ::close(goOn[0]);
        char byte = 0;
        ssize_t got;
        while ((got = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        EXPECT_EQ(got, 1) << "the child ended before half of the data was written";
        if (c.ending == Ending::closed) {
            EXPECT_EQ(::write(goOn[1], "g", 1), 1);
        } else {
            EXPECT_EQ(::kill(child, SIGKILL), 0);
        }
        ::close(ready[0]);
        ::close(goOn[1]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    stream_test::TempFolder mFolder;
};

TEST_P(SafeSaveKillTest, TheTargetIsEitherWhollyOldOrWhollyNew) {
    const KillCase& c = GetParam();
    const std::string target = mFolder / "target.bin";
    const std::string old = Content(3u << 20, 1);
    const std::string next = Content(KNewSize, 2);
    if (c.targetExists) {
        WriteFile(target, old);
    }

    const int status = RunChild(target, next);
    bool committed = false;
    if (c.ending == Ending::closed) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        committed = true;
    } else {
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // A child that writes on may, rarely, have committed before the kill reached it; its
        // last written byte then is on the disk too.
        committed = c.ending == Ending::killedWhileWriting && Exists(target) &&
                    ReadFile(target).size() == next.size();
    }

    std::vector<std::string> leftovers;
    for (const std::string& name : mFolder.Names()) {
        if (name != "target.bin") {
            leftovers.push_back(name);
        }
    }
    if (committed) {
        EXPECT_TRUE(ReadFile(target) == next);
        // Only the new contents: the temporary file became the target.
        EXPECT_TRUE(leftovers.empty()) << leftovers.front();
        return;
    }
    if (c.targetExists) {
        const std::string now = ReadFile(target);
        EXPECT_EQ(now.size(), old.size());
        EXPECT_TRUE(now == old);
    } else {
        EXPECT_FALSE(Exists(target));
    }
    // At most the temporary file, under its own name, holding a beginning of the new data (all
    // of it when the kill came between the last write and the rename).
    ASSERT_LE(leftovers.size(), 1u);
    if (!leftovers.empty()) {
        EXPECT_EQ(leftovers.front().rfind(KTemporaryPrefix, 0), 0u) << leftovers.front();
        const std::string partial = ReadFile(mFolder / leftovers.front());
        EXPECT_LE(partial.size(), next.size());
        EXPECT_TRUE(next.compare(0, partial.size(), partial) == 0);
    }

    // A later save in the same folder passes the leftover by and commits in full.
    const std::string later = Content(1u << 20, 3);
    TPtr<AFile> file = AFile::Create();
    file->SetPath(path(target));
    file->Open(AStreamDevice::KOpenWrite);
    file->Write(later.data(), static_cast<int32_t>(later.size()));
    file->Close();
    EXPECT_TRUE(ReadFile(target) == later);
    std::vector<std::string> expected = leftovers;
    expected.push_back("target.bin");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(mFolder.Names(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, SafeSaveKillTest,
    ::testing::Values(
        KillCase{"KilledWaitingBufferedPieces", 1000, 4096, true, Ending::killedWhileWaiting},
        KillCase{"KilledWaitingLargePieces", 65536, 4096, true, Ending::killedWhileWaiting},
        KillCase{"KilledWaitingUnbuffered", 4096, 0, true, Ending::killedWhileWaiting},
        KillCase{"KilledWaitingNoOldTarget", 65536, 4096, false, Ending::killedWhileWaiting},
        KillCase{"KilledWriting", 4096, 4096, true, Ending::killedWhileWriting},
        KillCase{"Closed", 1000, 4096, true, Ending::closed},
        KillCase{"ClosedNoOldTarget", 65536, 4096, false, Ending::closed}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return info.param.name; });

} // namespace

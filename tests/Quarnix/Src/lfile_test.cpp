/*
 * Tests the file device created by AFile::Create() against a fresh temporary folder, with reads,
 * writes, seeks and truncation checked under default, absent and tiny buffers. In KOpenWrite mode
 * the device writes into a KestrunTmp-NNNN file and replaces the target only when Close succeeds,
 * and the tests check that naming, mode copying and clean-up. FaultScope injects errors at write,
 * sync or rename, and LogCapture checks the lines logged when a commit fails. The later tests
 * cover path normalisation, file types, modification times and byte locks shared across devices
 * and processes.
 */
#include "stream_test_support.h"

#include <quarnix/AFile.h>
#include <quarnix/FileTypes.h>
#include <quarnix/FourCC.h>
#include <quarnix/LFile.h>

#include <kestrun_test/SmallTmpfs.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using kestrun::filesystem::path;
using platform::FileFaultPoint;
using stream_test::Exists;
using stream_test::ReadFile;
using stream_test::ThrownKey;
using stream_test::WriteFile;

namespace {

// Masks with 07777 to keep permission and special bits and drop the file-type bits, so results
// compare directly with chmod modes such as 0640.
uint32_t ModeOf(const std::string& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

class LFileTest : public ::testing::Test {
protected:
    // Each call makes a new, unopened device for a name inside the fixture folder, so two devices
    // on one file are independent (the lock tests rely on this).
    TPtr<AFile> FileAt(const std::string& name, int32_t bufferSize = 4096) {
        TPtr<AFile> file = AFile::Create();
        file->SetPath(path(mFolder / name));
        file->SetBufferSize(bufferSize);
        return file;
    }

    void WriteText(AFile& file, const std::string& text) {
        file.Write(text.data(), static_cast<int32_t>(text.size()));
    }

    // Read may return fewer bytes than asked, so the string shrinks to the reported count; reading
    // 100 from a 12-byte file at offset 1 yields 11 characters.
    std::string ReadText(AFile& file, int32_t count) {
        std::string text(static_cast<size_t>(count), '\0');
        int32_t read = 0;
        EXPECT_TRUE(file.Read(text.data(), count, &read));
        text.resize(static_cast<size_t>(read));
        return text;
    }

    // Names() lists the folder's entries, which lets tests prove that no temporary file was left
    // behind.
    stream_test::TempFolder mFolder;
};

// ---- Transfers with each kind of buffering -----------------------------------------------------

class LFileBufferingTest : public LFileTest, public ::testing::WithParamInterface<int32_t> {};

// Runs once per buffer size from the instantiation below, so the same positions and contents must
// hold buffered and unbuffered.
TEST_P(LFileBufferingTest, ReadWriteSeekAndSizeOnARealFile) {
    TPtr<AFile> file = FileAt("data.bin", GetParam());
    file->Open(AStreamDevice::KOpenReadWrite); // creates the missing file
    EXPECT_TRUE(file->IsReadable());
    EXPECT_TRUE(file->IsWritable());
    EXPECT_EQ(file->Size(), 0);

    WriteText(*file, "hello, ");
    WriteText(*file, "world");
    // 7 bytes of "hello, " plus 5 of "world" put the position at 12.
    EXPECT_EQ(file->Tell(), 12);
    EXPECT_EQ(file->Size(), 12); // pending bytes are flushed first

    file->Seek(7);
    EXPECT_EQ(ReadText(*file, 3), "wor");
    EXPECT_EQ(file->Tell(), 10);
    // A write right after a read at the same position.
    WriteText(*file, "LD");
    // "LD" overwrites bytes 10 and 11, giving "hello, worLD" with the size still 12.
    EXPECT_EQ(file->Tell(), 12);
    // A read right after a write.
    file->Seek(0);
    WriteText(*file, "J");
    // After "J" replaces byte 0 the position is 1, so reading up to 100 returns the remaining 11
    // bytes.
    EXPECT_EQ(ReadText(*file, 100), "ello, worLD");
    EXPECT_EQ(file->Tell(), 12);

    // Past the end: a later write leaves a hole of zero bytes.
    file->Seek(20);
    WriteText(*file, "!");
    // Writing one byte at offset 20 makes the size 21; bytes 12 to 19 read back as zero.
    EXPECT_EQ(file->Size(), 21);
    file->Seek(5);
    file->Truncate();
    // Truncate cuts at the current position, 5, leaving "Jello".
    EXPECT_EQ(file->Size(), 5);
    file->Close();
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(ReadFile(mFolder / "data.bin"), "Jello");
    // FileSize works from the path, so it answers on a closed device.
    EXPECT_EQ(file->FileSize(), 5);

    // Opened again: path and buffer size persist.
    file->Open(AStreamDevice::KOpenRead);
    EXPECT_EQ(ReadText(*file, 2), "Je");
    EXPECT_EQ(file->Size(), 5);
    file->Close();
}

// 100000 bytes in 777-byte writes and 1000-byte reads cross every buffer boundary at different
// offsets.
TEST_P(LFileBufferingTest, LargeTransfersCrossTheBuffer) {
    std::string data(100000, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        // A position-dependent pattern, so a block written or read at the wrong offset changes the
        // contents.
        data[i] = static_cast<char>((i * 131) ^ (i >> 8));
    }
    TPtr<AFile> writer = FileAt("large.bin", GetParam());
    writer->Open(AStreamDevice::KOpenWrite);
    for (size_t at = 0; at < data.size(); at += 777) {
        // The final part is short: 128 full parts cover 99456 bytes, leaving 544.
        const size_t part = std::min<size_t>(777, data.size() - at);
        writer->Write(data.data() + at, static_cast<int32_t>(part));
    }
    writer->Close();
    EXPECT_EQ(ReadFile(mFolder / "large.bin"), data);

    TPtr<AFile> reader = FileAt("large.bin", GetParam());
    reader->Open(AStreamDevice::KOpenRead);
    std::string back;
    for (;;) {
        char block[1000];
        int32_t read = 0;
        // A successful read of 0 bytes marks the end of the file.
        ASSERT_TRUE(reader->Read(block, 1000, &read));
        if (read == 0) {
            break;
        }
        back.append(block, static_cast<size_t>(read));
    }
    EXPECT_EQ(back, data);
    // Seeking back near the end after reading to EOF must give the last 10 bytes.
    reader->Seek(99990);
    EXPECT_EQ(ReadText(*reader, 10), data.substr(99990));
}

// 4096 the default, 0 unbuffered (SetBufferSize(-5)), 3 a buffer smaller than most transfers.
// A negative size means no buffer.
INSTANTIATE_TEST_SUITE_P(Buffering, LFileBufferingTest, ::testing::Values(4096, -5, 3),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             // Yields the test suffixes Buffer4096, Unbuffered and Buffer3.
                             return info.param < 0 ? std::string("Unbuffered")
                                                   : "Buffer" + std::to_string(info.param);
                         });

TEST_F(LFileTest, BufferedWritesReachTheFileAtFlushUnbufferedAtOnce) {
    for (const int32_t bufferSize : {4096, -5}) {
        TPtr<AFile> file = FileAt("seen.txt", bufferSize);
        file->Open(AStreamDevice::KOpenReadWrite);
        WriteText(*file, "abc");
        // With a buffer the file stays empty until Flush; without one the bytes are on disk at
        // once.
        EXPECT_EQ(ReadFile(mFolder / "seen.txt"), bufferSize > 0 ? "" : "abc") << bufferSize;
        file->Flush();
        EXPECT_EQ(ReadFile(mFolder / "seen.txt"), "abc");
        file->Close();
        // Removes the file so the second buffer size starts again from a missing file.
        std::remove((mFolder / "seen.txt").c_str());
    }
}

TEST_F(LFileTest, ShortReads) {
    WriteFile(mFolder / "ten.txt", "0123456789");
    TPtr<AFile> file = FileAt("ten.txt");
    file->Open(AStreamDevice::KOpenRead);
    char buffer[100];
    int32_t read = -1;
    // With a count pointer, a short read succeeds and reports the 10 bytes it got.
    EXPECT_TRUE(file->ReadRaw(buffer, 100, &read));
    EXPECT_EQ(read, 10);
    file->Seek(0);
    // Without a count pointer, any short read is an error rather than a partial result.
    EXPECT_EQ(ThrownKey([&] { file->ReadRaw(buffer, 100, nullptr); }), "sErrorEOF");
    file->Seek(0);
    EXPECT_TRUE(file->ReadRaw(buffer, 10, nullptr));
    EXPECT_EQ(ThrownKey([&] { file->Write("x", 1); }), "sErrorWrite"); // opened for reading
    file->Close();
}

TEST_F(LFileTest, FailedOpensLeaveTheDeviceClosed) {
    ::mkdir((mFolder / "folder").c_str(), 0755);
    struct Case {
        std::string name;
        int32_t mode;
        std::string key;
    };
    // Every case fails at open: a missing file, a folder, a missing parent folder, and mode 7.
    const std::vector<Case> cases = {
        {"missing.txt", AStreamDevice::KOpenRead, "sErrorCantOpen"},
        {"folder", AStreamDevice::KOpenRead, "sErrorCantOpen"},
        {"folder", AStreamDevice::KOpenReadWrite, "sErrorCantOpen"},
        {"no/such/folder/a.txt", AStreamDevice::KOpenReadWrite, "sErrorCantOpen"},
        {"no/such/folder/a.txt", AStreamDevice::KOpenWrite, "sErrorCantOpen"},
        {"x.txt", 7, "sErrorCantOpen"},
    };
    for (const Case& c : cases) {
        TPtr<AFile> file = FileAt(c.name);
        EXPECT_EQ(ThrownKey([&] { file->Open(c.mode); }), c.key) << c.name << " " << c.mode;
        EXPECT_FALSE(file->IsOpen());
        EXPECT_EQ(file->FileDescriptor(), -1);
        // After a failed open the device is fully closed: no descriptor and no temporary name
        // kept.
        EXPECT_TRUE(static_cast<LFile*>(file.Get())->TemporaryName().empty());
    }
    // Only the folder made above remains, so no failed open left a file or a temporary file.
    EXPECT_EQ(mFolder.Names(), (std::vector<std::string>{"folder"}));
}

TEST_F(LFileTest, ReadWriteModeCreatesAnEmptyFileAndKeepsAnExistingOne) {
    TPtr<AFile> file = FileAt("new.txt");
    file->Open(AStreamDevice::KOpenReadWrite);
    EXPECT_EQ(file->Tell(), 0);
    file->Close();
    EXPECT_TRUE(Exists(mFolder / "new.txt"));
    EXPECT_EQ(ReadFile(mFolder / "new.txt"), "");

    WriteFile(mFolder / "old.txt", "keep me");
    file = FileAt("old.txt");
    file->Open(AStreamDevice::KOpenReadWrite);
    // Read-write mode neither truncates nor appends, so the single write replaces only the first
    // byte.
    EXPECT_EQ(file->Tell(), 0);
    WriteText(*file, "K");
    file->Close();
    EXPECT_EQ(ReadFile(mFolder / "old.txt"), "Keep me");
}

// ---- Safe save ---------------------------------------------------------------------------------

TEST_F(LFileTest, SafeWriteSkipsTakenTemporaryNamesAndReplacesTheTarget) {
    // A stranger's file holds the first temporary name, so the device must move to the next one
    // and leave that file alone.
    WriteFile(mFolder / "a.txt", "old");
    WriteFile(mFolder / "KestrunTmp-0000", "someone else's");
    TPtr<AFile> file = FileAt("a.txt");
    file->Open(AStreamDevice::KOpenWrite);
    EXPECT_TRUE(file->IsWritable());
    EXPECT_FALSE(file->IsReadable());
    // KestrunTmp-0000 exists, so the temporary name becomes KestrunTmp-0001.
    EXPECT_EQ(static_cast<LFile*>(file.Get())->TemporaryName(), u"KestrunTmp-0001");
    WriteText(*file, "new contents");
    file->Flush();
    // Opening and writing never touch the target.
    EXPECT_EQ(ReadFile(mFolder / "a.txt"), "old");
    EXPECT_EQ(ReadFile(mFolder / "KestrunTmp-0001"), "new contents");
    file->Close();
    EXPECT_EQ(ReadFile(mFolder / "a.txt"), "new contents");
    EXPECT_EQ(ReadFile(mFolder / "KestrunTmp-0000"), "someone else's");
    // Close renamed KestrunTmp-0001 over a.txt, so it no longer appears.
    EXPECT_EQ(mFolder.Names(), (std::vector<std::string>{"KestrunTmp-0000", "a.txt"}));
}

TEST_F(LFileTest, SafeWriteOfAFileNamedLikeTheFirstTemporaryName) {
    // The target holds the first temporary name itself, so the temporary file must use the next
    // one and then be renamed onto the target.
    TPtr<AFile> file = FileAt("KestrunTmp-0000");
    file->Open(AStreamDevice::KOpenWrite);
    EXPECT_EQ(static_cast<LFile*>(file.Get())->TemporaryName(), u"KestrunTmp-0001");
    WriteText(*file, "x");
    file->Close();
    // After the rename only the target remains.
    EXPECT_EQ(mFolder.Names(), (std::vector<std::string>{"KestrunTmp-0000"}));
    EXPECT_EQ(ReadFile(mFolder / "KestrunTmp-0000"), "x");
}

TEST_F(LFileTest, TemporaryNameIsNeverADanglingLinksTarget) {
    // A link under the first name must not be followed into a file elsewhere.
    ASSERT_EQ(::symlink((mFolder / "elsewhere").c_str(), (mFolder / "KestrunTmp-0000").c_str()), 0);
    // A dangling link counts as a taken name: the device skips it and never creates the file it
    // points to.
    TPtr<AFile> file = FileAt("a.txt");
    file->Open(AStreamDevice::KOpenWrite);
    EXPECT_EQ(static_cast<LFile*>(file.Get())->TemporaryName(), u"KestrunTmp-0001");
    file->Close();
    EXPECT_FALSE(Exists(mFolder / "elsewhere"));
}

TEST_F(LFileTest, SafeWriteGivesUpWhenEveryTemporaryNameIsTaken) {
    // Creates all KTemporaryNameAttempts names, KestrunTmp-0000 upward, so no attempt can succeed.
    for (int n = 0; n < LFile::KTemporaryNameAttempts; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "KestrunTmp-%04d", n);
        const int fd = ::open((mFolder / name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    WriteFile(mFolder / "a.txt", "old");
    TPtr<AFile> file = FileAt("a.txt");
    EXPECT_EQ(ThrownKey([&] { file->Open(AStreamDevice::KOpenWrite); }), "sErrorCantOpen");
    EXPECT_FALSE(file->IsOpen());
    // The open gave up before touching the target.
    EXPECT_EQ(ReadFile(mFolder / "a.txt"), "old");
}

TEST_F(LFileTest, SafeWriteOfAReadOnlyFileFailsAtOpenWithoutATemporaryFile) {
    WriteFile(mFolder / "ro.txt", "locked");
    ::chmod((mFolder / "ro.txt").c_str(), 0444);
    TPtr<AFile> file = FileAt("ro.txt");
    // The permission check on the target happens at open, before any temporary file is made.
    EXPECT_EQ(ThrownKey([&] { file->Open(AStreamDevice::KOpenWrite); }), "sErrorFileIsReadOnly");
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(mFolder.Names(), (std::vector<std::string>{"ro.txt"}));

    // A target whose status cannot be read (other than missing) counts as read-only too.
    ASSERT_EQ(::symlink("loop", (mFolder / "loop").c_str()), 0);
    // A link to itself makes stat fail with a loop error rather than "not found".
    file = FileAt("loop");
    EXPECT_EQ(ThrownKey([&] { file->Open(AStreamDevice::KOpenWrite); }), "sErrorFileIsReadOnly");
    EXPECT_EQ(mFolder.Names(), (std::vector<std::string>{"loop", "ro.txt"}));
}

TEST_F(LFileTest, SafeWriteOfAMissingFileCreatesItAtClose) {
    TPtr<AFile> file = FileAt("fresh.txt");
    file->Open(AStreamDevice::KOpenWrite);
    WriteText(*file, "made");
    // While open, only the temporary file exists; the target appears at Close.
    EXPECT_FALSE(Exists(mFolder / "fresh.txt"));
    file->Close();
    EXPECT_EQ(ReadFile(mFolder / "fresh.txt"), "made");
    EXPECT_EQ(mFolder.Names(), (std::vector<std::string>{"fresh.txt"}));
    // umask has no read-only form, so it is set and restored to learn the current mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A new target gets 0666 less the mask, for example 0644 under a 022 mask.
    EXPECT_EQ(ModeOf(mFolder / "fresh.txt"), 0666u & ~mask);
}

TEST_F(LFileTest, SafeWriteKeepsTheTargetsMode) {
    // 0604 checks that group and other bits are copied independently.
    for (const uint32_t mode : {0600u, 0640u, 0755u, 0604u}) {
        WriteFile(mFolder / "m.txt", "old");
        ASSERT_EQ(::chmod((mFolder / "m.txt").c_str(), mode), 0);
        TPtr<AFile> file = FileAt("m.txt");
        file->Open(AStreamDevice::KOpenWrite);
        // The temporary file is never more open to others than the target.
        EXPECT_EQ(ModeOf(mFolder / "KestrunTmp-0000"), mode);
        WriteText(*file, "new");
        file->Close();
        EXPECT_EQ(ReadFile(mFolder / "m.txt"), "new");
        // The rename keeps the mode because the temporary file already carried it.
        EXPECT_EQ(ModeOf(mFolder / "m.txt"), mode) << std::oct << mode;
    }
}

// Releasing the device without Close commits nothing: the target stays old and the temporary file
// stays.
TEST_F(LFileTest, ReleasingASafeWriteWithoutCloseLeavesTheTargetAndTheTemporaryFile) {
    WriteFile(mFolder / "a.txt", "old");
    {
        TPtr<AFile> file = FileAt("a.txt");
        file->Open(AStreamDevice::KOpenWrite);
        WriteText(*file, "never committed");
    }
    EXPECT_EQ(ReadFile(mFolder / "a.txt"), "old");
    EXPECT_EQ(ReadFile(mFolder / "KestrunTmp-0000"), "never committed");
}

// Every failure before the rename leaves the old target exactly as it was, and takes the
// incomplete temporary file away.
struct FaultCase {
    // Names the generated test.
    const char* name;
    // Where FaultScope injects the error.
    FileFaultPoint point;
    // Buffer size given to the device; -5 means no buffer.
    int32_t bufferSize;
    const char* writeKey; // thrown by the write itself
    // Whether the failed sync is logged by the commit.
    bool logsFlushFailure;
};

class LFileSafeSaveFaultTest : public LFileTest, public ::testing::WithParamInterface<FaultCase> {};

// For each fault, the write and Close must fail, the target keeps its contents and 0640 mode, and
// the temporary file is removed.
TEST_P(LFileSafeSaveFaultTest, TheOldTargetSurvives) {
    const FaultCase& c = GetParam();
    WriteFile(mFolder / "a.txt", "precious old contents");
    ::chmod((mFolder / "a.txt").c_str(), 0640);
    stream_test::LogCapture log;
    TPtr<AFile> file = FileAt("a.txt", c.bufferSize);
    file->Open(AStreamDevice::KOpenWrite);
    {
        // The fault lasts only through the write and Close; it ends before the reopen below.
        stream_test::FaultScope fault(c.point, ENOSPC);
        EXPECT_EQ(ThrownKey([&] { WriteText(*file, "new contents that do not fit"); }), c.writeKey);
        // Close must report the failure even when the write itself threw.
        EXPECT_EQ(ThrownKey([&] { file->Close(); }), "sErrorClose");
    }
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(ReadFile(mFolder / "a.txt"), "precious old contents");
    EXPECT_EQ(ModeOf(mFolder / "a.txt"), 0640u);
    EXPECT_EQ(mFolder.Names(), (std::vector<std::string>{"a.txt"}));
    // The exact line logged when the sync in the commit fails with ENOSPC.
    const std::string expectedLine = "Commit: FlushFileBuffers of \"" + (mFolder / "a.txt") +
                                     "\" failed with error code " + std::to_string(ENOSPC);
    EXPECT_EQ(log.Text().find(expectedLine) != std::string::npos, c.logsFlushFailure) << log.Text();

    // The device works again afterwards.
    file->Open(AStreamDevice::KOpenWrite);
    WriteText(*file, "later");
    file->Close();
    EXPECT_EQ(ReadFile(mFolder / "a.txt"), "later");
}

// Unbuffered writes fail at once; with a 4096 buffer the short text sits in the buffer and the
// write fault or the sync fault shows up only at Close.
INSTANTIATE_TEST_SUITE_P(
    Faults, LFileSafeSaveFaultTest,
    ::testing::Values(FaultCase{"UnbufferedWrite", FileFaultPoint::write, -5, "sErrorWrite", false},
                      FaultCase{"BufferedWriteAtClose", FileFaultPoint::write, 4096, "(none)",
                                false},
                      FaultCase{"Sync", FileFaultPoint::sync, 4096, "(none)", true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// An error from an explicit Flush is not thrown, yet it is remembered, and Close refuses to commit
// even after later writes.
TEST_F(LFileTest, AFailedFlushBeforeCloseStillStopsTheCommit) {
    WriteFile(mFolder / "a.txt", "old");
    TPtr<AFile> file = FileAt("a.txt");
    file->Open(AStreamDevice::KOpenWrite);
    WriteText(*file, "lost");
    {
        stream_test::FaultScope fault(FileFaultPoint::write, EIO);
        file->Flush(); // reports nothing
    }
    WriteText(*file, "more");
    EXPECT_EQ(ThrownKey([&] { file->Close(); }), "sErrorClose");
    EXPECT_EQ(ReadFile(mFolder / "a.txt"), "old");
}

TEST_F(LFileTest, AFailedRenameKeepsTheTargetAndTheNewContentsInTheTemporaryFile) {
    WriteFile(mFolder / "a.txt", "old");
    stream_test::LogCapture log;
    TPtr<AFile> file = FileAt("a.txt");
    file->Open(AStreamDevice::KOpenWrite);
    WriteText(*file, "new");
    {
        // The rename fault hits the final replace, after the temporary file was written and
        // synced.
        stream_test::FaultScope fault(FileFaultPoint::rename, EBUSY);
        EXPECT_EQ(ThrownKey([&] { file->Close(); }), "sErrorClose");
    }
    EXPECT_EQ(ReadFile(mFolder / "a.txt"), "old");
    // The new contents are kept in the temporary file instead of being deleted.
    EXPECT_EQ(ReadFile(mFolder / "KestrunTmp-0000"), "new");
    // Two log lines are expected: the failing call with its error code and the pair of paths
    // involved.
    const std::string text = log.Text();
    EXPECT_NE(
        text.find("SReplaceFile: SReplaceFile failed with error code " + std::to_string(EBUSY)),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("ReplaceFile: Failed to replace \n  \"" + (mFolder / "a.txt") +
                        "\" with \n  \"" + (mFolder / "KestrunTmp-0000") + "\"."),
              std::string::npos)
        << text;
}

// A real full disk: a small memory filesystem of our own.
TEST_F(LFileTest, SafeWriteOnAFullFilesystemKeepsTheTarget) {
    const std::string mountPoint = mFolder / "small";
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
    // Mounts a small tmpfs over the folder; the test is skipped where mounting is not permitted.
    kestrun_test::SmallTmpfs small(mountPoint);
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.error();
    }

    // 40000 old bytes plus 40000 new ones do not fit, so the temporary file runs out of space.
    const std::string old(40000, 'o');
    WriteFile(mountPoint + "/a.bin", old);
    ASSERT_EQ(ReadFile(mountPoint + "/a.bin"), old);
    for (const int32_t bufferSize : {4096, -5}) {
        TPtr<AFile> file = AFile::Create();
        file->SetPath(path(mountPoint + "/a.bin"));
        file->SetBufferSize(bufferSize);
        file->Open(AStreamDevice::KOpenWrite);
        const std::string next(40000, 'n'); // old and new together do not fit
        // The write's result is not checked, because whether the error shows at the write or later
        // depends on buffering; Close must fail either way.
        ThrownKey([&] { file->Write(next.data(), static_cast<int32_t>(next.size())); });
        EXPECT_EQ(ThrownKey([&] { file->Close(); }), "sErrorClose");
        EXPECT_EQ(ReadFile(mountPoint + "/a.bin"), old);
        // The partial temporary file is removed, so the old target remains the only copy.
        EXPECT_FALSE(Exists(mountPoint + "/KestrunTmp-0000"));
    }
}

TEST_F(LFileTest, WritesToAFullDeviceFail) {
    if (!Exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // Writes to /dev/full fail with ENOSPC; with the default buffer the 3 bytes are held until
    // Close.
    TPtr<AFile> buffered = AFile::Create();
    buffered->SetPath(path("/dev/full"));
    buffered->Open(AStreamDevice::KOpenReadWrite);
    buffered->Write("abc", 3);
    EXPECT_EQ(ThrownKey([&] { buffered->Close(); }), "sErrorClose");
    EXPECT_FALSE(buffered->IsOpen());

    TPtr<AFile> unbuffered = AFile::Create();
    unbuffered->SetPath(path("/dev/full"));
    // A buffer size of 0 also disables buffering, so the write itself fails.
    unbuffered->SetBufferSize(0);
    unbuffered->Open(AStreamDevice::KOpenReadWrite);
    EXPECT_EQ(ThrownKey([&] { unbuffered->Write("abc", 3); }), "sErrorWrite");
    unbuffered->Close();
}

// ---- The named file ----------------------------------------------------------------------------

TEST_F(LFileTest, PathFileTypeAndExistence) {
    TPtr<AFile> file = AFile::Create();
    // The path is normalised when set: "." and "y/.." are removed, leaving x/a.txt.
    file->SetPath(path(mFolder / "x/./y/../a.txt"));
    EXPECT_EQ(file->GetPath().native(), mFolder / "x/a.txt");
    EXPECT_EQ(file->PathText().ToStdString(), mFolder / "x/a.txt");

    // AIFF type, whose extensions are .aif and .aiff.
    const int32_t aiff = AFileTypes::FileTypeFromFourCC(SFourCC("aiff")); // .aif, .aiff
    struct Case {
        const char* name;
        int32_t type;
        const char* expected;
    };
    // A name already ending in a matching extension, in any case, is kept; otherwise ".aif" is
    // appended; type 0 leaves the name alone.
    const std::vector<Case> cases = {
        {"song.AIFF", aiff, "song.AIFF"},     {"song.aif", aiff, "song.aif"},
        {"notes.txt", aiff, "notes.txt.aif"}, {"plain", aiff, "plain.aif"},
        {"notes.txt", 0, "notes.txt"},
    };
    for (const Case& c : cases) {
        file->SetPath(path(mFolder / c.name));
        file->SetFileType(c.type, true);
        EXPECT_EQ(file->GetFileType(), c.type);
        EXPECT_EQ(file->GetPath().native(), mFolder / c.expected) << c.name;
    }

    ::mkdir((mFolder / "dir").c_str(), 0755);
    WriteFile(mFolder / "file", "12345");
    // A directory does not count as an existing file.
    file->SetPath(path(mFolder / "dir"));
    EXPECT_FALSE(file->Exists());
    file->SetPath(path(mFolder / "missing"));
    EXPECT_FALSE(file->Exists());
    // A missing file has no size, so FileSize throws.
    EXPECT_EQ(ThrownKey([&] { file->FileSize(); }), "sErrorCantOpen");
    file->SetPath(path(mFolder / "file"));
    EXPECT_TRUE(file->Exists());
    EXPECT_EQ(file->FileSize(), 5);
}

TEST_F(LFileTest, ModificationTimes) {
    WriteFile(mFolder / "t.txt", "t");
    TPtr<AFile> file = FileAt("t.txt");
    // The epoch, an ordinary date, and one past 2038 that needs 64 bits.
    for (const int64_t seconds : {int64_t{0}, int64_t{1700000000}, int64_t{4102444800}}) {
        // Each time is set and read back, including one that needs 64 bits.
        file->SetModificationTime(seconds);
        EXPECT_EQ(file->GetModificationTime(false, false), seconds);
        // Both argument combinations return the stored time when nothing fails.
        EXPECT_EQ(file->GetModificationTime(true, true), seconds);
        struct stat info {};
        ::stat((mFolder / "t.txt").c_str(), &info);
        EXPECT_EQ(static_cast<int64_t>(info.st_mtim.tv_sec), seconds);
    }

    TPtr<AFile> missing = FileAt("missing.txt");
    // With the first argument true a missing file yields 0; with it false the call throws.
    EXPECT_EQ(missing->GetModificationTime(true, false), 0);
    EXPECT_EQ(ThrownKey([&] { missing->GetModificationTime(false, false); }), "sErrorCantOpen");
    missing->SetModificationTime(5); // not reported, creates nothing
    EXPECT_FALSE(Exists(mFolder / "missing.txt"));

    // Under a sync fault, calls with the second argument true fail: quietly with 0 when the first
    // is true, else by throwing.
    stream_test::FaultScope fault(FileFaultPoint::sync, EIO);
    EXPECT_EQ(file->GetModificationTime(true, true), 0);
    EXPECT_EQ(ThrownKey([&] { file->GetModificationTime(false, true); }), "sErrorCantOpen");
}

TEST_F(LFileTest, CanAppendCreatesAMissingFile) {
    TPtr<AFile> file = FileAt("log.txt");
    // CanAppend creates a missing file and reports true.
    EXPECT_TRUE(file->CanAppend());
    EXPECT_TRUE(Exists(mFolder / "log.txt"));
    WriteFile(mFolder / "log.txt", "kept");
    EXPECT_TRUE(file->CanAppend());
    EXPECT_EQ(ReadFile(mFolder / "log.txt"), "kept");
    file->SetPath(path(mFolder / "no/such/log.txt"));
    // It reports false when the parent folder does not exist.
    EXPECT_FALSE(file->CanAppend());
}

// ---- Locks -------------------------------------------------------------------------------------

TEST_F(LFileTest, LocksExcludeOtherDevicesOfTheSameProcess) {
    // Two devices on the same file in one process must still exclude each other.
    WriteFile(mFolder / "lock.txt", "0123456789");
    TPtr<AFile> first = FileAt("lock.txt");
    TPtr<AFile> second = FileAt("lock.txt");
    // Locking a closed device fails.
    EXPECT_FALSE(first->TryLock()); // closed
    first->Open(AStreamDevice::KOpenReadWrite);
    second->Open(AStreamDevice::KOpenReadWrite);
    EXPECT_TRUE(first->TryLock());
    EXPECT_TRUE(first->TryLock()); // the holder may lock again
    EXPECT_FALSE(second->TryLock());
    // The lock is taken at the current position, so moving to offset 1 reaches a byte the first
    // device does not hold.
    second->Seek(1); // another byte is free
    EXPECT_TRUE(second->TryLock());
    second->ReleaseLock();
    second->Seek(0);
    EXPECT_FALSE(second->TryLock());
    first->ReleaseLock();
    // Once the first device releases offset 0 the second can take it, and the first is then
    // refused.
    EXPECT_TRUE(second->TryLock());
    EXPECT_FALSE(first->TryLock());
    second->Close(); // closing releases the lock
    EXPECT_TRUE(first->TryLock());
    first->ReleaseLock();
    first->ReleaseLock(); // releasing a lock not held is ignored
    first->Close();
    first->ReleaseLock(); // and so is releasing on a closed device
}

// Read-only devices take shared locks, so both readers hold offset 0 while the writer is refused.
TEST_F(LFileTest, ReadOnlyDevicesShareTheirLockButAreExcludedByAWriter) {
    WriteFile(mFolder / "lock.txt", "0123456789");
    TPtr<AFile> readerA = FileAt("lock.txt");
    TPtr<AFile> readerB = FileAt("lock.txt");
    TPtr<AFile> writer = FileAt("lock.txt");
    readerA->Open(AStreamDevice::KOpenRead);
    readerB->Open(AStreamDevice::KOpenRead);
    writer->Open(AStreamDevice::KOpenReadWrite);
    EXPECT_TRUE(readerA->TryLock());
    EXPECT_TRUE(readerB->TryLock());
    EXPECT_FALSE(writer->TryLock());
    readerA->ReleaseLock();
    readerB->ReleaseLock();
    EXPECT_TRUE(writer->TryLock());
    EXPECT_FALSE(readerA->TryLock());
}

// Another process is refused while the lock is held and succeeds once it is released.
TEST_F(LFileTest, LocksExcludeOtherProcesses) {
    WriteFile(mFolder / "lock.txt", "0123456789");
    TPtr<AFile> holder = FileAt("lock.txt");
    holder->Open(AStreamDevice::KOpenReadWrite);
    ASSERT_TRUE(holder->TryLock());

    // The child answers through its exit code: 0 locked, 1 refused, 2 failed to open.
    const std::string target = mFolder / "lock.txt";
    // Forks a child that opens its own device and reports the result of TryLock through its exit
    // code.
    auto childTries = [&target]() {
        const pid_t child = ::fork();
        // Any exception leaves the code at 2; _exit ends the child without running the parent's
        // test teardown or exit handlers.
        if (child == 0) {
            int code = 2;
            try {
                TPtr<AFile> file = AFile::Create();
                file->SetPath(path(target));
                file->Open(AStreamDevice::KOpenReadWrite);
                code = file->TryLock() ? 0 : 1;
            } catch (...) {
            }
            ::_exit(code);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child killed by a signal yields -1, which matches neither expected code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(childTries(), 1);
    holder->ReleaseLock();
    EXPECT_EQ(childTries(), 0);
    holder->Close();
}

} // namespace

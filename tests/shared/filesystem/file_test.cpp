/*
 * Tests kfs::File, a handle whose open and close go through an implementation object that copies
 * of the handle share, together with the create and read_file helpers built on it. Real files in a
 * temporary folder cover creation, truncation, binary reads, writing and closing, and the error
 * codes of close. /dev/full shows a failed flush surfacing at close. A RecordingFilesystem mounted
 * under a virtual root shows File routing to that filesystem and the order of its make_file_impl,
 * open and close calls. An unmounted root makes each operation tried on it fail with ENODEV.
 */
#include <kestrun/filesystem/File.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/FilesystemError.h>

#include "filesystem_test_support.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

namespace kfs = kestrun::filesystem;
using fs_test::Call;
using kfs::path;

class FileTest : public testing::Test {
protected:
    // Each test gets a fresh temporary folder from its own fixture.
    fs_test::TempDir dir;
};

TEST_F(FileTest, CreateMakesAnEmptyFileOrTruncatesAndLeavesItClosed) {
    const path fresh = dir.path("fresh");
    // Seeded so that a successful create is seen to clear the code.
    std::error_code code = std::make_error_code(std::errc::io_error);
    kfs::File file(fresh);
    // create opens and closes the file, so the handle is closed again afterwards.
    kfs::create(file, code);
    EXPECT_FALSE(code);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(kfs::is_regular_file(fresh));
    EXPECT_EQ(kfs::file_size(fresh), 0u);

    const path existing = dir.write("existing", "old contents");
    // An existing file is truncated to zero bytes, not appended to.
    kfs::create(kfs::File(existing), code);
    EXPECT_FALSE(code);
    EXPECT_EQ(kfs::file_size(existing), 0u);

    // Creating inside a missing folder fails with the generic io_error rather than the system's
    // ENOENT, and the folder is not created.
    kfs::create(kfs::File(dir.path("missing-folder/x")), code);
    EXPECT_EQ(code, std::errc::io_error);
    EXPECT_EQ(code.category(), std::generic_category());
    EXPECT_FALSE(kfs::exists(dir.path("missing-folder")));
}

TEST_F(FileTest, ReadsWholeFiles) {
    // The explicit length keeps the embedded NUL and the bytes after it, which the const char*
    // constructor alone would stop at.
    const std::string binary("line 1\r\nline 2\0\xFF tail", 20);
    const path p = dir.write("data", binary);
    EXPECT_EQ(kfs::read_file(p), binary) << "no translation on this host";

    std::error_code code = std::make_error_code(std::errc::io_error);
    // Pre-filled so that a read which appended instead of replacing would show.
    std::string out = "stale";
    kfs::read_file(kfs::File(p), code, out);
    EXPECT_FALSE(code);
    EXPECT_EQ(out, binary);

    EXPECT_EQ(kfs::read_file(dir.write("empty", "")), "");
}

TEST_F(FileTest, ReadingAMissingFileFails) {
    const path missing = dir.path("missing.txt");
    std::error_code code;
    std::string out;
    // On failure the output string is left empty.
    kfs::read_file(kfs::File(missing), code, out);
    EXPECT_EQ(code, std::errc::io_error);
    EXPECT_TRUE(out.empty());
    try {
        kfs::read_file(missing);
        FAIL() << "no exception";
    } catch (const kfs::filesystem_error& error) {
        // read_file's message uses this fixed text instead of an operation name, followed by the
        // path and the same io_error message.
        EXPECT_EQ(std::string(error.what()),
                  "Failed opening/closing file: " + missing.string() + ": " + code.message());
        EXPECT_EQ(error.code(), std::errc::io_error);
    }
    // This host lets a folder be opened for reading and then fails every read; it must not
    // read as an empty file.
    kfs::read_file(kfs::File(dir.folder("folder")), code, out);
    EXPECT_EQ(code, std::errc::io_error);
    EXPECT_THROW(kfs::read_file(dir.path("folder")), kfs::filesystem_error);
}

TEST_F(FileTest, OpenWriteCloseAndTheCloseErrors) {
    const path p = dir.path("written");
    kfs::File file(p);
    std::error_code code;
    // Closing a file that was never opened reports EBADF.
    file.close(code);
    EXPECT_EQ(code, std::errc::bad_file_descriptor) << "not open";

    // open returns the stream that the caller writes through while the file stays open.
    std::iostream& stream = file.open(std::ios_base::out, code);
    ASSERT_FALSE(code);
    EXPECT_TRUE(file.isOpen());
    stream << "payload";
    file.close(code);
    EXPECT_FALSE(code);
    EXPECT_FALSE(file.isOpen());
    // Closing flushed the data, so the whole payload is on disk.
    EXPECT_EQ(kfs::read_file(p), "payload");

    // A copy shares the implementation.
    kfs::File copy = file;
    copy.open(std::ios_base::in, code);
    // Opening through the copy shows up on the original, and closing the original closes the copy.
    EXPECT_TRUE(file.isOpen());
    file.close(code);
    EXPECT_FALSE(copy.isOpen());
}

TEST_F(FileTest, AFailingFlushIsReportedByClose) {
    // /dev/full accepts the open and refuses every write.
    kfs::File file(path("/dev/full"));
    std::error_code code;
    std::iostream& stream = file.open(std::ios_base::out, code);
    ASSERT_FALSE(code);
    stream << "x";
    // The buffered byte is written only at close, so the write failure of /dev/full is reported
    // here as io_error, and the file still ends up closed.
    file.close(code);
    EXPECT_EQ(code, std::errc::io_error);
    EXPECT_FALSE(file.isOpen());
}

TEST_F(FileTest, OpeningAnOpenRealFileIsAnAssertionFailure) {
    const path p = dir.write("f", "x");
    // RealFileImpl asserts against a second open without a close in between. The death test runs
    // the block in a child process and expects the abort from that assertion.
    EXPECT_EXIT(
        {
            kfs::RealFileImpl impl;
            std::error_code code;
            impl.open(p, std::ios_base::in, code);
            impl.open(p, std::ios_base::in, code);
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST_F(FileTest, MountedFilesystemFiles) {
    // Files on this mount are kept under the path with the root name removed, so
    // "//<test/dir/marker" is stored as "/dir/marker".
    fs_test::ScopedMount mount("//<test");
    const path p("//<test/dir/marker");
    std::error_code code;
    kfs::create(kfs::File(p), code);
    EXPECT_FALSE(code);
    ASSERT_EQ(mount.shared().files.count("/dir/marker"), 1u);
    EXPECT_EQ(mount.shared().files["/dir/marker"], "");

    mount.shared().files["/dir/marker"] = "virtual text";
    EXPECT_EQ(kfs::read_file(p), "virtual text");
    // create and read_file each make their own implementation, open it and close it. The open
    // entry records the path as passed, and the close entry records the reduced key.
    const std::vector<Call> expected = {
        {"make_file_impl", {}}, {"open", {"//<test/dir/marker"}}, {"close", {"/dir/marker"}},
        {"make_file_impl", {}}, {"open", {"//<test/dir/marker"}}, {"close", {"/dir/marker"}},
    };
    EXPECT_EQ(mount.shared().calls, expected);

    std::string out;
    // A missing file on the mount gives the recording filesystem's ENOENT, not the io_error that
    // real files gave.
    kfs::read_file(kfs::File(path("//<test/none")), code, out);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    EXPECT_THROW(kfs::read_file(path("//<test/none")), kfs::filesystem_error);
}

TEST_F(FileTest, UnmountedRootFailsEveryOperationWithNoSuchDevice) {
    fs_test::LogCapture capture;
    const path p("//<gone/marker");
    kfs::File file(p);
    // No filesystem is mounted under this root, so the handle has no implementation, and
    // constructing it logs one line naming the root.
    EXPECT_FALSE(file.hasImpl());
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"unhandled virtual filesystem: \"//<gone\""});

    std::error_code code;
    // open still returns a stream reference, but it is in a bad state, so the write is dropped.
    std::iostream& stream = file.open(std::ios_base::out, code);
    EXPECT_EQ(code, std::errc::no_such_device);
    stream << "dropped";
    EXPECT_TRUE(stream.bad());
    EXPECT_FALSE(file.isOpen());
    code.clear();
    file.close(code);
    // With no implementation, close also reports ENODEV rather than the EBADF of a closed real
    // file.
    EXPECT_EQ(code, std::errc::no_such_device);

    code.clear();
    kfs::create(file, code);
    EXPECT_EQ(code, std::errc::no_such_device);

    std::string out;
    code.clear();
    kfs::read_file(file, code, out);
    EXPECT_EQ(code, std::errc::no_such_device);
    try {
        kfs::read_file(p);
        FAIL() << "no exception";
    } catch (const kfs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_device);
        EXPECT_EQ(error.path1(), p);
    }
}

} // namespace

/*
 * TempDir turns names relative to the test folder into library paths and creates files and folders
 * on disk. RecordingFilesystem implements IFilesystem: it appends each call to a Shared record and
 * keeps the written file contents in a map, so that created files can be read back. ScopedMount
 * registers one RecordingFilesystem under a root name in the global VirtualFilesystemRegistry and
 * unregisters it when destroyed. The filesystem, every FileImpl it makes and the mount all hold
 * the same shared_ptr to the record. A test can therefore inspect or edit the record through the
 * mount while File objects use it.
 */
#pragma once
// Helpers of the filesystem tests: a temporary folder, a log capture and a filesystem that
// records what the dispatcher hands it.

#include <kestrun/filesystem/IFilesystem.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/filesystem/VirtualFilesystem.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace fs_test {

namespace kfs = kestrun::filesystem;

// The filesystem tests' temporary folder, which hands out library paths.
class TempDir : public kestrun_test::TempDir {
public:
    TempDir() : kestrun_test::TempDir("kestrun-fs") {}

    // With an empty name it returns the folder itself; otherwise it joins the folder and the name
    // with '/'.
    kfs::path path(const std::string& relative = std::string()) const {
        return relative.empty() ? kfs::path(str()) : kfs::path(str() + "/" + relative);
    }
    kfs::path write(const std::string& relative, const std::string& content) const {
        // The stream is a temporary written in binary mode, so the bytes go out unchanged and the
        // file is closed before the path is returned.
        std::ofstream(file(relative), std::ios::binary) << content;
        return path(relative);
    }
    kfs::path folder(const std::string& relative) const {
        // Creates any missing parents as well.
        std::filesystem::create_directories(file(relative));
        return path(relative);
    }
};

inline std::string slurp(const kfs::path& p) {
    // Reads the whole file byte for byte, with no newline translation.
    std::ifstream in(p.c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using kestrun_test::CapturedLines;
using kestrun_test::LogCapture;

// One call as the mounted filesystem saw it.
struct Call {
    std::string operation;
    // The paths are kept as strings, exactly as the filesystem received them.
    std::vector<std::string> paths;
    // The defaulted comparison matches both the operation and the paths, so tests can compare
    // whole vectors of calls.
    friend bool operator==(const Call&, const Call&) = default;
};

// Lets gtest print a call in failure messages, for example open( '//<test/dir/marker' ).
inline std::ostream& operator<<(std::ostream& out, const Call& call) {
    out << call.operation << "(";
    for (const auto& p : call.paths) {
        out << " '" << p << "'";
    }
    return out << " )";
}

// Keeps files as texts keyed by the reduced path; records every call and answers with markers
// that the tests recognise, each with the error `answerCode`.
class RecordingFilesystem : public kfs::IFilesystem {
public:
    struct Shared {
        std::vector<Call> calls;
        std::map<std::string, std::string> files;
        // Every recorded IFilesystem call copies this code into its caller's code; the FileImpl
        // methods set their own codes instead.
        std::error_code answerCode = std::make_error_code(std::errc::address_in_use);
    };

    explicit RecordingFilesystem(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    class FileImpl final : public kfs::detail::IFileImpl {
    public:
        explicit FileImpl(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        std::iostream& open(const kfs::path& p, std::ios_base::openmode mode,
                            std::error_code& code) override {
            // A second open without a close is reported as a test failure.
            EXPECT_FALSE(open_);
            // The key is computed before the lookup and is kept even if the open fails.
            key_ = kfs::reduce_virtual_path(p).string();
            shared_->calls.push_back({"open", {p.string()}});
            auto found = shared_->files.find(key_);
            // Only a read of a missing key fails, with ENOENT. An open for writing always succeeds
            // and starts from empty text.
            if ((mode & std::ios_base::out) == 0 && found == shared_->files.end()) {
                code = std::make_error_code(std::errc::no_such_file_or_directory);
                // On failure the previous stream is returned unchanged and the impl stays closed.
                return stream_;
            }
            // Assigning a new stringstream replaces both the buffer and any stream error state
            // left from before.
            stream_ =
                std::stringstream((mode & std::ios_base::out) ? std::string() : found->second);
            writing_ = (mode & std::ios_base::out) != 0;
            open_ = true;
            code.clear();
            return stream_;
        }
        bool isOpen() override { return open_; }
        void close(std::error_code& code) override {
            if (!open_) {
                // Closing when not open gives EBADF, matching what a real file gives.
                code = std::make_error_code(std::errc::bad_file_descriptor);
                return;
            }
            if (writing_) {
                // Written text reaches the map only at close, so a test sees new contents only
                // after the file is closed.
                shared_->files[key_] = stream_.str();
            }
            shared_->calls.push_back({"close", {key_}});
            open_ = false;
            code.clear();
        }

    private:
        std::shared_ptr<Shared> shared_;
        std::stringstream stream_;
        std::string key_;
        bool open_ = false;
        bool writing_ = false;
    };

    // Each call records an entry and returns a fresh impl that shares the same record.
    std::unique_ptr<kfs::detail::IFileImpl> make_file_impl() override {
        record("make_file_impl", {});
        return std::make_unique<FileImpl>(shared_);
    }
    // This and each remaining operation records its paths, sets the code to answerCode and returns
    // a fixed value such as "/current", 4242 or 7, which tests can recognise.
    void current_path(const kfs::path& p, std::error_code& code) override {
        record("current_path", {p}, code);
    }
    kfs::path current_path(std::error_code& code) override {
        record("current_path", {}, code);
        return "/current";
    }
    kfs::path absolute(const kfs::path& p, const kfs::path& base, std::error_code& code) override {
        record("absolute", {p, base}, code);
        return {};
    }
    kfs::path canonical(const kfs::path& p, std::error_code& code) override {
        record("canonical", {p}, code);
        return {};
    }
    bool copy_file(const kfs::path& from, const kfs::path& to, kfs::copy_options,
                   std::error_code& code) override {
        record("copy_file", {from, to}, code);
        return true;
    }
    void copy_symlink(const kfs::path& from, const kfs::path& to, std::error_code& code) override {
        record("copy_symlink", {from, to}, code);
    }
    bool create_directory(const kfs::path& p, const kfs::path& existing,
                          std::error_code& code) override {
        record("create_directory", {p, existing}, code);
        return true;
    }
    bool create_directory(const kfs::path& p, std::error_code& code) override {
        record("create_directory", {p}, code);
        return true;
    }
    bool create_directories(const kfs::path& p, std::error_code& code) override {
        record("create_directories", {p}, code);
        return true;
    }
    void create_directory_symlink(const kfs::path& to, const kfs::path& link,
                                  std::error_code& code) override {
        record("create_directory_symlink", {to, link}, code);
    }
    void create_hard_link(const kfs::path& to, const kfs::path& link,
                          std::error_code& code) override {
        record("create_hard_link", {to, link}, code);
    }
    void create_symlink(const kfs::path& to, const kfs::path& link,
                        std::error_code& code) override {
        record("create_symlink", {to, link}, code);
    }
    bool equivalent(const kfs::path& a, const kfs::path& b, std::error_code& code) override {
        record("equivalent", {a, b}, code);
        return true;
    }
    std::uint64_t file_size(const kfs::path& p, std::error_code& code) override {
        record("file_size", {p}, code);
        return 4242;
    }
    std::uint64_t hard_link_count(const kfs::path& p, std::error_code& code) override {
        record("hard_link_count", {p}, code);
        return 7;
    }
    void last_write_time(const kfs::path& p, kfs::file_time_type time,
                         std::error_code& code) override {
        // The new time is folded into the operation name, so the recorded call shows which value
        // was passed.
        record("last_write_time=" + std::to_string(time), {p}, code);
    }
    kfs::file_time_type last_write_time(const kfs::path& p, std::error_code& code) override {
        record("last_write_time", {p}, code);
        return 123456789;
    }
    void permissions(const kfs::path& p, std::uint32_t bits, std::error_code& code) override {
        // As for the time, the permission bits are folded into the operation name.
        record("permissions=" + std::to_string(bits), {p}, code);
    }
    kfs::path read_symlink(const kfs::path& p, std::error_code& code) override {
        record("read_symlink", {p}, code);
        return "/link-target";
    }
    bool remove(const kfs::path& p, std::error_code& code) override {
        record("remove", {p}, code);
        return true;
    }
    std::uint64_t remove_all(const kfs::path& p, std::error_code& code) override {
        record("remove_all", {p}, code);
        return 5;
    }
    bool move_to_trash(const kfs::path& p, std::error_code& code) override {
        record("move_to_trash", {p}, code);
        return true;
    }
    void rename(const kfs::path& from, const kfs::path& to, std::error_code& code) override {
        record("rename", {from, to}, code);
    }
    void resize_file(const kfs::path& p, std::uint64_t, std::error_code& code) override {
        record("resize_file", {p}, code);
    }
    kfs::space_info space(const kfs::path& p, std::error_code& code) override {
        record("space", {p}, code);
        return {};
    }
    kfs::file_status status(const kfs::path& p, std::error_code& code) override {
        record("status", {p}, code);
        // status answers fifo while symlink_status answers symlink, so a test can tell which of
        // the two was dispatched.
        return kfs::file_status(kfs::file_type::fifo, kfs::perms::owner_read);
    }
    kfs::file_status symlink_status(const kfs::path& p, std::error_code& code) override {
        record("symlink_status", {p}, code);
        return kfs::file_status(kfs::file_type::symlink, kfs::perms::owner_read);
    }
    bool is_hidden(const kfs::path& p, std::error_code& code) override {
        record("is_hidden", {p}, code);
        return false;
    }
    kfs::path trash_path(std::error_code& code) override {
        record("trash_path", {}, code);
        return {};
    }
    bool set_hidden(const kfs::path& p, bool, std::error_code& code) override {
        record("set_hidden", {p}, code);
        return false;
    }
    bool hidden_attribute(const kfs::path& p, std::error_code& code) override {
        record("hidden_attribute", {p}, code);
        return false;
    }

private:
    // This form is used for make_file_impl, which has no error code to set.
    void record(const std::string& operation, const std::vector<kfs::path>& paths) {
        Call call{operation, {}};
        for (const auto& p : paths) {
            call.paths.push_back(p.string());
        }
        shared_->calls.push_back(std::move(call));
    }
    void record(const std::string& operation, const std::vector<kfs::path>& paths,
                std::error_code& code) {
        record(operation, paths);
        // Sets the code only after recording, replacing whatever the caller had in it.
        code = shared_->answerCode;
    }

    std::shared_ptr<Shared> shared_;
};

// Mounts a RecordingFilesystem under a root name for the life of the object.
class ScopedMount {
public:
    explicit ScopedMount(const kfs::path& rootName)
        : rootName_(rootName), shared_(std::make_shared<RecordingFilesystem::Shared>()) {
        // A failed mount is reported as a test failure, not thrown, and the object is still
        // constructed.
        const bool mounted = kfs::VirtualFilesystemRegistry::instance().mount(
            rootName_, std::make_unique<RecordingFilesystem>(shared_));
        EXPECT_TRUE(mounted) << rootName_.string();
    }
    // Unmounts on destruction, so the root is unhandled again for later tests.
    ~ScopedMount() { kfs::VirtualFilesystemRegistry::instance().unmount(rootName_); }
    // Copying is disabled so the root is unmounted exactly once.
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    RecordingFilesystem::Shared& shared() { return *shared_; }

private:
    kfs::path rootName_;
    std::shared_ptr<RecordingFilesystem::Shared> shared_;
};

} // namespace fs_test

#pragma once
// Fixtures of the tool's tests: folder trees, a pinned usage-data clock and writer, a mounted
// filesystem that fails chosen operations. A child process under a chosen image name is
// kestrun_test::RenamedSleeper.

#include <quarnix/AUsageDataWriter.h>
#include <quarnix/UsageData.h>

#include <core/TPtr.h>
#include <kestrun/filesystem/MemoryVfs.h>
#include <kestrun/filesystem/VirtualFilesystem.h>
#include <platform/SystemClock.h>

#include <kestrun_test/FolderTree.h>
#include <kestrun_test/RenamedSleeper.h>
#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace mavlet_test {

namespace stdfs = std::filesystem;

// 2025-05-03T12:07:09.120034 UTC.
inline constexpr char KPinnedTimeText[] = "2025-05-03T12:07:09.120034";
inline platform::RealTime PinnedTime() {
    return platform::RealTime{1746274029, 120034567};
}

class PinnedClock {
public:
    PinnedClock() : saved_(platform::SetRealTimeSource(&PinnedTime)) {}
    ~PinnedClock() { platform::SetRealTimeSource(saved_); }
    PinnedClock(const PinnedClock&) = delete;
    PinnedClock& operator=(const PinnedClock&) = delete;

private:
    platform::RealTimeSource saved_;
};

// Installs a usage-data writer on `file` for the test's lifetime; no writer afterwards.
class UsageDataFile {
public:
    explicit UsageDataFile(const std::string& file) : file_(file) {
        TPtr<AUsageDataWriter> writer = new AUsageDataWriter(kestrun::filesystem::path(file));
        writer->Open();
        SetUsageDataWriter(writer);
    }
    ~UsageDataFile() { ReleaseUsageDataWriter(); }
    UsageDataFile(const UsageDataFile&) = delete;
    UsageDataFile& operator=(const UsageDataFile&) = delete;

    std::string text() const { return kestrun_test::read_file(file_); }

private:
    std::string file_;
};

// No writer at the start and at the end of a test.
class NoUsageDataWriter {
public:
    NoUsageDataWriter() { ReleaseUsageDataWriter(); }
    ~NoUsageDataWriter() { ReleaseUsageDataWriter(); }
};

// One event line of the usage-data file at the pinned time.
inline std::string Event(const std::string& text) {
    return std::string(KPinnedTimeText) + "=" + text + "\r\n";
}

inline void WriteFile(const stdfs::path& file, const std::string& content) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

using kestrun_test::Tree;

inline bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The path's text as the log writes it.
inline std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// An in-memory filesystem whose renames from chosen sources, and tree removals of chosen paths,
// fail with EACCES (paths as the filesystem receives them, without the root name).
class FailingFilesystem : public kestrun::filesystem::MemoryFilesystem {
public:
    std::set<std::string> failingRenameSources;
    std::set<std::string> failingRemovals;

    void rename(const kestrun::filesystem::path& from, const kestrun::filesystem::path& to,
                std::error_code& code) override {
        if (failingRenameSources.count(from.native()) != 0) {
            code = std::make_error_code(std::errc::permission_denied);
            return;
        }
        MemoryFilesystem::rename(from, to, code);
    }
    std::uint64_t remove_all(const kestrun::filesystem::path& p, std::error_code& code) override {
        if (failingRemovals.count(p.native()) != 0) {
            code = std::make_error_code(std::errc::permission_denied);
            return static_cast<std::uint64_t>(-1);
        }
        return MemoryFilesystem::remove_all(p, code);
    }
};

// Mounts a FailingFilesystem under "//<swaptest" while it lives.
class MountedFailingFilesystem {
public:
    static constexpr char KRoot[] = "//<swaptest";

    MountedFailingFilesystem() {
        auto filesystem = std::make_unique<FailingFilesystem>();
        filesystem_ = filesystem.get();
        EXPECT_TRUE(kestrun::filesystem::VirtualFilesystemRegistry::instance().mount(
            kestrun::filesystem::path(KRoot), std::move(filesystem)));
    }
    ~MountedFailingFilesystem() {
        kestrun::filesystem::VirtualFilesystemRegistry::instance().unmount(
            kestrun::filesystem::path(KRoot));
    }
    MountedFailingFilesystem(const MountedFailingFilesystem&) = delete;
    MountedFailingFilesystem& operator=(const MountedFailingFilesystem&) = delete;

    FailingFilesystem& fs() { return *filesystem_; }

private:
    FailingFilesystem* filesystem_;
};

} // namespace mavlet_test

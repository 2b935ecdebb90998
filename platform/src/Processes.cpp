#include <platform/Processes.h>

#include <platform/FolderListing.h>
#include <platform/UniqueFd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace platform {
namespace {

struct ParentRecord {
    // The process that made the record; a forked child sees its parent's record and ignores it.
    pid_t recorder = 0;
    ProcessIdentity parent;
    // False when the parent's start time could not be read: it had gone already.
    bool startKnown = false;
};

std::mutex& RecordMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<ParentRecord>& Record() {
    static std::optional<ParentRecord> record;
    return record;
}

// Reads a small /proc file whole; empty when it cannot be opened.
std::optional<std::string> ReadProcFile(const std::string& name) {
    const UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(got));
    }
    return content;
}

struct StatFields {
    std::string comm;
    char state = '?';
    std::uint32_t parentPid = 0;
    std::uint64_t startTime = 0;
};

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// /proc/<pid>/stat: "pid (comm) state ppid ..." where comm may hold blanks and ')', so the
// fields after it are counted from the last ')'. The start time is field 22.
std::optional<StatFields> ReadStat(const std::string& procFolder) {
    std::optional<std::string> text = ReadProcFile(procFolder + "/stat");
    if (!text) {
        return std::nullopt;
    }
    size_t open = text->find('(');
    size_t close = text->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return std::nullopt;
    }
    StatFields fields;
    fields.comm = text->substr(open + 1, close - open - 1);
    std::string_view rest(*text);
    rest.remove_prefix(close + 1);
    // Fields from 3 (state) on, split at blanks.
    int field = 3;
    bool haveParent = false;
    bool haveStart = false;
    while (!rest.empty() && field <= 22) {
        size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        size_t end = rest.find_first_of(" \n");
        std::string_view value = rest.substr(0, end);
        if (field == 3 && !value.empty()) {
            fields.state = value[0];
        } else if (field == 4) {
            haveParent = ParseNumber(value, fields.parentPid);
        } else if (field == 22) {
            haveStart = ParseNumber(value, fields.startTime);
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        ++field;
    }
    if (!haveParent || !haveStart) {
        return std::nullopt;
    }
    return fields;
}

bool HasExited(const StatFields& fields) {
    return fields.state == 'Z' || fields.state == 'X' || fields.state == 'x';
}

std::string_view FileNamePart(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> ReadLink(const std::string& name) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(static_cast<size_t>(length));
            return target;
        }
        // It may have been cut: try again with more room.
        target.resize(target.size() * 2);
    }
}

// The file name of the image: the executable link (the kernel appends " (deleted)" when the
// file is gone), else argv[0], else the kernel's short name.
std::string ImageName(const std::string& procFolder, const StatFields& fields) {
    if (std::optional<std::string> exe = ReadLink(procFolder + "/exe"); exe && !exe->empty()) {
        std::string_view path(*exe);
        constexpr std::string_view kDeleted = " (deleted)";
        if (path.ends_with(kDeleted)) {
            path.remove_suffix(kDeleted.size());
        }
        std::string_view name = FileNamePart(path);
        if (!name.empty()) {
            return std::string(name);
        }
    }
    if (std::optional<std::string> cmdline = ReadProcFile(procFolder + "/cmdline")) {
        std::string_view argv0(cmdline->c_str());
        std::string_view name = FileNamePart(argv0);
        if (!name.empty()) {
            return std::string(name);
        }
    }
    return fields.comm;
}

std::string ProcFolder(std::int64_t pid) {
    return "/proc/" + std::to_string(pid);
}

} // namespace

void RecordParentProcess() {
    ParentRecord record;
    record.recorder = ::getpid();
    record.parent.pid = static_cast<std::uint32_t>(::getppid());
    // A parent of 1 (or none) means the launcher had already gone and the orphan was handed to
    // init: nothing to wait for.
    if (record.parent.pid <= 1) {
        // startKnown stays false.
    } else if (std::optional<std::uint64_t> start = ProcessStartTime(record.parent.pid)) {
        record.parent.startTime = *start;
        record.startKnown = true;
    }
    std::lock_guard lock(RecordMutex());
    Record() = record;
}

void SetRecordedParentProcess(const std::optional<ProcessIdentity>& parent) {
    std::lock_guard lock(RecordMutex());
    if (parent) {
        Record() = ParentRecord{::getpid(), *parent, true};
    } else {
        Record().reset();
    }
}

std::optional<ProcessIdentity> RecordedParentProcess() {
    std::lock_guard lock(RecordMutex());
    const std::optional<ParentRecord>& record = Record();
    if (!record || record->recorder != ::getpid()) {
        return std::nullopt;
    }
    if (!record->startKnown) {
        // Gone before it was recorded; no process can match this.
        return ProcessIdentity{record->parent.pid, ~std::uint64_t{0}};
    }
    return record->parent;
}

std::optional<std::uint64_t> ProcessStartTime(std::int64_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::optional<StatFields> fields = ReadStat(ProcFolder(pid));
    if (!fields || HasExited(*fields)) {
        return std::nullopt;
    }
    return fields->startTime;
}

std::optional<std::vector<ProcessEntry>> TakeProcessSnapshot() {
    std::error_code error;
    DirectoryReader folder("/proc", error);
    if (error) {
        return std::nullopt;
    }
    const auto own = static_cast<std::uint32_t>(::getpid());
    const std::optional<ProcessIdentity> parent = RecordedParentProcess();
    bool parentSeen = false;
    std::optional<size_t> ownIndex;
    std::vector<ProcessEntry> entries;
    DirectoryEntryInfo item;
    // A read error ends the list early: the processes seen so far are still a snapshot.
    while (folder.Next(item, error)) {
        std::uint32_t pid = 0;
        if (!ParseNumber(std::string_view(item.name), pid) || pid == 0) {
            continue;
        }
        const std::string procFolder = ProcFolder(pid);
        std::optional<StatFields> fields = ReadStat(procFolder);
        if (!fields || HasExited(*fields)) {
            continue; // gone meanwhile, or exited and not yet reaped
        }
        if (parent && pid == parent->pid && fields->startTime == parent->startTime) {
            parentSeen = true;
        }
        if (pid == own) {
            ownIndex = entries.size();
        }
        entries.push_back(ProcessEntry{pid, fields->parentPid, ImageName(procFolder, *fields)});
    }
    if (parent && ownIndex) {
        entries[*ownIndex].parentPid = parentSeen ? parent->pid : 0;
    }
    return entries;
}

std::uint32_t GetCurrentProcessId() {
    return static_cast<std::uint32_t>(::getpid());
}

int TerminateProcessById(std::int64_t pid) {
    if (pid <= 0 || pid > static_cast<std::int64_t>(std::numeric_limits<pid_t>::max())) {
        return ESRCH;
    }
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0 ? 0 : errno;
}

} // namespace platform

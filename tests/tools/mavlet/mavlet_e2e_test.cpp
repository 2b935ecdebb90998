// The built tool, run as its own process with its per-user folders in a temporary home.

#include "mavlet_test_support.h"

#include <mavlet/MavletMain.h>

#include <system/BuildInfo.h>
#include <system/ProcessQueries.h>

#include <kestrun_test/FileDigest.h>
#include <kestrun_test/RenamedSleeper.h>
#include <kestrun_test/TempDir.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sched.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using mavlet_test::Quoted;
using mavlet_test::Tree;
using mavlet_test::WriteFile;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Used both as the user id and, through setgid in Start, as the group id of unprivileged runs;
// GiveToNobody hands files to this same id.
constexpr uid_t KNobody = 65534;
// The tool prints this text while it waits for its parent: no --nowait run may contain it, and the
// waiting test requires it.
constexpr char KWaitingText[] = "Waiting until completion of parent process";

// exitCode stays -1 when the child did not exit normally, for instance when killed by a signal;
// pid is 0 when the child could not be started.
struct Outcome {
    int exitCode = -1;
    pid_t pid = 0;
    std::string out;
};

// Entry path -> "dir MODE", "file MODE content" or "link -> target"; links are never followed.
using Snapshot = std::map<std::string, std::string>;

// A missing root, a dangling link included, gives an empty snapshot. Modes come from
// symlink_status, so a link's entry never shows its target's mode, and the iterator does not
// descend through directory links because follow_directory_symlink is not set.
Snapshot TakeSnapshot(const stdfs::path& root) {
    Snapshot entries;
    std::error_code ec;
    if (!stdfs::exists(stdfs::symlink_status(root, ec))) {
        return entries;
    }
    for (auto it = stdfs::recursive_directory_iterator(root, ec);
         it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        const stdfs::file_status st = it->symlink_status();
        char mode[8];
        // Only the permission bits, setuid, setgid and sticky included, are kept; a read-only
        // folder is recorded as "dir 0555".
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.permissions()) & 07777u);
        const std::string relative = it->path().lexically_relative(root).string();
        if (stdfs::is_symlink(st)) {
            entries[relative] = "link -> " + stdfs::read_symlink(it->path()).string();
        } else if (stdfs::is_directory(st)) {
            entries[relative] = std::string("dir ") + mode;
        } else {
            entries[relative] =
                std::string("file ") + mode + " " + kestrun_test::read_file(it->path().string());
        }
    }
    return entries;
}

// The snapshot after a swap: the copy's entries under the installed folder's name, nothing of
// the old installation, everything else as it was.
Snapshot Swapped(const Snapshot& before) {
    Snapshot after;
    for (const auto& [key, value] : before) {
        // starts_with also drops everything below Velm.Old, so no part of the old installation is
        // expected after a swap.
        if (key == "Velm" || key.starts_with("Velm/") || key.starts_with("Velm.Old")) {
            continue;
        }
        if (key == "Copy" || key.starts_with("Copy/")) {
            // substr(4) strips "Copy": "Copy/Data/b.txt" becomes "Velm/Data/b.txt" and "Copy"
            // itself becomes "Velm". A sibling such as "CopyX" is not matched, since only "Copy"
            // or "Copy/" counts.
            after["Velm" + key.substr(4)] = value;
        } else {
            after[key] = value;
        }
    }
    return after;
}

// Every entry below `root`, `root` included, to the unprivileged user, links themselves only.
void GiveToNobody(const stdfs::path& root) {
    // lchown changes the link itself, never its target, so folders that links point to keep their
    // owner. The root is changed first, and the walk below does not follow directory links.
    EXPECT_EQ(::lchown(root.c_str(), KNobody, KNobody), 0) << root;
    if (!stdfs::is_directory(stdfs::symlink_status(root))) {
        return;
    }
    for (const stdfs::directory_entry& entry : stdfs::recursive_directory_iterator(root)) {
        EXPECT_EQ(::lchown(entry.path().c_str(), KNobody, KNobody), 0) << entry.path();
    }
}

void SetModificationTime(const std::string& file, std::time_t seconds) {
    // Sets both the access and the modification time; AT_SYMLINK_NOFOLLOW changes a link's own
    // times rather than its target's.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct timespec ModificationTime(const std::string& file) {
    // stat follows links, unlike SetModificationTime, so this reads the target's time.
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_mtim;
}

std::string Message(std::errc code) {
    // The system's text for an error condition, which the expected log lines and reasons embed.
    return std::make_error_code(code).message();
}

std::string CommitText() {
    // The tool's own record; the test program's process-wide record is another.
    const std::string commit = BuildInfo(KMavletApplicationName, KMavletShortVersion).GetCommitId();
    // An empty commit id is expected in the usage data as "0".
    return commit.empty() ? "0" : commit;
}

// Usage-data event lines with the time stamp masked as "T".
std::string Ev(const std::string& text) {
    // Matches what UsageLines leaves of a stamped line, where the stamp and its "=" have become
    // "T=".
    return "T=" + text;
}
std::string RenameEv(const std::string& name, const std::string& from, const std::string& newName) {
    // For example, RenameEv("rename_1", "/p/Velm", "Velm.Old") gives T=rename_1
    // {"path":"/p/Velm","new-name":"Velm.Old"}. The texts go in as they are, without JSON
    // escaping.
    return Ev(name + " {\"path\":\"" + from + "\",\"new-name\":\"" + newName + "\"}");
}
std::string DeleteEv(const std::string& name, const std::string& folder) {
    return Ev(name + " {\"path\":\"" + folder + "\"}");
}

// The lines of a usage-data file, each of which must end in CR LF, with the event time stamps
// (UTC, six decimals) masked as "T".
std::vector<std::string> UsageLines(const std::string& text) {
    std::vector<std::string> lines;
    // Anchored at the start of a line and requiring exactly six fraction digits: a stamp of any
    // other precision is left in place and the comparison then fails. Lines without a stamp, such
    // as "pid=...", pass through unchanged.
    const std::regex stamp("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}=");
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find("\r\n", begin);
        // The last line too must end in CR LF; text after the final pair is reported as a failure
        // and dropped.
        if (end == std::string::npos) {
            ADD_FAILURE() << "line without CR LF at the end: " << text.substr(begin);
            break;
        }
        const std::string line = text.substr(begin, end - begin);
        // Only CR LF pairs split lines, so a lone CR or LF inside a line is a failure of its own.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line break: " << line;
        lines.push_back(
            std::regex_replace(line, stamp, "T=", std::regex_constants::format_first_only));
        begin = end + 2;
    }
    return lines;
}

// The UTC time of a usage-data event line.
std::chrono::system_clock::time_point EventTime(const std::string& line) {
    std::tm tm{};
    int micros = 0;
    // Reads the stamp at the start of the line; the fraction is read as up to six digits of
    // microseconds.
    EXPECT_EQ(std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6d", &tm.tm_year, &tm.tm_mon,
                          &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &micros),
              7)
        << line;
    // std::tm counts years from 1900 and months from 0, so 2001-01-01 becomes tm_year 101 and
    // tm_mon 0; timegm then reads the fields as UTC, not local time.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return std::chrono::system_clock::from_time_t(::timegm(&tm)) +
           std::chrono::microseconds(micros);
}

// Neither gone nor a zombie.
bool IsRunning(pid_t pid) {
    // The stat line is "pid (name) state ..."; the name may itself hold ')' and blanks, so the
    // state letter is taken two characters after the last ')'. A process that is gone gives an
    // empty read, hence false.
    const std::string stat = kestrun_test::read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

class MavletProcessTest : public ::testing::Test {
protected:
    MavletProcessTest() {
        // An unprivileged run must reach its folders below the temporary folder.
        ::chmod(dir_.str().c_str(), 0755);
        // home_ and work_ are initialised from dir_, which is declared before them, so they
        // already hold their paths here.
        stdfs::create_directories(home_);
        stdfs::create_directories(work_);
    }

    // The environment of a clean user session below the temporary home, in the "C" locale.
    std::vector<std::string> Environment() const {
        const std::string home = home_.string();
        // PATH and LC_ALL fix the tool's program lookups and its message language; the XDG
        // variables and TMPDIR put every per-user folder below the temporary home. Any
        // extraEnvironment_ entries come last.
        std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                        "HOME=" + home,
                                        "XDG_CONFIG_HOME=" + home + "/.config",
                                        "XDG_DATA_HOME=" + home + "/.local/share",
                                        "XDG_CACHE_HOME=" + home + "/.cache",
                                        "XDG_CONFIG_DIRS=" + home + "/etc/xdg",
                                        "TMPDIR=" + home + "/tmp",
                                        "LC_ALL=C"};
        env.insert(env.end(), extraEnvironment_.begin(), extraEnvironment_.end());
        return env;
    }

    // Starts the tool in the work folder with its output in a file, as root or, with `uid`, as
    // that user (and its group, with no others); the pid, or 0.
    pid_t Start(const std::vector<std::string>& arguments,
                std::optional<uid_t> uid = std::nullopt) const {
        // MAVLET_EXE, the built tool's path, is both argv[0] and the file execve runs.
        std::vector<std::string> argv = {MAVLET_EXE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // argp and envp point into argv and env, which must stay alive until execve; as locals of
        // this call they do.
        std::vector<char*> argp;
        for (std::string& a : argv) {
            argp.push_back(a.data());
        }
        argp.push_back(nullptr);
        std::vector<std::string> env = Environment();
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        // The output path and the work folder are built in the parent, so the child only hands
        // their c_str() on.
        const std::string out = OutputFile();
        const std::string work = work_.string();

        // Only async-signal-safe calls between fork and exec.
        int pipeFds[2] = {-1, -1};
        // For brokenPipe the pipe is made before fork; its failure is reported as 0, like a failed
        // start.
        if (stdoutMode_ == StdoutMode::brokenPipe && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
            return 0;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Standard output and error share one file, truncated at every start. The descriptor
            // carries O_CLOEXEC, so only its dup2 copies survive execve. Exit code 126 marks a
            // setup failure before exec, and 127 a failed execve.
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(work.c_str()) != 0) {
                ::_exit(126);
            }
            // closed shuts only descriptor 1, so standard error still reaches the file. brokenPipe
            // puts the pipe's write end on descriptor 1 after the child closes its read end; the
            // parent closes both ends below, leaving the pipe with no reader.
            if (stdoutMode_ == StdoutMode::closed) {
                ::close(1);
            } else if (stdoutMode_ == StdoutMode::brokenPipe &&
                       (::close(pipeFds[0]) != 0 || ::dup2(pipeFds[1], 1) < 0)) {
                ::_exit(126);
            }
            if (fileLimit_) {
                // Soft and hard limit are both set, so the tool cannot raise its limit again.
                const struct rlimit limit = {*fileLimit_, *fileLimit_};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                    ::_exit(126);
                }
            }
            // A process list that does not show any process: an empty /proc of our own.
            if (emptyProc_ && (::unshare(CLONE_NEWNS) != 0 ||
                               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                               ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)) {
                ::_exit(125);
            }
            // Groups, then group, then user: once setuid drops root, setgroups and setgid would no
            // longer be allowed. The group id is the same number as the user id.
            if (uid &&
                (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) {
                ::_exit(126);
            }
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
        // Only set for brokenPipe: closing the parent's read end leaves the pipe without any
        // reader, so the tool's writes to standard output fail.
        if (pipeFds[0] >= 0) {
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        }
        // A failed fork returns -1, reported as 0 like every other failed start.
        return pid > 0 ? pid : 0;
    }

    // Blocks until the tool exits and only then reads the output file, so the outcome holds
    // everything the tool and any setup failure in Start's child wrote.
    Outcome Run(const std::vector<std::string>& arguments,
                std::optional<uid_t> uid = std::nullopt) const {
        Outcome outcome;
        outcome.pid = Start(arguments, uid);
        EXPECT_GT(outcome.pid, 0);
        int status = 0;
        if (outcome.pid > 0 && ::waitpid(outcome.pid, &status, 0) == outcome.pid &&
            WIFEXITED(status)) {
            outcome.exitCode = WEXITSTATUS(status);
        }
        outcome.out = kestrun_test::read_file(OutputFile());
        return outcome;
    }

    // Other test programs may run a process named like Velm for a moment.
    static void WaitUntilNoVelmRuns() {
        // Polls every 50 ms for at most two minutes and then returns anyway; a query that fails
        // (no value) never counts as clear.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            const kestrun::estd::optional<TProcessIdList> ids = RunningProcessesByName("Velm.exe");
            if (ids.has_value() && ids->empty()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Truncated at every Start, so it holds only the latest run's output.
    std::string OutputFile() const { return dir_.file("output.txt"); }

    // The log file's texts without time and level, or nothing when there is no log file.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        const std::optional<stdfs::path> file = FindLogFile();
        if (!file) {
            return lines;
        }
        // Strips the first two blank-separated fields when each ends in ": ", e.g. "12:00:00.1:
        // info: Mavlet: Start" becomes "Mavlet: Start"; lines of any other shape are kept whole.
        const std::regex prefix("^[^ ]+: [a-z]+: ");
        std::istringstream text(kestrun_test::read_file(file->string()));
        for (std::string line; std::getline(text, line);) {
            // The CR is dropped so that lines compare the same whether the file ends them with CR
            // LF or with LF.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(
                std::regex_replace(line, prefix, "", std::regex_constants::format_first_only));
        }
        return lines;
    }

    // The lines from the last "Mavlet: Start" on: what the tool itself logged.
    std::vector<std::string> ToolLogLines() const {
        const std::vector<std::string> lines = LogLines();
        // Searching from the end finds the last start, so the lines of earlier runs in the same
        // log file are left out; start.base() - 1 is that line's forward position.
        const auto start = std::find(lines.rbegin(), lines.rend(), "Mavlet: Start");
        if (start == lines.rend()) {
            return {};
        }
        return std::vector<std::string>(start.base() - 1, lines.end());
    }

    // The lines the tool logs around any run's own lines.
    std::vector<std::string> ExpectedToolLog(const std::vector<std::string>& middle,
                                             int exitCode) const {
        // The first three and the last two lines of every run; the case's own lines go between
        // them.
        std::vector<std::string> lines = {"Mavlet: Start",
                                          "Mavlet: Running as '" + std::string(MAVLET_EXE) + "\"",
                                          "Mavlet: Working directory: " + Quoted(work_.string())};
        lines.insert(lines.end(), middle.begin(), middle.end());
        lines.push_back("Mavlet: Return code: " + std::to_string(exitCode));
        lines.push_back("Mavlet: End");
        return lines;
    }

    // The host application's preferences folder below the temporary home.
    std::optional<stdfs::path> FindLogFile() const {
        // Returns the first file named Mavlet.txt found anywhere below home_; a missing home makes
        // the iterator fail into ec and gives nullopt.
        std::error_code ec;
        for (auto it = stdfs::recursive_directory_iterator(home_, ec);
             it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().filename() == "Mavlet.txt") {
                return it->path();
            }
        }
        return std::nullopt;
    }

    // The lines in this order, others allowed between them.
    static void ExpectInOrder(const std::vector<std::string>& lines,
                              const std::vector<std::string>& expected) {
        auto position = lines.begin();
        for (const std::string& line : expected) {
            // The search restarts at the last match rather than after it, so one line can satisfy
            // two equal expected lines in a row. ASSERT_NE only returns from this function.
            position = std::find(position, lines.end(), line);
            ASSERT_NE(position, lines.end()) << "missing or out of order: " << line << "\nin:\n"
                                             << ::testing::PrintToString(lines);
        }
    }

    // file sends standard output and error to the output file; closed shuts descriptor 1;
    // brokenPipe gives descriptor 1 a pipe that has no reader.
    enum class StdoutMode { file, closed, brokenPipe };
    StdoutMode stdoutMode_ = StdoutMode::file;
    // When set, the tool's RLIMIT_NOFILE, soft and hard alike.
    std::optional<rlim_t> fileLimit_;
    bool emptyProc_ = false;
    std::vector<std::string> extraEnvironment_;
    // Declared before home_ and work_, which are initialised from its root.
    kestrun_test::TempDir dir_{"mavlet-e2e"};
    stdfs::path home_ = dir_.root() / "home";
    stdfs::path work_ = dir_.root() / "work";
};

// ---------------------------------------------------------------------------------------------
// One run of the tool on an arranged tree, compared with what the case expects.

// The paths of the arranged tree. The installed folder and the prepared copy lie side by side
// in a folder whose name is not ASCII, so that every path of the usage data is UTF-8.
struct Layout {
    // velm, copy and old are built from programs, and sentinel and usage from state, so those
    // members must stay declared after the ones they use.
    explicit Layout(const stdfs::path& root)
        : root(root), programs((root / "Prögrams").string()), velm(programs + "/Velm"),
          copy(programs + "/Copy"), old(programs + "/Velm.Old"),
          outside((root / "Outside").string()), state((root / "State").string()),
          sentinel(state + "/sentinel.txt"), usage(state + "/usage.txt"),
          missing((root / "Missing").string()) {}

    stdfs::path root;
    std::string programs;
    std::string velm;
    std::string copy;
    // The name the first rename gives the installed folder: Velm.Old beside it.
    std::string old;
    // A folder that links inside the installation point to.
    std::string outside;
    std::string state;
    std::string sentinel;
    std::string usage;
    // Never created.
    std::string missing;
};

// The old and the new installation, one file each and a data folder.
void PlainTree(const Layout& l) {
    // After a swap, only Velm/Velm.exe with "new program" and Velm/Data/b.txt remain, as the tests
    // expect through Tree and Swapped.
    WriteFile(l.velm + "/Velm.exe", "old program");
    WriteFile(l.velm + "/Data/a.txt", "old data");
    WriteFile(l.copy + "/Velm.exe", "new program");
    WriteFile(l.copy + "/Data/b.txt", "new data");
}

// Nested folders, read-only files in a read-only folder, and a link to a folder outside the
// installation, on both sides.
void RichTree(const Layout& l) {
    WriteFile(l.outside + "/keep.txt", "outside");
    // Both sides get the same shape and the same modes, so a swap shows in contents only. Each
    // side's link points at the same outside folder, which must be left unchanged at the end.
    for (const auto& [folder, text] :
         {std::pair{l.velm, std::string("old")}, std::pair{l.copy, std::string("new")}}) {
        WriteFile(folder + "/Velm.exe", text + " program");
        WriteFile(folder + "/share/doc/deep/deeper/readme-ü.txt", text + " readme");
        WriteFile(folder + "/share/empty/.keep", "");
        WriteFile(folder + "/bin/core.so", text + " core");
        WriteFile(folder + "/bin/plugins/x.so", text + " plugin");
        // share/outside is a directory link; TakeSnapshot records it as "link -> target" without
        // entering it.
        stdfs::create_directory_symlink(l.outside, folder + "/share/outside");
        ::chmod((folder + "/bin/core.so").c_str(), 0444);
        ::chmod((folder + "/bin/plugins/x.so").c_str(), 0400);
        ::chmod((folder + "/bin/plugins").c_str(), 0500);
        ::chmod((folder + "/bin").c_str(), 0555);
    }
}

// Selects what the Run test compares the programs folder with afterwards: the snapshot from
// before, Swapped(before), or the new installation plus whatever the delete left of Velm.Old.
enum class TreeAfter { unchanged, swapped, oldFolderLeft };
enum class SentinelAfter {
    absent,       // never created
    createdEmpty, // created by the run
    touched,      // arranged with content and an old time: content kept, time now
    untouched     // arranged with content and an old time: both kept
};

constexpr std::time_t KOldTime = 978307200; // 2001-01-01T00:00:00Z
constexpr char KSentinelContent[] = "keep me";

// Content plus an old time, so that touched and untouched can be told apart by the content and by
// the seconds.
void ExistingSentinel(const Layout& l) {
    WriteFile(l.sentinel, KSentinelContent);
    SetModificationTime(l.sentinel, KOldTime);
}

// SwapCases fills these with designated initialisers, which must follow declaration order, so a
// new field's position decides where each case lists it.
struct SwapCase {
    const char* name{};
    std::function<void(const Layout&)> arrange{};
    std::function<std::vector<std::string>(const Layout&)> arguments{};
    int exitCode{};
    // Between the working-directory line and the return code, exactly.
    std::function<std::vector<std::string>(const Layout&)> log{};
    // The usage-data lines between the start records and "end"; no usage-data file when unset.
    std::function<std::vector<std::string>(const Layout&)> stages{};
    // Expected in the usage data as a parent_pid= line right after pid=; when unset, no such line
    // may appear.
    std::optional<int> parentPid{};
    TreeAfter tree = TreeAfter::unchanged;
    SentinelAfter sentinel = SentinelAfter::absent;
    // Run as the unprivileged user, who owns the home, the state folder and what `arrange`
    // gives away.
    bool unprivileged = false;
    // Runs while a process of this image name runs.
    std::string velmImage{};
    // Texts the standard output must contain.
    std::vector<std::string> out{};
    // A parse error: its text, which must mention this, is the first line of the output and
    // is logged (replayed) before the tool's own lines.
    std::string parseError{};
    // The beginning of the reason that the line on standard error gives for exit codes 1 to 3.
    std::function<std::string(const Layout&)> reason{};
};

// Lets gtest print a failing case by its name rather than by its bytes.
void PrintTo(const SwapCase& c, std::ostream* os) {
    *os << c.name;
}

// The swap's lines: the usual run, with `last` at the end.
std::vector<std::string> SwapLog(const Layout& l, std::vector<std::string> last = {}) {
    // The four lines of a swap that runs to the end: the announcement, both renames and the
    // delete. Cases such as the missing-folder sentinel add their warning through last.
    std::vector<std::string> lines = {"Mavlet: Swapping prepared copy at " + Quoted(l.copy) +
                                          " to Velm installation at " + Quoted(l.velm),
                                      "Mavlet: Renaming " + Quoted(l.velm) + " to " + Quoted(l.old),
                                      "Mavlet: Renaming " + Quoted(l.copy) + " to " +
                                          Quoted(l.velm),
                                      "Mavlet: Deleting " + Quoted(l.old)};
    lines.insert(lines.end(), last.begin(), last.end());
    return lines;
}

std::vector<std::string> SwapStages(const Layout& l) {
    // A full swap's stage events, each one followed by its success.
    return {RenameEv("rename_1", l.velm, "Velm.Old"),
            Ev("rename_1_succeeded"),
            RenameEv("rename_2", l.copy, "Velm"),
            Ev("rename_2_succeeded"),
            DeleteEv("delete", l.old),
            Ev("delete_succeeded")};
}

std::vector<std::string> IncorrectlyInvoked(const Layout&) {
    return {"Fatal: Mavlet incorrectly invoked"};
}

std::vector<std::string> NoLines(const Layout&) {
    return {};
}

std::vector<std::string> SwapArguments(const Layout& l) {
    // --sentinel and its value come last: SentinelInAMissingFolderIsAWarning replaces back() to
    // point elsewhere.
    return {"--velm",      l.velm,  "--copy",     l.copy,    "--nowait",
            "--usagedata", l.usage, "--sentinel", l.sentinel};
}

std::vector<std::string> With(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The message a run without --velm or --copy prints, line end included.
const std::string KRequired = "Options \"velm\" and \"copy\" are required.\n";

std::vector<SwapCase> SwapCases() {
    // A case with .stages unset expects no usage-data file at all; .tree and .sentinel default to
    // unchanged and absent.
    std::vector<SwapCase> cases;

    // Incorrect invocations: no usage data, nothing touched.
    cases.push_back({.name = "NoArguments",
                     .arrange = PlainTree,
                     .arguments = [](const Layout&) { return std::vector<std::string>{}; },
                     .exitCode = 2,
                     .log = IncorrectlyInvoked,
                     .out = {KRequired},
                     .reason =
                         [](const Layout&) {
                             return std::string("incorrectly invoked (see the message above)");
                         }});
    // No .reason: the exit-line check then looks only for the "Mavlet: Exit code 2, " prefix.
    cases.push_back({.name = "MissingCopy",
                     .arrange = PlainTree,
                     .arguments =
                         [](const Layout& l) {
                             return std::vector<std::string>{"--velm", l.velm, "--nowait",
                                                             "--usagedata", l.usage};
                         },
                     .exitCode = 2,
                     .log = IncorrectlyInvoked,
                     .out = {KRequired}});
    // --bogus comes after valid options; .parseError requires the first line of the output to name
    // it.
    cases.push_back(
        {.name = "UnknownOption",
         .arrange = PlainTree,
         .arguments = [](const Layout& l) { return With(SwapArguments(l), {"--bogus"}); },
         .exitCode = 2,
         .log = IncorrectlyInvoked,
         .out = {"Valid options:", "Mavlet options:", "--velm"},
         .parseError = "--bogus"});
    // Option texts the option library must not be trusted with, and forms it would accept
    // wrongly: each is a bad invocation, reported on standard output.
    for (const auto& [name, argument, error] :
         {std::tuple{"EmptyVelmValue", "--velm=", "--velm"},
          std::tuple{"EmptyCopyValue", "--copy=", "--copy"},
          std::tuple{"LoggingOptionWithoutValue", "--log.level", "--log.level"},
          std::tuple{"AbbreviatedOption", "--now", "--now"},
          std::tuple{"OptionNamedLikeAPlaceholder", "--%canonical_option%",
                     "'--%canonical_option%'"}}) {
        // argument is captured as a std::string copy, so each lambda owns its text once the loop
        // has ended.
        cases.push_back(
            {.name = name,
             .arrange = PlainTree,
             .arguments = [argument = std::string(argument)](
                              const Layout& l) { return With({argument}, SwapArguments(l)); },
             .exitCode = 2,
             .log = IncorrectlyInvoked,
             .out = {"Valid options:"},
             .parseError = error});
    }
    // A positional argument; the first line of the output must mention "positional".
    cases.push_back({.name = "StrayArgument",
                     .arrange = PlainTree,
                     .arguments = [](const Layout& l) { return With(SwapArguments(l), {"extra"}); },
                     .exitCode = 2,
                     .log = IncorrectlyInvoked,
                     .out = {"Valid options:"},
                     .parseError = "positional"});

    // Successful swaps.
    cases.push_back({.name = "SwapCreatesTheSentinel",
                     .arrange = RichTree,
                     .arguments =
                         [](const Layout& l) {
                             // A parent pid with blanks around it is still accepted and appears as
                             // parent_pid=42.
                             return With(SwapArguments(l), {"--parentpid", " 42 "});
                         },
                     .exitCode = 0,
                     .log = [](const Layout& l) { return SwapLog(l); },
                     .stages = SwapStages,
                     .parentPid = 42,
                     .tree = TreeAfter::swapped,
                     .sentinel = SentinelAfter::createdEmpty});
    // The unprivileged user owns the programs tree and the sentinel, while RichTree leaves
    // read-only files in read-only folders; the run must still swap everything and update the
    // sentinel's time.
    cases.push_back({.name = "OwnerSwapsAReadOnlyTreeAndTouchesTheSentinel",
                     .arrange =
                         [](const Layout& l) {
                             RichTree(l);
                             ExistingSentinel(l);
                             GiveToNobody(l.programs);
                             GiveToNobody(l.sentinel);
                         },
                     .arguments = SwapArguments,
                     .exitCode = 0,
                     .log = [](const Layout& l) { return SwapLog(l); },
                     .stages = SwapStages,
                     .tree = TreeAfter::swapped,
                     .sentinel = SentinelAfter::touched,
                     .unprivileged = true});
    // "12x" is not a number: the warning precedes the swap lines in the log, the run still
    // succeeds, and no parent_pid line appears since .parentPid is unset.
    cases.push_back({.name = "BadParentPidIsReportedAndTheRunGoesOn",
                     .arrange = PlainTree,
                     .arguments =
                         [](const Layout& l) {
                             return With(SwapArguments(l), {"--parentpid", "12x"});
                         },
                     .exitCode = 0,
                     .log =
                         [](const Layout& l) {
                             std::vector<std::string> lines = {
                                 "Options: Invalid parent PID specified."};
                             for (const std::string& line : SwapLog(l)) {
                                 lines.push_back(line);
                             }
                             return lines;
                         },
                     .stages = SwapStages,
                     .tree = TreeAfter::swapped,
                     .sentinel = SentinelAfter::createdEmpty,
                     .out = {"Option parentpid requires a valid integer as an argument.\n"}});
    // Only the sentinel path points into the missing folder: the swap succeeds, the usual sentinel
    // is never created, and the missing folder must stay absent.
    cases.push_back({.name = "SentinelInAMissingFolderIsAWarning",
                     .arrange = PlainTree,
                     .arguments =
                         [](const Layout& l) {
                             std::vector<std::string> arguments = SwapArguments(l);
                             arguments.back() = l.missing + "/sentinel.txt";
                             return arguments;
                         },
                     .exitCode = 0,
                     .log =
                         [](const Layout& l) {
                             return SwapLog(l,
                                            {"Touching sentinel file " +
                                             Quoted(l.missing + "/sentinel.txt") + " failed (" +
                                             Message(std::errc::no_such_file_or_directory) + ")"});
                         },
                     .stages = SwapStages,
                     .tree = TreeAfter::swapped});

    // Failed folder checks: no stage runs.
    const auto checkCase = [](const char* name, std::function<void(const Layout&)> arrange,
                              std::function<std::vector<std::string>(const Layout&)> arguments,
                              std::function<std::string(const Layout&)> line) {
        // A failed folder check stops the run before any stage, so the usage data holds only the
        // start records and "end" (NoLines), and with the default .tree the disk must not change.
        return SwapCase{
            .name = name,
            .arrange = std::move(arrange),
            .arguments = std::move(arguments),
            .exitCode = 1,
            .log = [line](const Layout& l) { return std::vector<std::string>{line(l)}; },
            .stages = NoLines,
            .sentinel = SentinelAfter::absent,
            // The log line without its prefix; a path to something that is no folder is said
            // so rather than with the message of a cleared code.
            .reason =
                [line](const Layout& l) {
                    // For example, "Fatal: Prepared copy directory "X" invalid: " followed by the
                    // cleared message becomes "the swap failed: Prepared copy directory "X" is not
                    // a directory".
                    std::string text = "the swap failed: " + line(l).substr(std::strlen("Fatal: "));
                    const std::string cleared =
                        " invalid: " + std::error_code(0, std::system_category()).message();
                    if (text.ends_with(cleared)) {
                        text.replace(text.size() - cleared.size(), cleared.size(),
                                     " is not a directory");
                    }
                    return text;
                }};
    };
    // Builds an arguments function from two path functions, adding the usual --nowait, usage-data
    // and sentinel options.
    const auto swapOf = [](std::function<std::string(const Layout&)> velm,
                           std::function<std::string(const Layout&)> copy) {
        return [velm, copy](const Layout& l) {
            return std::vector<std::string>{"--velm", velm(l),      "--copy",
                                            copy(l),  "--nowait",   "--usagedata",
                                            l.usage,  "--sentinel", l.sentinel};
        };
    };
    const auto velmPath = [](const Layout& l) { return l.velm; };
    const auto copyPath = [](const Layout& l) { return l.copy; };
    const auto filePath = [](const Layout& l) { return l.programs + "/file.txt"; };
    const auto withFile = [](const Layout& l) {
        PlainTree(l);
        WriteFile(l.programs + "/file.txt", "a file");
    };
    // The message of error code zero; the expected log line ends with it when a given path exists
    // but is no folder.
    const std::string cleared = std::error_code(0, std::system_category()).message();
    cases.push_back(checkCase("InstalledFolderIsAFile", withFile, swapOf(filePath, copyPath),
                              [cleared](const Layout& l) {
                                  return "Fatal: Velm installation directory " +
                                         Quoted(l.programs + "/file.txt") + " invalid: " + cleared;
                              }));
    cases.push_back(checkCase("PreparedCopyIsAFile", withFile, swapOf(velmPath, filePath),
                              [cleared](const Layout& l) {
                                  return "Fatal: Prepared copy directory " +
                                         Quoted(l.programs + "/file.txt") + " invalid: " + cleared;
                              }));
    // The copy lies one folder further down, under programs/Elsewhere, so the two folders have
    // different parents.
    cases.push_back(checkCase(
        "DifferentParents",
        [](const Layout& l) {
            PlainTree(l);
            WriteFile(l.programs + "/Elsewhere/Copy/Velm.exe", "elsewhere");
        },
        swapOf(velmPath, [](const Layout& l) { return l.programs + "/Elsewhere/Copy"; }),
        [](const Layout& l) {
            return "Fatal: " + Quoted(l.velm) + " and " + Quoted(l.programs + "/Elsewhere/Copy") +
                   " do not have the same parent directory";
        }));

    // The two folders must be two real folders, neither inside the other, whatever the names.
    const auto linkPath = [](const Layout& l) { return l.programs + "/Link"; };
    // Makes programs/Link a directory link to target(l) beside the plain tree.
    const auto withLinkTo = [](std::function<std::string(const Layout&)> target) {
        return [target](const Layout& l) {
            PlainTree(l);
            stdfs::create_directory_symlink(target(l), l.programs + "/Link");
        };
    };
    const auto copyIsALink = [linkPath](const Layout& l) {
        return "Fatal: Prepared copy directory " + Quoted(linkPath(l)) + " is a symbolic link";
    };
    // Whatever the link points at, the same installed folder, a folder inside it or their common
    // parent, the report only says that the copy is a link.
    cases.push_back(checkCase("CopyIsALinkToTheInstalledFolder", withLinkTo(velmPath),
                              swapOf(velmPath, linkPath), copyIsALink));
    cases.push_back(checkCase("CopyIsALinkIntoTheInstalledFolder",
                              withLinkTo([](const Layout& l) { return l.velm + "/Data"; }),
                              swapOf(velmPath, linkPath), copyIsALink));
    cases.push_back(checkCase("CopyIsALinkToTheCommonParent",
                              withLinkTo([](const Layout& l) { return l.programs; }),
                              swapOf(velmPath, linkPath), copyIsALink));
    // A trailing slash makes a path lookup follow the link; the report still calls it a link and
    // quotes the name as given.
    cases.push_back(
        checkCase("CopyIsALinkNamedWithATrailingSeparator", withLinkTo(velmPath),
                  swapOf(velmPath, [](const Layout& l) { return l.programs + "/Link/"; }),
                  [](const Layout& l) {
                      return "Fatal: Prepared copy directory " + Quoted(l.programs + "/Link/") +
                             " is a symbolic link";
                  }));
    cases.push_back(checkCase("InstalledFolderIsALink", withLinkTo(velmPath),
                              swapOf(linkPath, copyPath), [linkPath](const Layout& l) {
                                  return "Fatal: Velm installation directory " +
                                         Quoted(linkPath(l)) + " is a symbolic link";
                              }));
    // velm + "/." names the same folder in another text; the report quotes both texts exactly as
    // given.
    cases.push_back(checkCase("SameFolderTwice", PlainTree,
                              swapOf(velmPath, [](const Layout& l) { return l.velm + "/."; }),
                              [](const Layout& l) {
                                  return "Fatal: " + Quoted(l.velm) + " and " +
                                         Quoted(l.velm + "/.") + " are the same directory";
                              }));
    // velm/Data/.. is the installed folder under another name, and the copy lies below it.
    cases.push_back(checkCase(
        "CopyInsideTheInstalledFolder",
        [](const Layout& l) {
            PlainTree(l);
            WriteFile(l.velm + "/Data/Sub/Velm.exe", "inside");
        },
        swapOf([](const Layout& l) { return l.velm + "/Data/.."; },
               [](const Layout& l) { return l.velm + "/Data/Sub"; }),
        [](const Layout& l) {
            return "Fatal: Prepared copy directory " + Quoted(l.velm + "/Data/Sub") +
                   " is inside Velm installation directory " + Quoted(l.velm + "/Data/..");
        }));

    // Whatever lies at the old folder's name is never replaced.
    for (const auto& [name, arrangeOld] :
         {std::pair<const char*, std::function<void(const Layout&)>>{
              "OldNameIsAFile", [](const Layout& l) { WriteFile(l.old, "precious"); }},
          std::pair<const char*, std::function<void(const Layout&)>>{
              "OldNameIsALink", [](const Layout& l) {
                  WriteFile(l.outside + "/keep.txt", "outside");
                  stdfs::create_symlink(l.outside + "/keep.txt", l.old);
              }}}) {
        // Both variants fail the first rename with file_exists and change nothing, so the file or
        // link at Velm.Old keeps its content or target.
        cases.push_back({.name = name,
                         .arrange =
                             [arrangeOld = arrangeOld](const Layout& l) {
                                 PlainTree(l);
                                 arrangeOld(l);
                             },
                         .arguments = SwapArguments,
                         .exitCode = 1,
                         .log =
                             [](const Layout& l) {
                                 return std::vector<std::string>{
                                     "Mavlet: Swapping prepared copy at " + Quoted(l.copy) +
                                         " to Velm installation at " + Quoted(l.velm),
                                     "Mavlet: Renaming " + Quoted(l.velm) + " to " + Quoted(l.old),
                                     "Mavlet: rename_1 stage failed: " +
                                         Message(std::errc::file_exists)};
                             },
                         .stages =
                             [](const Layout& l) {
                                 return std::vector<std::string>{
                                     RenameEv("rename_1", l.velm, "Velm.Old"),
                                     RenameEv("rename_1_failed", l.velm, "Velm.Old")};
                             }});
    }

    // The first rename fails: nothing changes on disk.
    cases.push_back(
        {.name = "OldFolderAlreadyPresent",
         .arrange =
             [](const Layout& l) {
                 PlainTree(l);
                 // Empty: a folder is never replaced by the move, not even an empty one.
                 stdfs::create_directories(l.old);
             },
         .arguments = SwapArguments,
         .exitCode = 1,
         .log =
             [](const Layout& l) {
                 // No .tree: the tree must equal its snapshot, the empty Velm.Old included.
                 return std::vector<std::string>{
                     "Mavlet: Swapping prepared copy at " + Quoted(l.copy) +
                         " to Velm installation at " + Quoted(l.velm),
                     "Mavlet: Renaming " + Quoted(l.velm) + " to " + Quoted(l.old),
                     "Mavlet: rename_1 stage failed: " + Message(std::errc::file_exists)};
             },
         .stages =
             [](const Layout& l) {
                 return std::vector<std::string>{RenameEv("rename_1", l.velm, "Velm.Old"),
                                                 RenameEv("rename_1_failed", l.velm, "Velm.Old")};
             },
         .reason =
             [](const Layout& l) {
                 return "the swap failed: cannot rename " + Quoted(l.velm) + " to " +
                        Quoted(l.old) + ": " + Message(std::errc::file_exists) + ". Log file: ";
             }});
    // With a trailing slash the old name is built inside the folder itself, as velm + "/.Old";
    // moving a folder into itself fails with invalid_argument and nothing changes.
    cases.push_back(
        {.name = "TrailingSeparatorPutsTheOldNameInsideTheFolder",
         .arrange = PlainTree,
         .arguments = swapOf([](const Layout& l) { return l.velm + "/"; }, copyPath),
         .exitCode = 1,
         .log =
             [](const Layout& l) {
                 return std::vector<std::string>{
                     "Mavlet: Swapping prepared copy at " + Quoted(l.copy) +
                         " to Velm installation at " + Quoted(l.velm + "/"),
                     "Mavlet: Renaming " + Quoted(l.velm + "/") + " to " + Quoted(l.velm + "/.Old"),
                     "Mavlet: rename_1 stage failed: " + Message(std::errc::invalid_argument)};
             },
         .stages =
             [](const Layout& l) {
                 return std::vector<std::string>{RenameEv("rename_1", l.velm + "/", ".Old"),
                                                 RenameEv("rename_1_failed", l.velm + "/", ".Old")};
             }});

    // In a folder with the sticky bit only an entry's owner may move or remove it: entries left
    // to root stop the unprivileged user's swap at the stage that touches them.
    cases.push_back(
        {.name = "SecondRenameFailsAndIsRolledBack",
         .arrange =
             [](const Layout& l) {
                 // The sticky bit on programs plus a Copy still owned by root: the unprivileged
                 // owner of Velm may rename Velm but not Copy, so rename_2 fails with
                 // operation_not_permitted and Velm.Old is renamed back.
                 PlainTree(l);
                 ::chmod(l.programs.c_str(), 01777);
                 GiveToNobody(l.velm);
             },
         .arguments = SwapArguments,
         .exitCode = 1,
         .log =
             [](const Layout& l) {
                 return std::vector<std::string>{
                     "Mavlet: Swapping prepared copy at " + Quoted(l.copy) +
                         " to Velm installation at " + Quoted(l.velm),
                     "Mavlet: Renaming " + Quoted(l.velm) + " to " + Quoted(l.old),
                     "Mavlet: Renaming " + Quoted(l.copy) + " to " + Quoted(l.velm),
                     "Mavlet: rename_2 stage failed: " +
                         Message(std::errc::operation_not_permitted),
                     "Mavlet: Second rename failed; attempting to rename " + Quoted(l.old) +
                         " back to " + Quoted(l.velm),
                     "Mavlet: Renaming " + Quoted(l.old) + " to " + Quoted(l.velm)};
             },
         .stages =
             [](const Layout& l) {
                 return std::vector<std::string>{RenameEv("rename_1", l.velm, "Velm.Old"),
                                                 Ev("rename_1_succeeded"),
                                                 RenameEv("rename_2", l.copy, "Velm"),
                                                 RenameEv("rename_2_failed", l.copy, "Velm"),
                                                 RenameEv("rollback_rename_1", l.old, "Velm"),
                                                 Ev("rollback_rename_1_succeeded")};
             },
         .unprivileged = true,
         .reason =
             [](const Layout& l) {
                 return "the swap failed: cannot rename " + Quoted(l.copy) + " to " +
                        Quoted(l.velm) + ": " + Message(std::errc::operation_not_permitted) +
                        "; the old installation was put back. Log file: ";
             }});
    cases.push_back(
        {.name = "DeleteFailsAndTheSentinelIsNotTouched",
         .arrange =
             [](const Layout& l) {
                 // Velm and Copy go to the unprivileged user, but Velm/Locked and its file stay
                 // with root under the sticky bit, so both renames succeed and the delete of
                 // Velm.Old stops at kept.txt.
                 PlainTree(l);
                 WriteFile(l.velm + "/Locked/kept.txt", "kept");
                 ::chmod(l.programs.c_str(), 01777);
                 GiveToNobody(l.velm);
                 GiveToNobody(l.copy);
                 // Root's file in root's sticky folder: the owner of the tree cannot
                 // remove it.
                 ::lchown((l.velm + "/Locked").c_str(), 0, 0);
                 ::lchown((l.velm + "/Locked/kept.txt").c_str(), 0, 0);
                 ::chmod((l.velm + "/Locked").c_str(), 01777);
                 ExistingSentinel(l);
                 GiveToNobody(l.sentinel);
             },
         .arguments = SwapArguments,
         .exitCode = 1,
         .log =
             [](const Layout& l) {
                 // The entry that could not be removed is named, with the reason.
                 return SwapLog(l, {"Cannot delete " + Quoted(l.old + "/Locked/kept.txt") + ": " +
                                        Message(std::errc::operation_not_permitted),
                                    "Mavlet: Delete stage failed: " +
                                        Message(std::errc::operation_not_permitted)});
             },
         .stages =
             [](const Layout& l) {
                 return std::vector<std::string>{RenameEv("rename_1", l.velm, "Velm.Old"),
                                                 Ev("rename_1_succeeded"),
                                                 RenameEv("rename_2", l.copy, "Velm"),
                                                 Ev("rename_2_succeeded"),
                                                 DeleteEv("delete", l.old),
                                                 DeleteEv("delete_failed", l.old)};
             },
         .tree = TreeAfter::oldFolderLeft,
         .sentinel = SentinelAfter::untouched,
         .unprivileged = true,
         .reason =
             [](const Layout& l) {
                 return "the swap failed: the new version is in place, but the old one "
                        "could not be deleted (" +
                        Message(std::errc::operation_not_permitted) + "): remove " + Quoted(l.old) +
                        " before the next run. Log file: ";
             }});

    // The host application runs: the swap is refused, between "start" and "end" nothing.
    for (const char* image : {"Velm.exe", "velm.exe", "VELM.EXE"}) {
        // Each spelling of the image name must stop the run. All three cases share one name; the
        // instantiation appends the image name to tell them apart.
        cases.push_back(
            {.name = "VelmRunning",
             .arrange = PlainTree,
             .arguments = SwapArguments,
             .exitCode = 3,
             .log =
                 [](const Layout&) {
                     return std::vector<std::string>{"Mavlet: Velm is running, aborting operation"};
                 },
             .stages = NoLines,
             .velmImage = image,
             .reason =
                 [](const Layout&) {
                     return std::string("Velm is running; nothing was changed. Log file: ");
                 }});
    }
    return cases;
}

class MavletSwapCaseTest : public MavletProcessTest,
                           public ::testing::WithParamInterface<SwapCase> {
protected:
    // Everything a case arranges, from scratch.
    void Arrange(const SwapCase& c) {
        // Every attempt starts clean: removing the home also removes the log file, and removing
        // the state folder removes the usage data and the sentinel.
        for (const std::string& folder :
             {layout_.programs, layout_.outside, layout_.state, layout_.missing, home_.string()}) {
            stdfs::remove_all(folder);
        }
        stdfs::create_directories(home_);
        stdfs::create_directories(layout_.state);
        c.arrange(layout_);
        // Home and state go to the unprivileged user only after arrange, so the tool can write its
        // log, usage data and sentinel there.
        if (c.unprivileged) {
            GiveToNobody(home_);
            GiveToNobody(layout_.state);
        }
    }

    // Built from dir_, a base-class member, which therefore already exists.
    Layout layout_{dir_.root()};
};

TEST_P(MavletSwapCaseTest, Run) {
    const SwapCase& c = GetParam();
    std::unique_ptr<kestrun_test::RenamedSleeper> velm;
    Snapshot before;
    Snapshot outsideBefore;
    Outcome outcome;
    std::time_t runStart = 0;
    // At most five attempts: a run that reports Velm running (exit code 3) when the case expects
    // another code is arranged again and retried; any other outcome ends the loop.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Arrange(c);
        before = TakeSnapshot(layout_.programs);
        outsideBefore = TakeSnapshot(layout_.outside);
        // With velmImage, a copy of /bin/sleep runs under that name during the run; without it,
        // the test first waits until no process of that name is seen.
        if (!c.velmImage.empty()) {
            velm = std::make_unique<kestrun_test::RenamedSleeper>(c.velmImage);
            ASSERT_GT(velm->pid(), 0);
            ASSERT_TRUE(velm->WaitUntilRunningUnderItsName());
        } else {
            WaitUntilNoVelmRuns();
        }
        // runStart and runEnd bracket the run in whole seconds for the check of a touched
        // sentinel's time.
        runStart = std::time(nullptr);
        outcome = Run(c.arguments(layout_),
                      c.unprivileged ? std::optional<uid_t>(KNobody) : std::nullopt);
        // A Velm process of another test program may have come and gone meanwhile.
        if (outcome.exitCode != 3 || c.exitCode == 3) {
            break;
        }
    }
    const std::time_t runEnd = std::time(nullptr);
    // Stop also runs in the destructor; calling it here ends the process before the checks begin.
    if (velm) {
        velm->Stop();
    }

    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out;
    for (const std::string& text : c.out) {
        EXPECT_THAT(outcome.out, HasSubstr(text));
    }
    EXPECT_THAT(outcome.out, Not(HasSubstr(KWaitingText)));
    // A run that did not swap ends with one line on standard error: the reason, and the log.
    if (c.exitCode == 0) {
        // A successful run writes no exit line at all.
        EXPECT_THAT(outcome.out, Not(HasSubstr("Mavlet: Exit code")));
    } else {
        // The expected start of the exit line, code and reason; its remainder, ". Log file: " with
        // the quoted path and a line end, must be the very end of the output.
        const std::string line = "Mavlet: Exit code " + std::to_string(c.exitCode) + ", " +
                                 (c.reason ? c.reason(layout_) : std::string());
        EXPECT_THAT(outcome.out, HasSubstr(line));
        const std::optional<stdfs::path> logFile = FindLogFile();
        ASSERT_TRUE(logFile.has_value());
        const std::string ending = ". Log file: " + Quoted(logFile->string()) + "\n";
        EXPECT_TRUE(outcome.out.ends_with(ending)) << outcome.out;
        // find equal to rfind means the exit line appears exactly once.
        EXPECT_EQ(outcome.out.find(line), outcome.out.rfind("Mavlet: Exit code"));
    }

    // The log: the replayed parse error first, then exactly the tool's lines.
    const std::vector<std::string> log = ToolLogLines();
    // Compared whole: any extra or missing line of the tool's own is a failure.
    EXPECT_EQ(log, ExpectedToolLog(c.log(layout_), c.exitCode));
    if (!c.parseError.empty()) {
        // The output's first line must be the parse error; it must also appear in the log with
        // "Options: Error: " before it, ahead of the tool's start line.
        const std::string error = outcome.out.substr(0, outcome.out.find('\n'));
        EXPECT_THAT(error, HasSubstr(c.parseError));
        const std::vector<std::string> all = LogLines();
        ExpectInOrder(all, {"Options: Error: " + error, "Mavlet: Start"});
    }

    // The usage data: exactly the expected lines, in order.
    if (c.stages) {
        // The header comes in this order: pid, then the optional parent pid, then the commit, then
        // the stamped start.
        std::vector<std::string> expected = {"pid=" + std::to_string(outcome.pid)};
        if (c.parentPid) {
            expected.push_back("parent_pid=" + std::to_string(*c.parentPid));
        }
        expected.push_back("commit_id=" + CommitText());
        expected.push_back(Ev("start"));
        for (const std::string& line : c.stages(layout_)) {
            expected.push_back(line);
        }
        expected.push_back(Ev("end"));
        EXPECT_EQ(UsageLines(kestrun_test::read_file(layout_.usage)), expected);
        // The usage file must be readable and writable by its owner only, mode 0600.
        EXPECT_EQ(stdfs::status(layout_.usage).permissions() & stdfs::perms::all,
                  stdfs::perms::owner_read | stdfs::perms::owner_write);
    } else {
        EXPECT_FALSE(stdfs::exists(layout_.usage));
    }

    // The disk.
    const Snapshot after = TakeSnapshot(layout_.programs);
    switch (c.tree) {
    case TreeAfter::unchanged:
        EXPECT_EQ(after, before);
        break;
    case TreeAfter::swapped:
        EXPECT_EQ(after, Swapped(before));
        break;
    case TreeAfter::oldFolderLeft: {
        // The new installation is in place; what the delete could not remove stays behind.
        Snapshot installed;
        // Only the installed folder is compared with the copy's entries; Velm.Old may hold any
        // remainder, but kept.txt must still be there.
        for (const auto& [key, value] : after) {
            if (key == "Velm" || key.starts_with("Velm/")) {
                installed[key] = value;
            }
        }
        Snapshot copied;
        for (const auto& [key, value] : Swapped(before)) {
            if (key == "Velm" || key.starts_with("Velm/")) {
                copied[key] = value;
            }
        }
        EXPECT_EQ(installed, copied);
        EXPECT_EQ(after.count("Copy"), 0u);
        EXPECT_EQ(after.count("Velm.Old/Locked/kept.txt"), 1u);
        break;
    }
    }
    // Links are moved and deleted as links: what they point to stays as it was.
    EXPECT_EQ(TakeSnapshot(layout_.outside), outsideBefore);
    // The missing folder is never created, not even by the case whose sentinel lies inside it.
    EXPECT_FALSE(stdfs::exists(layout_.missing));

    switch (c.sentinel) {
    case SentinelAfter::absent:
        EXPECT_FALSE(stdfs::exists(layout_.sentinel));
        break;
    case SentinelAfter::createdEmpty:
        ASSERT_TRUE(stdfs::is_regular_file(layout_.sentinel));
        EXPECT_EQ(stdfs::file_size(layout_.sentinel), 0u);
        break;
    case SentinelAfter::touched: {
        EXPECT_EQ(kestrun_test::read_file(layout_.sentinel), KSentinelContent);
        // The time of the run, in whole seconds.
        const struct timespec time = ModificationTime(layout_.sentinel);
        EXPECT_GE(time.tv_sec, runStart);
        EXPECT_LE(time.tv_sec, runEnd);
        // The fraction must be zero, since the expected time is given in whole seconds.
        EXPECT_EQ(time.tv_nsec, 0);
        break;
    }
    case SentinelAfter::untouched: {
        EXPECT_EQ(kestrun_test::read_file(layout_.sentinel), KSentinelContent);
        const struct timespec time = ModificationTime(layout_.sentinel);
        EXPECT_EQ(time.tv_sec, KOldTime);
        EXPECT_EQ(time.tv_nsec, 0);
        break;
    }
    }
}

// A test's name is the case name followed by the image name with each non-alphanumeric byte made
// '_', e.g. VelmRunning and "velm.exe" give VelmRunningvelm_exe.
INSTANTIATE_TEST_SUITE_P(Cases, MavletSwapCaseTest, ::testing::ValuesIn(SwapCases()),
                         [](const ::testing::TestParamInfo<SwapCase>& info) {
                             std::string name = info.param.name;
                             for (const char c : info.param.velmImage) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                             }
                             return name;
                         });

// ---------------------------------------------------------------------------------------------

TEST_F(MavletProcessTest, LogFileLiesInTheHostPreferencesFolderOrInLogFilesDir) {
    // A run without arguments exits 2 but still writes its log, found below home/.config/Kestrun
    // in a "Velm ..." folder's Preferences.
    EXPECT_EQ(Run({}).exitCode, 2);
    const std::optional<stdfs::path> file = FindLogFile();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->parent_path().filename(), "Preferences");
    EXPECT_THAT(file->parent_path().parent_path().filename().string(), StartsWith("Velm "));
    EXPECT_EQ(file->parent_path().parent_path().parent_path(), home_ / ".config" / "Kestrun");

    // With the home removed and a debug options file naming -LogFilesDir, the log must go into
    // that folder and no Mavlet.txt may appear below the home.
    stdfs::remove_all(home_);
    const stdfs::path logs = dir_.root() / "logs";
    stdfs::create_directories(logs);
    WriteFile(dir_.root() / "options.txt", "-LogFilesDir=" + logs.string() + "\n");
    extraEnvironment_ = {"VELMDEBUGOPTIONS=" + (dir_.root() / "options.txt").string()};
    EXPECT_EQ(Run({}).exitCode, 2);
    EXPECT_FALSE(FindLogFile().has_value());
    EXPECT_THAT(kestrun_test::read_file((logs / "Mavlet.txt").string()),
                HasSubstr("Fatal: Mavlet incorrectly invoked"));
}

// The start-up report's digests are those of the executable file that runs, whole, and of its
// code as stored and as loaded.
TEST_F(MavletProcessTest, TheStartupDigestsDescribeTheExecutableThatRuns) {
    EXPECT_EQ(Run({}).exitCode, 2);
    // Exactly three numbered digest lines of 32 hex digits must be found; the first is compared
    // with an MD5 computed here, and the other two with each other.
    const std::regex checksum("^Init: Checksum ([123]): ([0-9a-f]{32})$");
    std::map<std::string, std::string> digests;
    for (const std::string& line : LogLines()) {
        std::smatch match;
        if (std::regex_match(line, match, checksum)) {
            digests[match[1]] = match[2];
        }
    }
    ASSERT_EQ(digests.size(), 3u);
    EXPECT_EQ(digests["1"], kestrun_test::FileMd5(MAVLET_EXE));
    EXPECT_EQ(digests["2"], digests["3"]);
}

// The tool waits for the process that started it, also after the system has handed the orphan
// to another parent, and notices its exit within a second. The "parentpid" option only feeds
// the usage data.
TEST_F(MavletProcessTest, WaitEndsWithinASecondOfTheStartingProcessExit) {
    const Layout l(dir_.root());
    PlainTree(l);
    stdfs::create_directories(l.state);
    const std::string pidFile = dir_.file("tool.pid");
    WaitUntilNoVelmRuns();

    // The starter is a forked child that starts the tool and then exits, so the tool goes to
    // another parent and is no child of the test.
    const pid_t starter = ::fork();
    if (starter == 0) {
        const pid_t tool = Start(
            {"--velm", l.velm, "--copy", l.copy, "--usagedata", l.usage, "--parentpid", "4242"});
        // The pid goes through a file, since the starter's memory is not shared with the test.
        std::ofstream(pidFile) << tool;
        // Stay until the tool has begun waiting, and a while longer: it must still wait.
        bool started = false;
        // Polls up to 3000 times 10 ms for the start record, which the tool writes before it
        // begins to wait.
        for (int i = 0; i < 3000 && tool > 0 && !started; ++i) {
            started = kestrun_test::read_file(l.usage).find("=start\r\n") != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // No rename_1 event 400 ms after start means the tool was still waiting when its starter
        // left.
        const bool stillWaiting =
            kestrun_test::read_file(l.usage).find("=rename_1") == std::string::npos;
        ::_exit(started && stillWaiting ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    // The moment the starter was reaped; the first rename must follow within a second of it.
    const auto starterGone = std::chrono::system_clock::now();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the tool did not start, or did not wait: " << kestrun_test::read_file(l.usage);

    // The tool is no child of ours: its usage data tells when it is done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (kestrun_test::read_file(l.usage).find("=end\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The "0" prefix turns an empty file into 0 instead of a stoi exception; "0" followed by
    // "1234" still reads as 1234.
    const pid_t tool = std::stoi("0" + kestrun_test::read_file(pidFile));
    ASSERT_GT(tool, 0);
    // A tool still waiting after the 60 s deadline is killed, so it does not outlive the test.
    if (kestrun_test::read_file(l.usage).find("=end\r\n") == std::string::npos) {
        ::kill(tool, SIGKILL);
        FAIL() << "the tool still waits";
    }
    // "end" comes before the last log lines and the flush of the output at exit.
    while (IsRunning(tool) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const std::string text = kestrun_test::read_file(l.usage);
    EXPECT_EQ(UsageLines(text),
              (std::vector<std::string>{
                  "pid=" + std::to_string(tool), "parent_pid=4242", "commit_id=" + CommitText(),
                  Ev("start"), RenameEv("rename_1", l.velm, "Velm.Old"), Ev("rename_1_succeeded"),
                  RenameEv("rename_2", l.copy, "Velm"), Ev("rename_2_succeeded"),
                  DeleteEv("delete", l.old), Ev("delete_succeeded"), Ev("end")}));
    // The first event after the wait.
    const std::size_t rename = text.find("=rename_1 ");
    ASSERT_NE(rename, std::string::npos);
    // rfind from the rename event finds the CR LF that ends the line before it; + 2 steps to the
    // stamp at the start of the rename line.
    const std::size_t lineStart = text.rfind("\r\n", rename) + 2;
    const auto waitEnded = EventTime(text.substr(lineStart));
    EXPECT_LT(waitEnded - starterGone, std::chrono::seconds(1));

    EXPECT_THAT(kestrun_test::read_file(OutputFile()),
                HasSubstr(std::string(KWaitingText) +
                          " (you can avoid this by adding --nowait to the command line)...\n"));
    EXPECT_EQ(ToolLogLines(),
              ExpectedToolLog({"Scanner: Waiting for completion of parent process.",
                               "Mavlet: Swapping prepared copy at " + Quoted(l.copy) +
                                   " to Velm installation at " + Quoted(l.velm),
                               "Mavlet: Renaming " + Quoted(l.velm) + " to " + Quoted(l.old),
                               "Mavlet: Renaming " + Quoted(l.copy) + " to " + Quoted(l.velm),
                               "Mavlet: Deleting " + Quoted(l.old)},
                              0));
    // Velm.Old is gone and Copy has become Velm: only the new installation remains.
    EXPECT_EQ(Tree(l.programs), (std::set<std::string>{"Velm/", "Velm/Velm.exe=new program",
                                                       "Velm/Data/", "Velm/Data/b.txt=new data"}));
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Hostile and careless callers.

class MavletSafetyTest : public MavletProcessTest {
protected:
    // Every safety test has a state folder and starts only once no Velm process is seen.
    MavletSafetyTest() {
        stdfs::create_directories(l_.state);
        WaitUntilNoVelmRuns();
    }
    Layout l_{dir_.root()};
};

// A bind mount inside the old installation: its files survive, the removal names it, and the
// delete stage fails.
TEST_F(MavletSafetyTest, TreeRemovalNeverEntersAMountPoint) {
    PlainTree(l_);
    WriteFile(l_.outside + "/mounted.txt", "on another mount");
    stdfs::create_directories(l_.velm + "/Data/mnt");
    // Velm/Data/mnt shows the outside folder's files through a bind mount; the first rename
    // carries the mount point along to Velm.Old, which is why both paths are unmounted afterwards.
    if (::mount(l_.outside.c_str(), (l_.velm + "/Data/mnt").c_str(), nullptr, MS_BIND, nullptr) !=
        0) {
        GTEST_SKIP() << "bind mounts need root and mount privileges: " << std::strerror(errno);
    }
    const Outcome outcome = Run(SwapArguments(l_));
    ::umount2((l_.old + "/Data/mnt").c_str(), MNT_DETACH);
    ::umount2((l_.velm + "/Data/mnt").c_str(), MNT_DETACH);
    // The delete stage fails with cross_device_link, yet the new program is in place and the
    // mounted file keeps its content.
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out;
    EXPECT_EQ(kestrun_test::read_file(l_.outside + "/mounted.txt"), "on another mount");
    const std::vector<std::string> log = ToolLogLines();
    ExpectInOrder(log, {"Mavlet: Deleting " + Quoted(l_.old),
                        "Not deleting mount point " + Quoted(l_.old + "/Data/mnt"),
                        "Mavlet: Delete stage failed: " + Message(std::errc::cross_device_link)});
    EXPECT_TRUE(stdfs::exists(l_.old + "/Data/mnt"));
    EXPECT_EQ(kestrun_test::read_file(l_.velm + "/Velm.exe"), "new program");
}

// Made by descriptor: the path of the deepest folder is far longer than the system allows.
void MakeDeepTree(const std::string& top, int levels) {
    stdfs::create_directories(top);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Each level is made and opened relative to the one above, and the older descriptor is then
    // closed, so at most two are open at once and no path longer than "d" is ever given to the
    // system.
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << i;
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0) << i;
        fd = next;
    }
    const int file = ::openat(fd, "leaf.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0);
    ::close(file);
    ::close(fd);
}

// Ten thousand levels below Velm/Deep and a limit of 256 descriptors: the delete of Velm.Old must
// still remove them all.
TEST_F(MavletSafetyTest, TenThousandLevelsGoWithFewDescriptorsAndTheDefaultStack) {
    PlainTree(l_);
    MakeDeepTree(l_.velm + "/Deep", 10000);
    fileLimit_ = 256;
    const Outcome outcome = Run(SwapArguments(l_));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out;
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(l_.old)));
    EXPECT_EQ(Tree(l_.programs), (std::set<std::string>{"Velm/", "Velm/Velm.exe=new program",
                                                        "Velm/Data/", "Velm/Data/b.txt=new data"}));
}

// The name with U+FFFD in place of the bad byte exists: the tool must not take it for the
// name given.
TEST_F(MavletSafetyTest, ArgumentsThatAreNotUtf8AreABadInvocation) {
    PlainTree(l_);
    WriteFile(l_.programs + "/Velm\xEF\xBF\xBD/Velm.exe", "another folder");
    const Snapshot before = TakeSnapshot(l_.programs);
    // Each argument ends in a byte that is not valid UTF-8: once in a separate value, once joined
    // to its option with "=". The message names the option in quotes.
    for (const auto& [arguments, option] :
         {std::pair{std::vector<std::string>{"--velm", l_.programs + "/Velm\xFF", "--copy", l_.copy,
                                             "--nowait"},
                    std::string("'--velm'")},
          std::pair{
              std::vector<std::string>{"--velm", l_.velm, "--copy=" + l_.copy + "\xC3", "--nowait"},
              std::string("'--copy'")}}) {
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.out;
        EXPECT_THAT(outcome.out, HasSubstr("for option " + option + " is not valid UTF-8"));
        // Every bad run leaves the programs tree as it was, the U+FFFD folder included.
        EXPECT_EQ(TakeSnapshot(l_.programs), before);
    }
}

// A racer flips the sentinel's name between a link to an outside file and nothing; the
// outside file is never changed. Links, FIFOs and folders at the name are only a warning.
TEST_F(MavletSafetyTest, TheSentinelIsNeverReachedThroughALinkNorTruncated) {
    const std::string outsideFile = l_.outside + "/precious.txt";
    WriteFile(outsideFile, "precious");
    SetModificationTime(outsideFile, KOldTime);
    std::atomic<bool> stop{false};
    // The racer alternates, as fast as it can, between a link at the sentinel name and no entry
    // there, during all 15 runs.
    std::thread racer([&] {
        while (!stop) {
            ::symlink(outsideFile.c_str(), l_.sentinel.c_str());
            ::unlink(l_.sentinel.c_str());
        }
    });
    for (int run = 0; run < 15; ++run) {
        stdfs::remove_all(l_.programs);
        PlainTree(l_);
        const Outcome outcome = Run(SwapArguments(l_));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.out;
        ::unlink(l_.sentinel.c_str());
    }
    stop = true;
    racer.join();
    EXPECT_EQ(kestrun_test::read_file(outsideFile), "precious");
    EXPECT_EQ(ModificationTime(outsideFile).tv_sec, KOldTime);

    // Each kind stays at the name for a whole run and must produce its warning: a link gives
    // too_many_symbolic_link_levels, a FIFO invalid_argument, a folder is_a_directory.
    const std::vector<std::pair<std::function<void()>, std::errc>> kinds = {
        {[&] { stdfs::create_symlink(outsideFile, l_.sentinel); },
         std::errc::too_many_symbolic_link_levels},
        {[&] { ASSERT_EQ(::mkfifo(l_.sentinel.c_str(), 0600), 0); }, std::errc::invalid_argument},
        {[&] { stdfs::create_directory(l_.sentinel); }, std::errc::is_a_directory}};
    for (const auto& [arrange, reason] : kinds) {
        stdfs::remove_all(l_.programs);
        stdfs::remove_all(l_.sentinel);
        PlainTree(l_);
        arrange();
        const Outcome outcome = Run(SwapArguments(l_));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.out;
        EXPECT_TRUE(mavlet_test::HasLine(ToolLogLines(), "Touching sentinel file " +
                                                             Quoted(l_.sentinel) + " failed (" +
                                                             Message(reason) + ")"));
    }
    EXPECT_EQ(kestrun_test::read_file(outsideFile), "precious");
    EXPECT_EQ(ModificationTime(outsideFile).tv_sec, KOldTime);
}

TEST_F(MavletSafetyTest, UsageDataIsNeverReachedThroughALinkAndConcurrentRunsLoseNoLine) {
    const std::string outsideFile = l_.outside + "/precious.txt";
    WriteFile(outsideFile, "precious");
    // The usage name is a link to the outside file: the run still succeeds, logs that it cannot
    // open the usage data, and the outside file keeps its text.
    stdfs::create_symlink(outsideFile, l_.usage);
    PlainTree(l_);
    Outcome outcome = Run(SwapArguments(l_));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out;
    EXPECT_EQ(kestrun_test::read_file(outsideFile), "precious");
    EXPECT_TRUE(mavlet_test::HasLine(ToolLogLines(),
                                     "Mavlet: Cannot open usage data file " + Quoted(l_.usage) +
                                         ": " + Message(std::errc::too_many_symbolic_link_levels)));

    // Many runs at once, each failing its folder check at once: every line of each arrives.
    stdfs::remove(l_.usage);
    // Twelve runs start before any is waited for, all appending to one usage file; each writes
    // exactly four lines since its folder check fails at once, so 48 lines in all.
    constexpr int KRuns = 12;
    std::vector<pid_t> pids;
    for (int i = 0; i < KRuns; ++i) {
        pids.push_back(Start({"--velm", l_.missing + "/Velm", "--copy", l_.missing + "/Copy",
                              "--nowait", "--usagedata", l_.usage}));
    }
    for (const pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    }
    const std::vector<std::string> lines = UsageLines(kestrun_test::read_file(l_.usage));
    for (const std::string text : {"pid=", "commit_id=", "T=start", "T=end"}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.starts_with(text); }),
                  KRuns)
            << text;
    }
    EXPECT_EQ(lines.size(), 4u * KRuns);
}

// The launcher exits before the tool's main runs: the tool's parent is then process 1, and
// there is nothing to wait for.
TEST_F(MavletSafetyTest, AnOrphanOfInitDoesNotWait) {
    PlainTree(l_);
    std::vector<std::string> argv = {MAVLET_EXE, "--velm",      l_.velm, "--copy",
                                     l_.copy,    "--usagedata", l_.usage};
    std::vector<char*> argp;
    for (std::string& a : argv) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);
    std::vector<std::string> env = Environment();
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    const std::string work = work_.string();
    // The launcher forks the future tool and exits at once; the grandchild waits up to 5 s until
    // its parent is process 1 and only then execs the tool, without --nowait.
    const pid_t launcher = ::fork();
    if (launcher == 0) {
        if (::fork() == 0) {
            // Wait until orphaned, then become the tool: its parent is process 1 from the start.
            for (int i = 0; i < 500 && ::getppid() != 1; ++i) {
                ::usleep(10000);
            }
            // Output goes to /dev/null: the tool is no child of the test, so only the usage file
            // shows how the run ended.
            const int null = ::open("/dev/null", O_WRONLY);
            if (::getppid() != 1 || null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 ||
                ::chdir(work.c_str()) != 0) {
                ::_exit(0); // handed to a reaper other than init
            }
            ::execve(argp[0], argp.data(), envp.data());
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (kestrun_test::read_file(l_.usage).find("=end\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // No usage file means the grandchild never ran the tool, since its parent never became process
    // 1.
    if (!stdfs::exists(l_.usage)) {
        GTEST_SKIP() << "orphans go to a reaper other than process 1 here";
    }
    EXPECT_THAT(kestrun_test::read_file(l_.usage), HasSubstr("=delete_succeeded\r\n"));
    EXPECT_THAT(kestrun_test::read_file(l_.usage), HasSubstr("=end\r\n"));
}

TEST_F(MavletSafetyTest, AProcessListThatCannotBeReadChangesNothing) {
    PlainTree(l_);
    const Snapshot before = TakeSnapshot(l_.programs);
    // The tool's child gets a private, empty /proc; exit code 125 from Start's child means that
    // could not be set up.
    emptyProc_ = true;
    const Outcome outcome = Run(SwapArguments(l_));
    if (outcome.exitCode == 125) {
        GTEST_SKIP() << "a private /proc needs root and mount privileges";
    }
    if (outcome.out.find("Sanitizer") != std::string::npos) {
        GTEST_SKIP() << "the sanitizer runtime itself needs /proc: " << outcome.out;
    }
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out;
    EXPECT_EQ(TakeSnapshot(l_.programs), before);
    // The log must name the failed process query.
    EXPECT_THAT(ToolLogLines(), ::testing::Contains(HasSubstr("RunningProcessesByName")));
}

// A host application's folder that cannot be made: a file stands where it, or a folder above it,
// must go. The one line names the folder that failed and the system's reason, nothing is logged
// and nothing is swapped.
TEST_F(MavletSafetyTest, AFolderThatCannotBeMadeIsOneLineNamingItAndExitOne) {
    // The host's folders are built from its build info below the home; each case puts a file at
    // one of them, or at a folder above it, to block its creation.
    const BuildInfo host(KVelmApplicationName, KVelmShortVersion);
    const std::string preferences = std::string(".config/") + host.GetMakerName() + "/" +
                                    host.GetNameAndVersion() + "/Preferences";
    const std::string data = std::string(".local/share/") + host.GetMakerName();
    const std::string database = data + "/" + host.GetApplicationName() + " Database";
    const std::string cache = data + "/Cache";
    struct Case {
        std::string blocker;
        std::string folder;
        std::errc reason;
    };
    const Case cases[] = {
        {preferences, preferences, std::errc::file_exists},
        {database, database, std::errc::file_exists},
        {cache, cache, std::errc::file_exists},
        // Above the folder: the XDG folders themselves, the product's data folder.
        {".config", preferences, std::errc::not_a_directory},
        {".local/share", cache, std::errc::not_a_directory},
        {data, cache, std::errc::not_a_directory},
    };
    PlainTree(l_);
    const Snapshot before = TakeSnapshot(l_.programs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocker);
        stdfs::remove_all(home_);
        WriteFile(home_ / c.blocker, "a file in the folder's place");
        const Outcome outcome = Run(SwapArguments(l_));
        EXPECT_EQ(outcome.exitCode, 1) << outcome.out;
        // The output must be exactly this one line, with nothing else on standard output or
        // standard error.
        EXPECT_EQ(outcome.out, "Mavlet: Cannot create the folder " +
                                   Quoted((home_ / c.folder).string()) + ": " + Message(c.reason) +
                                   "\n");
        EXPECT_FALSE(FindLogFile().has_value());
        EXPECT_EQ(TakeSnapshot(l_.programs), before);
    }
}

TEST_F(MavletSafetyTest, AClosedStandardOutputNeverKillsTheTool) {
    // Both modes leave descriptor 1 unusable; the tool must still exit 0 and complete the swap.
    for (const StdoutMode mode : {StdoutMode::closed, StdoutMode::brokenPipe}) {
        stdfs::remove_all(l_.programs);
        stdfs::remove_all(l_.usage);
        PlainTree(l_);
        stdoutMode_ = mode;
        // A bad parent id is reported on standard output, and the swap goes on.
        const Outcome outcome = Run({"--velm", l_.velm, "--copy", l_.copy, "--usagedata", l_.usage,
                                     "--sentinel", l_.sentinel, "--nowait", "--parentpid", "12x"});
        // The mode is printed as its number, to tell which mode failed.
        EXPECT_EQ(outcome.exitCode, 0) << static_cast<int>(mode) << outcome.out;
        EXPECT_EQ(kestrun_test::read_file(l_.velm + "/Velm.exe"), "new program");
        // Nothing meant for the console went into a file the tool opened.
        EXPECT_THAT(kestrun_test::read_file(l_.usage), Not(HasSubstr("parentpid")));
    }
}

} // namespace

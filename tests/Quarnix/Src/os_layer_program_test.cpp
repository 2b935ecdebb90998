// The OS layer's start-up and shut-down, and the process-wide globals around them, watched from
// outside a whole process: the program brings the layer up and down as the tool does, with every
// folder of the user in a test folder.

#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

struct ProgramRun {
    int status = 0;
    std::string output;
    std::string errors;

    bool ExitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    // The "key=value" line of the standard output; empty when there is none.
    std::string Value(const std::string& key) const {
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(key + "=", 0) == 0) {
                return line.substr(key.size() + 1);
            }
        }
        return {};
    }
    bool Says(const std::string& line) const {
        return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
    }
    std::string Describe() const { return "stdout:\n" + output + "\nstderr:\n" + errors; }
};

// Runs the program with HOME, the XDG folders, the registry and the debug options in `dir`.
ProgramRun RunProgram(const kestrun_test::TempDir& dir, const std::vector<std::string>& switches,
                      const std::string& options = "") {
    std::ofstream(dir.file("Options.txt")) << options;
    const std::map<std::string, std::string> overrides = {
        {"HOME", dir.file("home")},
        {"XDG_CONFIG_HOME", dir.file("config")},
        {"XDG_DATA_HOME", dir.file("data")},
        {"XDG_CACHE_HOME", dir.file("cache")},
        {"XDG_CONFIG_DIRS", dir.file("etc")},
        {"TMPDIR", dir.str()},
        {"KESTRUN_REGISTRY_DIR", dir.file("registry")},
        {"VELMDEBUGOPTIONS", dir.file("Options.txt")},
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (overrides.count(name) == 0 && name != "ADDITIONALVELMDEBUGOPTIONS") {
            environment.push_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        environment.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    std::vector<std::string> arguments = {OS_LAYER_PROGRAM};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const std::string outputFile = dir.file("program-output.txt");
    const std::string errorFile = dir.file("program-errors.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    if (spawned != 0) {
        run.status = -1;
        run.errors = std::string("cannot start the program: ") + std::strerror(spawned);
        return run;
    }
    while (::waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
    }
    run.output = kestrun_test::read_file(outputFile);
    run.errors = kestrun_test::read_file(errorFile);
    return run;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Checks that each part is found on a line of its own, after the line of the part before.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& parts) {
    const std::vector<std::string> lines = Lines(log);
    size_t next = 0;
    for (const std::string& part : parts) {
        bool found = false;
        for (; next < lines.size() && !found; ++next) {
            found = lines[next].find(part) != std::string::npos;
        }
        ASSERT_TRUE(found) << "not found in order: " << part << "\n" << log;
    }
}

class OsLayerProgramTest : public testing::Test {
protected:
    std::string ReadLog(const ProgramRun& run) {
        const std::string path = run.Value("log");
        EXPECT_EQ(path.rfind(mDir.file("config") + "/", 0), 0u) << run.Describe();
        return kestrun_test::read_file(path);
    }

    kestrun_test::TempDir mDir{"oslayer-program"};
};

TEST_F(OsLayerProgramTest, TheLogShowsTheStartupAndExitStepsInOrder) {
    const ProgramRun run = RunProgram(mDir, {}, "-EnableProfileLog\n-NoSuchOption=1\n");
    ASSERT_TRUE(run.ExitedWith(0)) << run.Describe();
    const std::string log = ReadLog(run);
    ExpectInOrder(log, {
                           "Started: Mavlet ",
                           "Program: start-up",
                           // The start-up report, then the executable's digests.
                           "Init: Version: ",
                           "Init: Checksum 1: ",
                           // Everything up to the emergency reserve and the fatal-error
                           // callback is in place when the folder reader is registered; the URL
                           // handlers, the executors and the resource manager come later.
                           "Program: folder readers 71,73,72,76,75,74, com=1 crash=1 "
                           "profiling=1 terminate=1 newhandler=1 reserve=23172 callback=1 "
                           "schemes=0 executors=0 manager=0",
                           // The check of the option names comes last.
                           "unknown option \xE2\x80\x98-NoSuchOption\xE2\x80\x99",
                           "Program: started schemes=3 executors=1 manager=1",
                           "Program: exit",
                           // The executors are gone before the facade's clean-up, COM goes last.
                           "Program: facade clean-up executors=0 com=1",
                           "Program: readers emptied com=1",
                           "Program: ended com=0 executors=0 callback=1",
                       });
    EXPECT_EQ(log.find("Exit: "), std::string::npos) << log;
    EXPECT_EQ(log.find("FatalError"), std::string::npos) << log;

    const stdfs::path preferences = stdfs::path(run.Value("log")).parent_path();
    const std::string profile = kestrun_test::read_file((preferences / "Profilings.txt").string());
    EXPECT_NE(profile.find("# Opening Log: "), std::string::npos) << profile;
}

TEST_F(OsLayerProgramTest, AFailingFacadeCleanupIsLoggedAndTheExitGoesOn) {
    const ProgramRun run = RunProgram(mDir, {"--failing-cleanup"});
    ASSERT_TRUE(run.ExitedWith(0)) << run.Describe();
    const std::string log = ReadLog(run);
    ExpectInOrder(log, {
                           "Program: facade clean-up",
                           "error: Exit: Database still busy",
                           "Program: readers emptied com=1",
                           "Program: ended com=0",
                       });
    // Without the option, no profile log.
    EXPECT_FALSE(stdfs::exists(stdfs::path(run.Value("log")).parent_path() / "Profilings.txt"));
}

TEST_F(OsLayerProgramTest, AnUncaughtExceptionAfterTheStartupEndsWithExitCodeOne) {
    const ProgramRun run = RunProgram(mDir, {"--throw-after-startup"});
    EXPECT_TRUE(run.ExitedWith(1)) << run.Describe();
    const std::string log = ReadLog(run);
    ExpectInOrder(log, {
                           "Program: started",
                           "error: FatalError: Uncaught exception",
                           "GTerminateHandler",
                       });
    EXPECT_EQ(log.find("Program: exit"), std::string::npos) << log;
}

struct TableGroup {
    const char* group;
    std::vector<std::pair<const char*, const char*>> keysAndDefaults;
};

// The static texts of the lowest subsystems, each group in its order of definition, with the
// built-in defaults where there are any.
const std::vector<TableGroup>& RegisteredGroups() {
    static const std::vector<TableGroup> groups = {
        {"TException", {{"sErrorNotEnoughMemory", ""}}},
        {"AStringHelper",
         {{"sOsSizeBytes", ""},
          {"sOsSizeKiloBytes", ""},
          {"sOsSizeMegaBytes", ""},
          {"sOsSizeGigaBytes", ""},
          {"sOsSizeTeraBytes", ""}}},
        {"TDate",
         {{"sOsToday", "Today"},
          {"sOsYesterday", "Yesterday"},
          {"sErrorInvalidDateFormat", "Invalid date format: $1"}}},
        {"TMod",
         {{"sInfoTextShiftMac", ""},
          {"sInfoTextOptionMac", ""},
          {"sInfoTextCommandMac", ""},
          {"sInfoTextSelectionMac", ""},
          {"sInfoTextViewPanMac", ""},
          {"sInfoTextCopyMac", ""},
          {"sInfoTextSpecialMac", ""},
          {"sInfoTextTimeSelectionMac", ""},
          {"sInfoTextSlideClipContentMac", ""},
          {"sInfoTextContextMenuMac", ""},
          {"sAxCommandSymbolMac", ""},
          {"sAxOptionSymbolMac", ""},
          {"sAxShiftSymbolMac", ""},
          {"sInfoTextShiftPc", ""},
          {"sInfoTextOptionPc", ""},
          {"sInfoTextCommandPc", ""},
          {"sInfoTextSelectionPc", ""},
          {"sInfoTextViewPanPc", ""},
          {"sInfoTextCopyPc", ""},
          {"sInfoTextSpecialPc", ""},
          {"sInfoTextTimeSelectionPc", ""},
          {"sInfoTextSlideClipContentPc", ""},
          {"sInfoTextContextMenuPc", ""}}},
        {"TClassId", {{"sErrorSyntax", ""}}},
        {"TUri",
         {{"sErrorInvalidURIEmptyScheme", ""},
          {"sErrorInvalidURIBrokenEncoding", ""},
          {"sErrorCantAscendAboveRoot", ""},
          {"sErrorCantDescendIntoFile", ""},
          {"sErrorCantDescendByAbsoluteSubPath", ""},
          {"sErrorCantHandleZeroInUri", ""},
          {"sErrorNotAFileURI", ""}}},
        {"ALog",
         {{"sErrorUnknownOption", "The options file [Options.txt] contains an unknown option "
                                  "\xE2\x80\x98-$1\xE2\x80\x99 which will be ignored."},
          {"sErrorDuplicateOption",
           "The options file [Options.txt] contains an option \xE2\x80\x98-$1\xE2\x80\x99 more "
           "than once. Only the last instance will have any effect."}}},
        {"AAppLauncher",
         {{"sErrorCantLaunchApp", ""},
          {"sErrorCantOpenUrl", ""},
          {"sErrorCantOpenDoc", ""},
          {"sErrorCantRevealInShell", ""}}},
        {"AResourceManager",
         {{"sErrorResourcePathCannotEndWithSlash", ""}, {"sErrorMissingResource", ""}}},
        {"AFileBasedResourceManager", {{"sErrorCannotOpenResourceDirectoryForReading", ""}}},
    };
    return groups;
}

TEST_F(OsLayerProgramTest, GlobalsLiveFromTheFirstStartupStepToTheLastExitStep) {
    const ProgramRun run = RunProgram(mDir, {"--list-texts"});
    ASSERT_TRUE(run.ExitedWith(0)) << run.Describe();
    // Nothing touched a released global on the way out (the sanitizer build reports it here).
    EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << run.errors;

    // A default string made before the empty-string holder exists, and one made after the last
    // exit step has freed it, get bodies of their own and work.
    EXPECT_TRUE(run.Says("early string works=1 own body=1")) << run.Describe();
    EXPECT_TRUE(run.Says("late string works=1")) << run.Describe();
    // The first static text is released after every other one, and the registry is still whole.
    EXPECT_TRUE(run.Says("witness text at exit listed=1 keyed=1")) << run.Describe();

    std::vector<std::pair<std::string, std::string>> registered;
    for (const std::string& line : Lines(run.output)) {
        if (line.rfind("text\t", 0) == 0) {
            const size_t tab = line.find('\t', 5);
            registered.emplace_back(line.substr(5, tab - 5), line.substr(tab + 1));
        }
    }
    ASSERT_FALSE(registered.empty()) << run.Describe();
    EXPECT_EQ(registered.front().first, "OsLayerProgram::sWitness");

    // Each group's texts stand together in the order of their definition, each showing its
    // default or, without one, the empty text.
    for (const TableGroup& group : RegisteredGroups()) {
        SCOPED_TRACE(group.group);
        const std::string firstKey =
            std::string(group.group) + "::" + group.keysAndDefaults.front().first;
        size_t at = 0;
        while (at < registered.size() && registered[at].first != firstKey) {
            ++at;
        }
        ASSERT_LT(at, registered.size()) << firstKey << " is not registered";
        for (const auto& [key, defaultText] : group.keysAndDefaults) {
            ASSERT_LT(at, registered.size());
            EXPECT_EQ(registered[at].first, std::string(group.group) + "::" + key);
            EXPECT_EQ(registered[at].second, defaultText) << key;
            ++at;
        }
    }
}

} // namespace

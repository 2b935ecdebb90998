/*
 * Tests the OS layer's start-up and exit, the fatal-error paths after start-up, the emergency
 * memory reserve and the memory usage figures. Tests that touch start-up run in a child process
 * through RunInChild, since start-up installs process-wide state and some cases end the process.
 * Inside the child, PrepareProcess sets the environment, debug options and app environment first;
 * then OsLayerStartup and OsLayerExit run; printf lines report state, and a LogToOutput capture
 * sends log lines to stdout. The parent checks that output with Has and IndexOf. TTestFacade and
 * TTestMetadataReaders are hooks with static counters that show when exit clean-up and
 * folder-reader registration run.
 */
#include <quarnix/OsLayer.h>

#include <appenv/AResourceManager.h>
#include <appenv/AppEnvHolder.h>
#include <appenv/Executors.h>
#include <appenv/TPcAppEnv.h>
#include <appenv/UrlSchemeHandlers.h>
#include <diagnostics/DebugOptions.h>
#include <diagnostics/FatalError.h>
#include <diagnostics/MessageBox.h>
#include <kestrun/logging/CaptureScope.h>
#include <kestrun_test/ChildProcess.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/Sanitizer.h>
#include <kestrun_test/TempDir.h>
#include <quarnix/AFile.h>
#include <quarnix/AFileBasedResourceManager.h>
#include <quarnix/ALog.h>
#include <quarnix/AUsageDataWriter.h>
#include <quarnix/ComInitialization.h>
#include <quarnix/CrashHandling.h>
#include <quarnix/EmergencyMemoryReserve.h>
#include <quarnix/FileTypeMask.h>
#include <quarnix/MemoryUsage.h>
#include <quarnix/OsLayerHooks.h>
#include <quarnix/UsageData.h>
#include <system/BuildInfo.h>
#include <system/ThreadKind.h>

#include <core/Fatal.h>
#include <core/TException.h>
#include <core/TPtr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

using kestrun_test::ChildResult;
using kestrun_test::RunInChild;

// The product's environment with its resources folder in the test folder.
class TTestAppEnv final : public TPcAppEnv {
public:
    explicit TTestAppEnv(stdfs::path resources) : mResources(std::move(resources)) {}
    // Converts the stored path through its string form. The start-up test expects the resource
    // manager's root to be this Resources folder.
    kestrun::filesystem::path GetResourcesFolder() override {
        return kestrun::filesystem::path(mResources.string());
    }

private:
    stdfs::path mResources;
};

// The defaults describe the tool's run. askForDumps makes PrepareProcess turn on the crash dump
// writer.
struct ProcessSetup {
    const char* applicationName = "Mavlet";
    const char* version = "1.0";
    std::string options;
    bool askForDumps = false;
};

// What the program's main function does before the OS-layer start-up, with every folder of the
// user in the test folder. Only ever called in a child process.
void PrepareProcess(const kestrun_test::TempDir& dir, const ProcessSetup& setup) {
    // The folders exist before the environment variables below point at them.
    for (const char* name : {"home", "config", "data", "cache", "etc", "tmp", "Resources"}) {
        stdfs::create_directories(dir.root() / name);
    }
    ::setenv("HOME", dir.file("home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", dir.file("etc").c_str(), 1);
    ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
    ::setenv("KESTRUN_REGISTRY_DIR", dir.file("registry").c_str(), 1);
    ::unsetenv("ADDITIONALVELMDEBUGOPTIONS");
    // The options file is written and VELMDEBUGOPTIONS points at it before LoadDebugOptions runs.
    // The inherited extra-options variable was removed above, so only this file's text counts.
    std::ofstream(dir.file("Options.txt")) << setup.options;
    ::setenv("VELMDEBUGOPTIONS", dir.file("Options.txt").c_str(), 1);

    SetBuildInfo(BuildInfo(setup.applicationName, setup.version));
    NoDialogs = true;
    SetCurrentThreadKind(KMainThreadKind);
    LoadDebugOptions();
    // The environment is initialised with a path provider and the build info set above, then
    // installed with SetAppEnv.
    TPtr<TTestAppEnv> environment = new TTestAppEnv(dir.root() / "Resources");
    environment->Init(TPcSystemPathProviderPtr(new TPcSystemPathProvider()), GetBuildInfo());
    SetAppEnv(TAppEnvPtr(environment));
    if (setup.askForDumps) {
        EnableCrashDumpWriter();
    }
}

// Every log line goes straight to stdout, where the parent reads it; unlike a capture that is
// printed afterwards, it also keeps the lines of a process that ends on a fatal path.
class TOutputLines final : public kestrun::logging::ILogLines {
public:
    void AddLine(std::string_view line) override {
        // write on descriptor 1 skips the stdio buffer that printf uses. The result is discarded.
        ssize_t written = ::write(1, line.data(), line.size());
        (void)written;
    }
};

// Each caller keeps the returned scope in a local until the child's body returns.
kestrun::logging::CaptureScope::Pointer LogToOutput() {
    return kestrun::logging::CaptureScope::install(std::make_shared<TOutputLines>());
}

// Passing null as the new action only reads the current disposition. Any handler other than the
// default or ignore counts as installed.
bool HandlerInstalled(int signal) {
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// A facade of the browser as a test builds it: it registers its own exit clean-up.
struct TTestFacade {
    // Counters and the failure switch are static because SetFileSystemExitCleanup takes a plain
    // function. cleanups counts calls, and fail makes each call throw.
    static inline int cleanups = 0;
    static inline bool fail = false;
    static void CleanupOnExit() {
        ++cleanups;
        std::printf("facade cleanup\n");
        if (fail) {
            // The exit is expected to log this as "Exit: Database still busy" and continue.
            throw TException(TLocalizedText("Database still busy"));
        }
    }
    static void Register() { SetFileSystemExitCleanup(&TTestFacade::CleanupOnExit); }
};

struct TTestMetadataReaders {
    static inline std::vector<int32_t> registered;
    static inline int emptied = 0;
    // The span does not own its elements, so Register copies the types out during the call.
    static void Register(std::span<const int32_t> types) {
        registered.assign(types.begin(), types.end());
    }
    static void Empty() { ++emptied; }
};

TEST(OsLayerTest, StartupThenExitInstallsAndReleasesInOrder) {
    kestrun_test::TempDir dir("oslayer");
    const ChildResult result = RunInChild(dir, [&] {
        PrepareProcess(dir, {.options = "-EnableProfileLog\n-NoSuchOption=1\n"});
        TTestFacade::Register();
        TTestMetadataReaders::registered.clear();
        // The hook pair is the registration at start-up and the emptying at exit. The test expects
        // each to be called.
        SetMetadataReaderHooks({&TTestMetadataReaders::Register, &TTestMetadataReaders::Empty});

        const auto capture = LogToOutput();
        // State before start-up: each figure is expected to be 0.
        std::printf("before com=%d executors=%d manager=%d handler=%d\n", IsComInitialized(),
                    CurrentExecutors() != nullptr, GetResourceManager() != nullptr,
                    GetFatalErrorHandler() != nullptr);
        OsLayerStartup();
        std::printf("STARTED\n");

        // dynamic_cast yields null if the installed manager is of another type, which prints
        // manager=0 and an empty root.
        const auto* manager = dynamic_cast<AFileBasedResourceManager*>(GetResourceManager());
        std::printf("after com=%d executors=%d manager=%d handler=%d crash=%d segv=%d\n",
                    IsComInitialized(), CurrentExecutors() != nullptr, manager != nullptr,
                    GetFatalErrorHandler() != nullptr, CrashHandlingInstalled,
                    HandlerInstalled(SIGSEGV));
        std::printf("root=%s\n", manager != nullptr ? manager->GetRoot().c_str() : "");
        std::printf("reserve=%zu profiling=%d profile=%d\n", EmergencyMemoryReserveBlockCount(),
                    IsProfiling(), stdfs::exists(ALog::ProfileLogPath().native()));
        // The scheme is looked up in upper case, and exactly one handler must match.
        std::printf("schemes=%zu http=%d\n", UrlSchemeHandlers().size(),
                    UrlSchemeHandlers().count(TString(u"HTTP")) == 1);
        std::string types;
        for (const int32_t type : TTestMetadataReaders::registered) {
            types += std::to_string(type) + ",";
        }
        std::printf("folder readers=%s\n", types.c_str());

        OsLayerExit();
        // The same state after exit: the executors and COM are expected gone, while the manager,
        // the callback and the SIGSEGV handler stay.
        std::printf("exit com=%d executors=%d manager=%d handler=%d emptied=%d cleanups=%d "
                    "segv=%d\n",
                    IsComInitialized(), CurrentExecutors() != nullptr,
                    GetResourceManager() != nullptr, GetFatalErrorHandler() != nullptr,
                    TTestMetadataReaders::emptied, TTestFacade::cleanups,
                    HandlerInstalled(SIGSEGV));
        return 0;
    });
    ASSERT_TRUE(result.ExitedWith(0)) << result.output;

    EXPECT_TRUE(result.Has("before com=0 executors=0 manager=0 handler=0")) << result.output;
    EXPECT_TRUE(result.Has("after com=1 executors=1 manager=1 handler=1 crash=1 segv=1"))
        << result.output;
    // The trailing newline makes the check match the exact root, not a longer path starting with
    // it.
    EXPECT_TRUE(result.Has("root=" + dir.file("Resources") + "\n")) << result.output;
    // 21845 blocks of 120 bytes, 1285 of 2040, 40 of 65500 and 2 of 1047552.
    EXPECT_TRUE(result.Has("reserve=23172 profiling=1 profile=1")) << result.output;
    EXPECT_TRUE(result.Has("schemes=3 http=1")) << result.output;
    // The loop above leaves a comma after each type, including the last one.
    EXPECT_TRUE(result.Has("folder readers=71,73,72,76,75,74,")) << result.output;
    // The executors go, the resource manager, the callback and the handlers stay.
    EXPECT_TRUE(
        result.Has("exit com=0 executors=0 manager=1 handler=1 emptied=1 cleanups=1 segv=1"))
        << result.output;
    // The clean-up did not fail here, so no "Exit: " error line appears; compare the failing case
    // below.
    EXPECT_FALSE(result.Has("Exit: ")) << result.output;

    // The steps' lines in the order of the start-up: the report, the executable's digests, then
    // the check of the option names; the facade's clean-up runs at exit.
    const int version = result.IndexOf("Init: Version");
    // Each search starts where the previous line was found, so the comparisons below prove the
    // order of the lines.
    const int checksum = result.IndexOf("Init: Checksum", version);
    const int unknownOption = result.IndexOf("-NoSuchOption", checksum);
    const int started = result.IndexOf("STARTED");
    const int cleanup = result.IndexOf("facade cleanup", started);
    EXPECT_GE(version, 0) << result.output;
    EXPECT_GT(checksum, version) << result.output;
    EXPECT_GT(unknownOption, checksum) << result.output;
    EXPECT_GT(cleanup, started) << result.output;
}

TEST(OsLayerTest, TheProfileLogExistsOnlyWhenAskedForAndOpened) {
    struct Case {
        const char* name;
        std::string options;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no option", "", "option=0 profiling=0 profile=0"},
        // A folder that cannot be created leaves profiling off; the start-up goes on.
        {"unwritable folder", "-EnableProfileLog\n-LogFilesDir=/proc/no-such-folder\n",
         "option=1 profiling=0 profile=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kestrun_test::TempDir dir("oslayer");
        const ChildResult result = RunInChild(dir, [&] {
            PrepareProcess(dir, {.options = c.options});
            OsLayerStartup();
            std::printf("option=%d profiling=%d profile=%d\n",
                        FindLoadedDebugOption("EnableProfileLog").found, IsProfiling(),
                        stdfs::exists(ALog::ProfileLogPath().native()));
            OsLayerExit();
            return 0;
        });
        ASSERT_TRUE(result.ExitedWith(0)) << result.output;
        EXPECT_TRUE(result.Has(c.expected)) << result.output;
    }
}

TEST(OsLayerTest, AFailingFacadeCleanupIsLoggedAndTheExitGoesOn) {
    kestrun_test::TempDir dir("oslayer");
    const ChildResult result = RunInChild(dir, [&] {
        PrepareProcess(dir, {});
        TTestFacade::Register();
        TTestFacade::fail = true;
        // Only the emptying hook is given. The exit is expected to call it even after the clean-up
        // throws.
        SetMetadataReaderHooks({nullptr, &TTestMetadataReaders::Empty});
        const auto capture = LogToOutput();
        OsLayerStartup();
        OsLayerExit();
        // com=0 shows the exit went on past the failed clean-up.
        std::printf("com=%d emptied=%d\n", IsComInitialized(), TTestMetadataReaders::emptied);
        return 0;
    });
    ASSERT_TRUE(result.ExitedWith(0)) << result.output;
    EXPECT_TRUE(result.Has("com=0 emptied=1")) << result.output;
    EXPECT_TRUE(result.Has("Exit: Database still busy")) << result.output;
}

TEST(OsLayerTest, OnlyTheProductThatAskedForDumpsKeepsADumpFileWhileRunning) {
    struct Case {
        const char* name;
        ProcessSetup setup;
        bool dumpFile;
    };
    // Both cases ask for dumps, but only the product name with its short version is expected to
    // keep a dump file while running.
    const std::vector<Case> cases = {
        {"product", {"Velm", KVelmShortVersion, "", true}, true},
        {"tool", {"Mavlet", "1.0", "", true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kestrun_test::TempDir dir("oslayer");
        const ChildResult result = RunInChild(dir, [&] {
            PrepareProcess(dir, c.setup);
            OsLayerStartup();
            // An empty path counts as no dump file.
            const std::string dump = kestrun::filesystem::path(CrashDumpPath).native();
            std::printf("dump=%d\n", !dump.empty() && stdfs::exists(dump));
            OsLayerExit();
            std::printf("after exit=%d\n", !dump.empty() && stdfs::exists(dump));
            return 0;
        });
        ASSERT_TRUE(result.ExitedWith(0)) << result.output;
        EXPECT_TRUE(result.Has(c.dumpFile ? "dump=1" : "dump=0")) << result.output;
        // A run without a crash leaves no dump behind.
        EXPECT_TRUE(result.Has("after exit=0")) << result.output;
    }
}

struct FatalCase {
    const char* name;
    // Run on the main thread after the start-up; ends the process.
    std::function<void()> fail;
    std::string logged;
    // Whether the abort record and the memory line are written.
    bool abortRecord;
};

// The thread is joined before returning, so the reference captures of kind and body stay valid.
// With KInvalidThread the thread is left without a kind.
void OnThreadOfKind(uint32_t kind, const std::function<void()>& body) {
    std::thread thread([&] {
        if (kind != KInvalidThread) {
            SetCurrentThreadKind(kind);
        }
        body();
    });
    thread.join();
}

std::vector<FatalCase> FatalCases() {
    std::vector<FatalCase> cases = {
        {"out of memory", [] { FatalOutOfMemory(); }, "Fatal Error: Out of memory", true},
        {"memory corrupt", [] { CallFatalErrorHandler(TStringRef(u"Memory corrupt")); },
         "Fatal Error: Memory corrupt", true},
        {"uncaught exception", [] { std::thread([] { throw std::runtime_error("x"); }).join(); },
         "FatalError: Uncaught exception", false},
        {"audio idle thread",
         [] { OnThreadOfKind(KAudioIdle, [] { CallFatalErrorHandler(TStringRef(u"idle")); }); },
         "Fatal Error: idle", true},
        // Counts as the main thread for the abort record, but belongs to no family whose fatal
        // errors are logged.
        {"thread without a kind",
         [] { OnThreadOfKind(KInvalidThread, [] { CallFatalErrorHandler(TStringRef(u"none")); }); },
         "", true},
        {"midi out thread",
         [] { OnThreadOfKind(KMidiOut, [] { CallFatalErrorHandler(TStringRef(u"midi")); }); },
         "Fatal Error: midi", false},
    };
    // The sanitizer's allocator refuses such a size itself, without the new handler.
    if (!kestrun_test::KAddressSanitizer) {
        cases.push_back({"operator new",
                         [] {
                             // volatile keeps the compiler from treating the size as a constant.
                             // No allocator can meet 2^62 bytes, so the request fails and ends in
                             // the out-of-memory path; printf uses the result.
                             volatile std::size_t size = std::size_t{1} << 62;
                             void* memory = ::operator new(size);
                             std::printf("allocated %p\n", memory);
                         },
                         "Fatal Error: Out of memory", true});
    }
    return cases;
}

TEST(OsLayerTest, AFatalErrorAfterTheStartupEndsInTheFatalErrorDialog) {
    for (const FatalCase& c : FatalCases()) {
        SCOPED_TRACE(c.name);
        kestrun_test::TempDir dir("oslayer");
        const std::string usageFile = dir.file("usage.txt");
        const ChildResult result = RunInChild(dir, [&] {
            PrepareProcess(dir, {});
            const auto capture = LogToOutput();
            OsLayerStartup();
            // The usage writer is opened and installed before the failure, so an abort record can
            // reach usage.txt.
            TPtr<AUsageDataWriter> writer = new AUsageDataWriter(usageFile);
            writer->Open();
            SetUsageDataWriter(writer);
            // Each fail ends the process, so the return is never reached and the parent expects
            // exit code 1.
            c.fail();
            return 0;
        });
        EXPECT_TRUE(result.ExitedWith(1)) << result.output;
        EXPECT_TRUE(result.Has(c.logged)) << result.output;
        const std::string usage = kestrun_test::read_file(usageFile);
        // Cases with an abort record also expect the memory line, and cases without one expect
        // neither.
        if (c.abortRecord) {
            EXPECT_NE(usage.find("=abort {"), std::string::npos) << usage;
            EXPECT_TRUE(result.Has("MemoryUsage: V: ")) << result.output;
        } else {
            EXPECT_EQ(usage.find("abort"), std::string::npos) << usage;
            EXPECT_FALSE(result.Has("MemoryUsage: ")) << result.output;
        }
    }
}

TEST(OsLayerTest, TheInstalledResourceManagerIsReleasedWhenTheProcessExits) {
    // An exit function of the process releases the installed manager after the main function.
    struct TWitnessManager final : AResourceManager {
        // The overrides return empty results, because only the destructor matters to this test.
        bool IsFile(const TString&) override { return false; }
        bool IsFolder(const TString&) override { return false; }
        std::vector<TString> ListFiles(const TString&, const TFileTypeMask&) override { return {}; }
        std::vector<TString> ListFolders(const TString&) override { return {}; }
        TPtr<AFile> OpenResource(const TString&) override { return nullptr; }
        TString FilePathOf(const TString&) override { return {}; }
        TString ResourcePathOf(const TString&) override { return {}; }
        // The destructor writes directly to descriptor 1, so its line follows the "exiting" line
        // flushed before std::exit.
        ~TWitnessManager() override {
            static const char text[] = "manager released\n";
            ssize_t written = ::write(1, text, sizeof text - 1);
            (void)written;
        }
    };
    kestrun_test::TempDir dir("oslayer");
    const ChildResult result = RunInChild(dir, [&] {
        PrepareProcess(dir, {});
        OsLayerStartup();
        OsLayerExit();
        // The temporary TPtr releases its reference at the end of the statement. The test expects
        // the manager to live on until the process exits.
        SetResourceManager(TPtr<TWitnessManager>(new TWitnessManager()).Get());
        std::printf("exiting\n");
        std::fflush(stdout);
        // std::exit runs the process's exit functions, where the release is expected; the return
        // after it is never reached.
        std::exit(0);
        return 1;
    });
    EXPECT_TRUE(result.ExitedWith(0)) << result.output;
    EXPECT_GT(result.IndexOf("manager released"), result.IndexOf("exiting")) << result.output;
}

TEST(EmergencyMemoryReserveTest, HoldsTheBlocksOfEachSizeUntilFreed) {
    // The reserve must start empty, so nothing in this process has filled it.
    ASSERT_EQ(EmergencyMemoryReserveBlockCount(), 0u);
    size_t expected = 0;
    for (const size_t size : KEmergencyReserveBlockSizes) {
        // Integer division drops the remainder for each size, and the sum over all sizes gives the
        // expected block count.
        expected += KEmergencyReserveBytesPerSize / size;
    }
    EXPECT_EQ(expected, 21845u + 1285u + 40u + 2u);
    FillEmergencyMemoryReserve();
    EXPECT_EQ(EmergencyMemoryReserveBlockCount(), expected);
    FreeEmergencyMemoryReserve();
    EXPECT_EQ(EmergencyMemoryReserveBlockCount(), 0u);
    // A second free of an empty reserve is a no-op.
    FreeEmergencyMemoryReserve();
    EXPECT_EQ(EmergencyMemoryReserveBlockCount(), 0u);
}

TEST(MemoryUsageTest, ChangeIsMoreThanTenPercentEitherWay) {
    struct Case {
        uint64_t current;
        uint64_t last;
        bool changed;
    };
    const std::vector<Case> cases = {
        {110, 100, false}, {90, 100, false}, {111, 100, true},        {89, 100, true},
        {0, 0, false},     {1, 0, true},     {~uint64_t{0}, 1, true}, {100, 100, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MemoryUsageChanged(c.current, c.last), c.changed) << c.current << " " << c.last;
    }
}

TEST(MemoryUsageTest, TheLineGivesTheFiguresAndRemembersThem) {
    kestrun_test::LogCapture capture;
    // The capture should hold exactly one line, from this call.
    LogMemoryUsageNow();
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_search(lines[0], std::regex("MemoryUsage: V: [^,]+, R: [^,]+, P: .+")))
        << lines[0];
    uint64_t workingSet = 0;
    uint64_t usedVirtual = 0;
    uint64_t privateBytes = 0;
    GetMemoryUsage(workingSet, usedVirtual, privateBytes);
    EXPECT_GT(workingSet, 0u);
    EXPECT_GE(usedVirtual, workingSet);
    // The logged figures are remembered after the line is written.
    EXPECT_GT(LastLoggedWorkingSet(), 0u);
    EXPECT_GT(LastLoggedUsedVirtual(), 0u);
    uint64_t totalPhysical = 0;
    uint64_t totalVirtual = 0;
    GetMemoryTotals(totalPhysical, totalVirtual);
    EXPECT_GT(totalPhysical, 0u);
    EXPECT_GT(totalVirtual, 0u);
}

} // namespace

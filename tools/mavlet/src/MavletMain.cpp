#include <mavlet/MavletMain.h>

#include <mavlet/SwapOptions.h>
#include <mavlet/SwapRun.h>
#include <mavlet/SwapStages.h>

#include <appenv/AppEnvHolder.h>
#include <appenv/TPcAppEnv.h>
#include <diagnostics/AssertMode.h>
#include <diagnostics/DebugOptions.h>
#include <diagnostics/MessageBox.h>
#include <diagnostics/ProgramArguments.h>
#include <quarnix/LoggingStartup.h>
#include <quarnix/OsLayer.h>
#include <system/BuildInfo.h>
#include <system/ThreadKind.h>
#include <system/ThreadName.h>

#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/logging/LogFunction.h>
#include <kestrun/velm_library/MetadataReaders.h>

#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace po = boost::program_options;

using kestrun::logging::log_default;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

namespace {

void LogInfo(const std::string& text) {
    LogLine line = log_default(LogLevel::info);
    line << text;
}

void LogWorkingDirectory() {
    std::error_code ec(0, std::system_category());
    const kestrun::filesystem::path folder = kestrun::filesystem::current_path(ec);
    if (ec) {
        LogLine line = log_default(LogLevel::error);
        line << "Mavlet: failed to get working directory " << ec.message();
        return;
    }
    if (kestrun::filesystem::status(folder, ec).type() ==
        kestrun::filesystem::file_type::directory) {
        LogLine line = log_default(LogLevel::info);
        line << "Mavlet: Working directory: " << folder;
    } else {
        LogLine line = log_default(LogLevel::info);
        line << "Mavlet: Unknown working directory: " << ec.message();
    }
}

} // namespace

int MavletMain(int argc, char16_t** argv) {
    // The process-wide record is the tool's, so that the banner and the usage data name it.
    const BuildInfo toolBuild(KMavletApplicationName, KMavletShortVersion);
    SetBuildInfo(toolBuild);

    // The host application's folders: the tool logs into Velm's preferences folder.
    const BuildInfo hostBuild(KVelmApplicationName, KVelmShortVersion);
    SetupEnvironment(hostBuild);

    po::variables_map vm;
    {
        const std::vector<std::string> arguments = MakeArgumentVector(argc, argv);
        vm = ParseCommandLine(arguments, std::cout);
    }

    NoDialogs = true;
    SetCurrentThreadKind(KMainThreadKind);
    setCurrentThreadName("MainThread");

    LoadDebugOptions();
    DebugOptionEntry assertMode;
    assertMode.name = "SetAssertMode";
    assertMode.value = "LogAndAbort";
    assertMode.values = SplitAtCommas("LogAndAbort");
    SetDebugOption(assertMode);

    InitAcceptanceTestMode(vm);
    InitAssertions();

    const kestrun::filesystem::path logFile =
        LogFilePath(AppEnvHolder()->GetPreferencesFolder(), KMavletLogFileName);
    InitLogging(MakeUtf8Arguments(argc, argv), logFile);

    InstallMetadataReaderHooks();
    OsLayerStartup();

    LogInfo("Mavlet: Start");
    // Opens with a single quote and closes with a double quote, as the log readers expect.
    LogInfo("Mavlet: Running as '" + (argc > 0 ? WideToUtf8(argv[0]) : std::string()) + "\"");
    LogWorkingDirectory();

    const int rc = RunSwap(ReadSwapOptions(vm, std::cout), TSwapOperation(&SwapInstallation));

    LogInfo("Mavlet: Return code: " + std::to_string(rc));
    LogInfo("Mavlet: End");

    OsLayerExit();
    return rc;
}

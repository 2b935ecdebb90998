#include <mavlet/MavletMain.h>

#include <mavlet/SwapOptions.h>
#include <mavlet/SwapRun.h>
#include <mavlet/SwapStages.h>

#include <appenv/TPcAppEnv.h>
#include <diagnostics/ProgramArguments.h>
#include <quarnix/ProcessStartup.h>
#include <system/BuildInfo.h>

#include <core/TException.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/logging/LogFunction.h>
#include <kestrun/string/conversion.h>
#include <kestrun/velm_library/MetadataReaders.h>

#include <exception>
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

// The host application's folders, the preferences folder among them, where the log goes. When
// one cannot be made nothing can be logged: the environment's reason, which names the folder,
// goes to standard error in one line, and the run ends.
bool SetUpFolders(const BuildInfo& hostBuild) {
    // The environment's own text for a folder it cannot make: "Cannot create the folder ...".
    std::string text;
    try {
        SetupEnvironment(hostBuild);
        return true;
    } catch (const TException& e) {
        text = e.What();
    } catch (const std::exception& e) {
        text = std::string("Cannot set up the application's folders: ") + e.what();
    }
    if (text.empty()) {
        text = "Cannot set up the application's folders";
    }
    std::cerr << "Mavlet: " << text << std::endl;
    return false;
}

// A run that did not swap says so on the terminal in one line: why, and where the log is.
void ReportFailure(int rc, const kestrun::filesystem::path& logFile) {
    std::string reason;
    switch (rc) {
    case KExitSwapFailed:
        reason = "the swap failed";
        if (!SwapFailureReason().empty()) {
            reason += ": " + SwapFailureReason();
        }
        break;
    case KExitIncorrectlyInvoked:
        reason = "incorrectly invoked (see the message above)";
        break;
    case KExitVelmRunning:
        reason = "Velm is running; nothing was changed";
        break;
    default:
        return;
    }
    std::cerr << "Mavlet: Exit code " << rc << ", " << reason << ". Log file: \""
              << logFile.native() << "\"" << std::endl;
}

} // namespace

int MavletMain(int argc, char16_t** argv) {
    return MavletMain(argc, argv, std::string());
}

int MavletMain(int argc, char16_t** argv, const std::string& invalidArgument) {
    // The process-wide record is the tool's, so that the banner and the usage data name it.
    const BuildInfo toolBuild(KMavletApplicationName, KMavletShortVersion);
    SetBuildInfo(toolBuild);

    // The host application's folders: the tool logs into Velm's preferences folder.
    const BuildInfo hostBuild(KVelmApplicationName, KVelmShortVersion);
    if (!SetUpFolders(hostBuild)) {
        return KExitSwapFailed;
    }

    po::variables_map vm;
    if (!invalidArgument.empty()) {
        vm = ReportCommandLineError(invalidArgument, std::cout);
    } else {
        const std::vector<std::string> arguments = MakeArgumentVector(argc, argv);
        vm = ParseCommandLine(arguments, std::cout);
    }

    TProcessStartupSettings startupSettings;
    startupSettings.commandLine = &vm;
    // Logging reads its options from the same command line. The tool's own parser refuses every
    // logging option, so a command line it refused is not offered again: a malformed logging
    // option must end the run as the bad invocation it is (exit code 2), not as a fatal error.
    startupSettings.loggingArguments =
        vm.empty() ? MakeUtf8Arguments(argc > 0 ? 1 : 0, argv) : MakeUtf8Arguments(argc, argv);
    startupSettings.logFileName = KMavletLogFileName;
    // The tool opens no library, so the shut-down has no file-system clean-up to run.
    startupSettings.installHooks = &InstallMetadataReaderHooks;

    int rc = 0;
    kestrun::filesystem::path logFile;
    {
        const TProcessStartup startup(startupSettings);
        logFile = startup.LogFile();

        LogInfo("Mavlet: Start");
        // Opens with a single quote and closes with a double quote, as the log readers expect.
        LogInfo("Mavlet: Running as '" + (argc > 0 ? WideToUtf8(argv[0]) : std::string()) + "\"");
        LogWorkingDirectory();

        rc = RunSwap(ReadSwapOptions(vm, std::cout), TSwapOperation(&SwapInstallation));

        LogInfo("Mavlet: Return code: " + std::to_string(rc));
        LogInfo("Mavlet: End");
    } // the OS-layer shut-down
    ReportFailure(rc, logFile);
    return rc;
}

std::string InvalidArgumentMessage(const std::vector<std::string>& arguments, std::size_t index) {
    const std::string& argument = arguments[index];
    std::string option;
    if (argument.starts_with("--") && argument.find('=') != std::string::npos) {
        option = argument.substr(0, argument.find('='));
    } else if (argument.size() > 2 && argument[0] == '-' && argument[1] != '-') {
        option = argument.substr(0, 2); // a short option with its value attached
    } else if (index > 1 && arguments[index - 1].starts_with("-") &&
               arguments[index - 1].find('=') == std::string::npos) {
        option = arguments[index - 1];
    }
    // The option's name itself may hold the bytes: it is then named by its place.
    const std::u16string wide = kestrun::string::utf8_to_utf16(option);
    if (option.empty() ||
        kestrun::string::utf16_to_utf8(wide.data(), wide.data() + wide.size()) != option) {
        return "the command-line argument " + std::to_string(index) + " is not valid UTF-8";
    }
    return "the argument for option '" + option + "' is not valid UTF-8";
}

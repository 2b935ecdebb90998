/*
 * Captures log lines in memory until real logging is configured, then replays them.
 * InstallMemoryLog points the default loggers at MemoryLog. StartLogging later configures the real
 * sinks, writes a banner with the build version, and calls ReplayMemoryLog to pass on the captured
 * lines. LogFilePath lets the LogFilesDir debug option replace the log folder.
 */
#include <quarnix/LoggingStartup.h>

#include <diagnostics/DebugOptions.h>
#include <diagnostics/LoggingOptions.h>
#include <diagnostics/ProgramOptions.h>

#include <kestrun/logging/Configuration.h>
#include <kestrun/logging/ILogLines.h>
#include <kestrun/logging/LogFunction.h>
#include <kestrun/logging/LoggerSettings.h>

#include <system/BuildInfo.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace {

// Lines can come from any thread, so the mutex guards the list. ReplayMemoryLog also takes the
// mutex to empty it.
class MemoryLog final : public kestrun::logging::ILogLines {
public:
    void AddLine(std::string_view line) override {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    }

    std::vector<std::string> lines;
    std::mutex mutex;
};

const std::shared_ptr<MemoryLog>& GetMemoryLog() {
    // One shared instance serves both the logger settings and the replay, so both see the same
    // lines.
    static const std::shared_ptr<MemoryLog> log = std::make_shared<MemoryLog>();
    return log;
}

constexpr char kBannerRule[] = "#######################################";

} // namespace

void InstallMemoryLog() {
    using kestrun::logging::LoggerSetting;
    kestrun::logging::configure_default_loggers(kestrun::logging::make_logger_setting_list(
        LoggerSetting::Lines, std::shared_ptr<kestrun::logging::ILogLines>(GetMemoryLog()),
        LoggerSetting::ToStdout, false, LoggerSetting::Pattern, std::string("%v")));
}

kestrun::filesystem::path LogFilePath(const kestrun::filesystem::path& folder,
                                      const std::string& fileName) {
    const DebugOptionLookup logFilesDir = FindLoadedDebugOption("LogFilesDir");
    // When the LogFilesDir debug option is loaded, it replaces the given folder. The file name is
    // kept either way.
    if (logFilesDir.found) {
        return kestrun::filesystem::path(logFilesDir.entry->value) /
               kestrun::filesystem::path(fileName);
    }
    return folder / kestrun::filesystem::path(fileName);
}

void InitLogging(const std::vector<std::string>& arguments,
                 const kestrun::filesystem::path& logFilePath) {
    const boost::program_options::options_description description =
        kestrun::diagnostics::logging_options_description();
    const boost::program_options::variables_map options =
        ParseProgramOptionsOrFail(arguments, description, std::string());
    StartLogging(options, logFilePath);
}

void StartLogging(const boost::program_options::variables_map& options,
                  const kestrun::filesystem::path& logFilePath) {
    ConfigureLogging(options, logFilePath);
    {
        kestrun::logging::LogLine line = kestrun::logging::log_unconditional_info();
        line << kBannerRule;
    }
    {
        kestrun::logging::LogLine line = kestrun::logging::log_unconditional_info();
        line << "Started: " << GetBuildInfo().GetFullVersionText();
    }
    {
        kestrun::logging::LogLine line = kestrun::logging::log_unconditional_info();
        line << kBannerRule;
    }
    // The replay comes after the banner, so lines logged before startup appear below it in the new
    // log.
    ReplayMemoryLog();
}

void ReplayMemoryLog() {
    std::vector<std::string> lines;
    {
        MemoryLog& log = *GetMemoryLog();
        std::lock_guard lock(log.mutex);
        lines = std::move(log.lines);
        // The list is cleared after the move, because a moved-from vector is not guaranteed to be
        // empty.
        log.lines.clear();
    }
    for (const std::string& text : lines) {
        kestrun::logging::LogLine line = kestrun::logging::log_unconditional_info();
        if (line) {
            // Trailing whitespace is removed: "done \r\n" becomes "done", and a line of only
            // whitespace becomes empty.
            const std::size_t end = text.find_last_not_of(" \n\r\t");
            line << std::string_view(text).substr(0, end == std::string::npos ? 0 : end + 1);
        }
    }
}

/*
 * Builds spdlog loggers for category names from settings, sharing one file sink per path text and
 * keeping the sinks in category_names() under its mutex. configure_default_loggers and
 * configure_category create file sinks first and then call configure_logger, which only looks
 * sinks up, so a file that failed to open is left out and reported once. A once flag lets the
 * built-in console configuration run at most once, and configuring the default loggers claims that
 * flag first. Console sinks are made once and shared by every logger that writes to standard
 * output.
 */
#include <kestrun/logging/Configuration.h>

#include "CaptureLinesSink.h"
#include "DefaultLoggingOnce.h"
#include "LogFileSink.h"

#include <kestrun/logging/CategoryNames.h>
#include <kestrun/logging/DebuggerSink.h>
#include <kestrun/logging/LogFunction.h>

#include <platform/Debugger.h>
#include <platform/LogFile.h>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <iostream>
#include <map>
#include <mutex>

namespace kestrun::logging {

namespace {

// Constant-initialised, so usable from any static initialiser.
std::once_flag gDefaultLoggingOnce;

std::string default_file_path() {
    CategoryNames& names = category_names();
    std::lock_guard lock(names.fileSinksMutex);
    return names.defaultFilePath;
}

// Log files that could not be opened, with the reason, and whether the failure was reported:
// every logger that names such a file is built without it, and the user hears of it once.
struct RejectedFile {
    std::string reason;
    bool reported = false;
};

// Guarded by fileSinksMutex like the sink map; a path's entry is erased once a sink for it is
// made.
std::map<std::string, RejectedFile>& rejected_files() {
    static std::map<std::string, RejectedFile> files;
    return files;
}

// Reports a path at most once until a new reason is recorded, writing after the lock is released.
// A path with no recorded failure gets an entry with an empty reason and is reported without one.
void report_unknown_file_sink(const std::string& file) {
    std::string reason;
    {
        std::lock_guard lock(category_names().fileSinksMutex);
        RejectedFile& rejected = rejected_files()[file];
        if (rejected.reported) {
            return;
        }
        rejected.reported = true;
        reason = rejected.reason;
    }
    std::clog << "ERROR: unknown file sink (" << file << ")"
              << (reason.empty() ? std::string() : ": " + reason) << std::endl;
}

} // namespace

// Runs the built-in console configuration only if nothing has claimed the once flag yet; later
// calls do nothing.
void ensure_default_logging() {
    std::call_once(gDefaultLoggingOnce, &configure_default_logging);
}

// Uses up the flag with an empty body, so ensure_default_logging never overwrites a configuration
// made later.
void claim_default_logging() {
    std::call_once(gDefaultLoggingOnce, [] {});
}

void configure_logger(const std::string& name, bool toStdout, bool toStderr, bool /*toSyslog*/,
                      std::shared_ptr<ILogLines> lines, std::int32_t level,
                      const std::string& pattern, const std::string& file, std::ostream* stream) {
    // Dropping first makes each call a replacement; with level off the name is simply left without
    // a logger.
    spdlog::drop(name);
    if (level == spdlog::level::off) {
        return;
    }
    std::vector<spdlog::sink_ptr> sinks;
    if (toStdout) {
        const auto& console = console_sinks();
        sinks.insert(sinks.end(), console.begin(), console.end());
    }
    if (toStderr) {
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    }
    if (!file.empty()) {
        // Only a lookup: the sink must already exist through get_or_create_file_sink, otherwise
        // the file is skipped and reported.
        if (SinkPtr sink = find_file_sink(file)) {
            sinks.push_back(std::move(sink));
        } else {
            report_unknown_file_sink(file);
        }
    }
    if (stream) {
        // The sink keeps a reference to the caller's stream, so the stream must outlive the
        // logger.
        sinks.push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream, false));
    }
    if (lines) {
        sinks.push_back(std::make_shared<CaptureLinesSink>(std::move(lines)));
    }
    // A logger with no sinks is still made and registered; it accepts lines but writes them
    // nowhere.
    auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
    spdlog::initialize_logger(logger);
    logger->set_level(static_cast<spdlog::level::level_enum>(level));
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        pattern, spdlog::pattern_time_type::local, std::string("\n")));
    // Flushing at trace means every line is flushed as soon as it is written.
    logger->flush_on(spdlog::level::trace);
}

void configure_default_loggers(const LoggerSettings& settings) {
    // Claimed first, so a later first log call cannot replace these loggers with the built-in
    // console ones.
    claim_default_logging();
    const int level = to_spdlog_level(settings.Level);
    CategoryNames& names = category_names();
    {
        std::lock_guard lock(names.fileSinksMutex);
        // Recorded even when empty or unopenable; configure_category reads it back when a category
        // has no file of its own.
        names.defaultFilePath = settings.File;
    }
    // Creates the sink so configure_logger below can find it; an empty path creates none.
    get_or_create_file_sink(settings.File, settings.Truncate, settings.MaxFileSize);
    for (const std::string* name : {&names.defaultName, &names.unconditionalName}) {
        configure_logger(*name, settings.ToStdout, settings.ToStderr, settings.ToSyslog,
                         settings.Lines, level, settings.Pattern, settings.File, settings.Stream);
    }
    // The trace category always reaches the console and takes every level.
    configure_logger(names.traceName, true, false, settings.ToSyslog, settings.Lines,
                     spdlog::level::trace, settings.Pattern, settings.File, settings.Stream);
    // Installed last, so lines logged before this point still go through the previous entry
    // function.
    log_function().exchange(&registry_log_function);
}

void configure_default_loggers(const LoggerSettingList& settings) {
    configure_default_loggers(make_logger_settings(settings));
}

void configure_category(const std::string& name, const LoggerSettings& settings) {
    // Makes sure the default categories exist before this one is added.
    ensure_default_logging();
    const int level = to_spdlog_level(settings.Level);
    std::string file;
    // A category's own file wins; otherwise UseDefaultFile takes the recorded default path, which
    // may be empty and then adds no file.
    if (!settings.File.empty()) {
        get_or_create_file_sink(settings.File, settings.Truncate, settings.MaxFileSize);
        file = settings.File;
    } else if (settings.UseDefaultFile) {
        file = default_file_path();
    }
    configure_logger(name, settings.ToStdout, settings.ToStderr, settings.ToSyslog, settings.Lines,
                     level, settings.Pattern, file, settings.Stream);
}

void configure_category(const std::string& name, const LoggerSettingList& settings) {
    configure_category(name, make_logger_settings(settings));
}

void configure_default_logging() {
    const CategoryNames& names = category_names();
    for (const std::string* name :
         {&names.defaultName, &names.unconditionalName, &names.traceName}) {
        configure_logger(*name, true, false, false, nullptr, spdlog::level::trace,
                         kDefaultLogPattern, std::string(), nullptr);
    }
}

SinkPtr get_or_create_file_sink(const std::string& path, bool truncate, std::uint64_t maxSize) {
    if (path.empty()) {
        return {};
    }
    CategoryNames& names = category_names();
    std::lock_guard lock(names.fileSinksMutex);
    // An existing sink is returned untouched: truncate and maxSize only apply to the first request
    // for a path.
    if (auto found = names.fileSinks.find(path); found != names.fileSinks.end()) {
        return found->second;
    }
    try {
        // The limit is applied before the sink opens the file, so an oversized file is emptied
        // first.
        limit_log_file(path, truncate, maxSize);
        SinkPtr sink = std::make_shared<LogFileSink>(path);
        names.fileSinks.emplace(path, sink);
        rejected_files().erase(path);
        return sink;
    } catch (const spdlog::spdlog_ex& error) {
        RejectedFile& rejected = rejected_files()[path];
        if (rejected.reason != error.what()) {
            // A new failure is reported anew.
            rejected.reason = error.what();
            rejected.reported = false;
        }
        return {};
    }
}

SinkPtr find_file_sink(const std::string& path) {
    CategoryNames& names = category_names();
    std::lock_guard lock(names.fileSinksMutex);
    auto found = names.fileSinks.find(path);
    return found != names.fileSinks.end() ? found->second : SinkPtr();
}

void limit_log_file(const std::string& path, bool truncate, std::uint64_t maxSize) {
    // Nothing to check when truncation is not asked for and size checks are off.
    if (!truncate && maxSize == 0) {
        return;
    }
    std::error_code error;
    platform::LogFile file = platform::LogFile::Open(path.c_str(), false, error);
    // A missing file, or a missing folder on its path, leaves nothing to limit and is not an
    // error.
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        return; // nothing there yet
    }
    if (error) {
        spdlog::throw_spdlog_ex("Failed opening file " + path + " for writing", error.value());
    }
    // With maxSize 100, a 150-byte file is emptied, while one of exactly 100 bytes is kept.
    bool empty = truncate;
    if (!empty) {
        const std::uint64_t size = file.Size(error);
        if (error) {
            spdlog::throw_spdlog_ex("Failed getting file size from fd", error.value());
        }
        empty = size > maxSize;
    }
    if (empty && !file.Empty(error)) {
        spdlog::throw_spdlog_ex("Failed truncating file " + path, error.value());
    }
}

const std::vector<SinkPtr>& console_sinks() {
    // Built once per process, so whether the debugger sink is included is decided at the first
    // call and never again.
    static const std::vector<SinkPtr> sinks = [] {
        std::vector<SinkPtr> list;
        list.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
        if (SinkPtr debugger = make_debugger_sink()) {
            list.push_back(std::move(debugger));
        }
        return list;
    }();
    return sinks;
}

SinkPtr make_debugger_sink() {
    if (platform::IsDebuggerPresent()) {
        // The sink is made only when a debugger is attached, and passing true also makes it drop
        // lines once no debugger is attached.
        return std::make_shared<DebuggerSink>(true);
    }
    return {};
}

} // namespace kestrun::logging

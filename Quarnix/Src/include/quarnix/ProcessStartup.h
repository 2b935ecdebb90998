#pragma once
// The process-wide start-up of a program of the product, in the one order every entry runs it,
// and the shut-down that goes with it. The entry builds its build information, sets up its
// environment and parses its command line first; then one TProcessStartup brings the debug
// services, logging and the OS layer up, and its end takes the OS layer down again.

#include <kestrun/filesystem/Path.h>

#include <boost/program_options/variables_map.hpp>

#include <functional>
#include <string>
#include <vector>

struct TProcessStartupSettings {
    // The parsed command line (an empty map when it was refused); read for the acceptance-test
    // switch.
    const boost::program_options::variables_map* commandLine = nullptr;
    // The UTF-8 argument list (program path first) from which logging reads its options.
    std::vector<std::string> loggingArguments;
    // The log file's name below the environment's preferences folder (or the "LogFilesDir"
    // folder).
    std::string logFileName;
    // Registration hooks of the higher layers that the OS-layer start-up uses; run after logging
    // has started and before the OS layer starts. May be empty.
    std::function<void()> installHooks;
};

class TProcessStartup {
public:
    // The first act of `main`: records the parent process while it is still ours and makes sure
    // the standard streams are open (no file opened later can take their place) and a reader
    // that went away cannot end the process.
    static void AtEntry();

    // In this order: interactive dialogs off; the main thread's kind and name; the debug options
    // loaded and the assert mode forced to "LogAndAbort"; the acceptance-test mode and the
    // assertions; logging into the log file; the hooks; the OS-layer start-up.
    explicit TProcessStartup(const TProcessStartupSettings& settings);
    // The OS-layer shut-down.
    ~TProcessStartup();

    TProcessStartup(const TProcessStartup&) = delete;
    TProcessStartup& operator=(const TProcessStartup&) = delete;

    // The log file that logging was started with.
    const kestrun::filesystem::path& LogFile() const noexcept { return mLogFile; }

private:
    kestrun::filesystem::path mLogFile;
};

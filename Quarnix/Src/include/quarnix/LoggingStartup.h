#pragma once
// Logging start-up. From the program's static initialisation until InitLogging, lines at info and
// above in "default" and "uncond-default", and every line in "trace", are kept in memory; debug
// lines and other categories are lost. InitLogging configures the loggers with the log file,
// writes the start banner and then replays the kept lines at info.

#include <kestrun/filesystem/Path.h>

#include <boost/program_options/variables_map.hpp>

#include <string>
#include <vector>

// Points the default categories at the in-memory log. Run once during static initialisation, by
// QUARNIX_INSTALL_MEMORY_LOG() in the program's main unit.
void InstallMemoryLog();

struct MemoryLogInstaller {
    MemoryLogInstaller() { InstallMemoryLog(); }
};

// At namespace scope of the main unit of a program that starts logging with InitLogging. The
// priority puts it ahead of every ordinary static initialiser, in whatever unit or library, so
// their lines are kept too. Not in a library unit: there it would take over the logging of every
// program that links InitLogging, test programs included.
#define QUARNIX_MEMORY_LOG_INIT_PRIORITY 101
#define QUARNIX_INSTALL_MEMORY_LOG()                                                               \
    __attribute__((init_priority(QUARNIX_MEMORY_LOG_INIT_PRIORITY)))                               \
    const MemoryLogInstaller gMemoryLogInstaller

// fileName below the "LogFilesDir" debug option's folder when that option is set, else below
// `folder`.
kestrun::filesystem::path LogFilePath(const kestrun::filesystem::path& folder,
                                      const std::string& fileName);

// Parses the logging options from the argument vector (program name first; options for other
// parts of the program pass through) and starts logging. A malformed logging option ends the
// process with exit code 1.
void InitLogging(const std::vector<std::string>& arguments,
                 const kestrun::filesystem::path& logFilePath);

// ConfigureLogging, the start banner, then ReplayMemoryLog.
void StartLogging(const boost::program_options::variables_map& options,
                  const kestrun::filesystem::path& logFilePath);

// Writes the kept lines at info in "uncond-default" and empties the in-memory log.
void ReplayMemoryLog();

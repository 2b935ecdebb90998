#pragma once
// The tool's command line: the option description, parsing with its error report, and the
// options record that the run and the folder stages take.

#include <kestrun/filesystem/Path.h>

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct SwapOptions {
    // Every field at its default; note that the wait flag is false here, while a record read
    // from a valid command line waits unless "nowait" was given.
    SwapOptions() = default;
    SwapOptions(kestrun::filesystem::path installedFolder, kestrun::filesystem::path preparedCopy,
                kestrun::filesystem::path sentinelFile, bool waitForParent, bool waitForever,
                int32_t parentProcessId, kestrun::filesystem::path usageDataFile);

    kestrun::filesystem::path installedFolder;
    kestrun::filesystem::path preparedCopy;
    kestrun::filesystem::path sentinelFile;
    bool waitForParent = false;
    bool waitForever = false;
    // -1: none given.
    int32_t parentProcessId = -1;
    kestrun::filesystem::path usageDataFile;
};

// All seven fields equal; the paths element by element.
bool operator==(const SwapOptions& a, const SwapOptions& b);

// "Valid options" holding the group "Mavlet options".
boost::program_options::options_description BuildSwapOptionsDescription();

// Parses the UTF-8 command line (program path first). Long names must be written in full. A
// parse error is written to `out` with the option description and logged; the result is then
// the empty map.
boost::program_options::variables_map ParseCommandLine(const std::vector<std::string>& arguments,
                                                       std::ostream& out);

// Reports a command line that cannot be parsed as ParseCommandLine does (the text and the option
// description to `out`, flushed, and the log line "Options: Error: "); the empty map.
boost::program_options::variables_map ReportCommandLineError(const std::string& text,
                                                             std::ostream& out);

// The record of a parsed command line; the default record for an empty map or when "velm" or
// "copy" is missing. An unusable "parentpid" is reported and read as -1.
SwapOptions ReadSwapOptions(const boost::program_options::variables_map& vm, std::ostream& out);

/*
 * Turns a command line into SwapOptions. BuildSwapOptionsDescription declares the accepted
 * options, and ParseCommandLine parses the arguments against it with abbreviated long names
 * refused. On a parse error, ReportCommandLineError prints the message and the help text and
 * returns an empty map. ReadSwapOptions converts the map into a SwapOptions; an empty map or a
 * missing "velm" or "copy" yields a default-constructed SwapOptions, which callers detect by
 * comparing with operator==.
 */
#include <mavlet/SwapOptions.h>

#include <diagnostics/ProgramOptions.h>

#include <core/TString.h>
#include <kestrun/logging/LogFunction.h>

#include <boost/program_options/cmdline.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/value_semantic.hpp>

#include <string>
#include <utility>

namespace po = boost::program_options;

using kestrun::logging::log_default;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

namespace {

// Help-text formatting: total line width and the minimum column width for option descriptions.
constexpr unsigned KLineLength = 80;
constexpr unsigned KMinDescriptionWidth = 40;

// Long names are written in full: a beginning of one ("--now") is not taken for it.
constexpr int KCommandLineStyle =
    po::command_line_style::default_style & ~po::command_line_style::allow_guessing;

} // namespace

SwapOptions::SwapOptions(kestrun::filesystem::path installedFolder,
                         kestrun::filesystem::path preparedCopy,
                         kestrun::filesystem::path sentinelFile, bool waitForParent,
                         bool waitForever, int32_t parentProcessId,
                         kestrun::filesystem::path usageDataFile)
    : installedFolder(std::move(installedFolder)), preparedCopy(std::move(preparedCopy)),
      sentinelFile(std::move(sentinelFile)), waitForParent(waitForParent), waitForever(waitForever),
      parentProcessId(parentProcessId), usageDataFile(std::move(usageDataFile)) {}

// Compares every field, so a default-constructed SwapOptions can act as the "invalid" value that
// RunSwap checks for.
bool operator==(const SwapOptions& a, const SwapOptions& b) {
    return a.installedFolder.compare(b.installedFolder) == 0 &&
           a.preparedCopy.compare(b.preparedCopy) == 0 &&
           a.sentinelFile.compare(b.sentinelFile) == 0 && a.waitForParent == b.waitForParent &&
           a.waitForever == b.waitForever && a.parentProcessId == b.parentProcessId &&
           a.usageDataFile.compare(b.usageDataFile) == 0;
}

// "velm" and "copy" have no default, so count() tells whether they were given. The string options
// with default_value("") and the bool_switch options (false unless present) can always be read
// with as<> without checking count.
po::options_description BuildSwapOptionsDescription() {
    po::options_description group("Mavlet options", KLineLength, KMinDescriptionWidth);
    group.add_options()                                                                    //
        ("velm,v", po::value<std::string>(), "path to Velm installation")                  //
        ("copy,c", po::value<std::string>(), "path to prepared Copy")                      //
        ("nowait", po::bool_switch(), "don't wait until orphaned")                         //
        ("sentinel", po::value<std::string>()->default_value(""), "path to sentinel file") //
        ("wait-forever", po::bool_switch(), "wait forever")                                //
        ("parentpid", po::value<std::string>()->default_value(""), "parent PID")           //
        ("usagedata", po::value<std::string>()->default_value(""), "usage data path");

    // The group is nested in an outer description so the help prints both captions.
    po::options_description description("Valid options", KLineLength, KMinDescriptionWidth);
    description.add(group);
    return description;
}

// A po::error never escapes: it becomes a printed report and an empty map, which ReadSwapOptions
// then turns into a default SwapOptions.
po::variables_map ParseCommandLine(const std::vector<std::string>& arguments, std::ostream& out) {
    try {
        return ParseProgramOptions(arguments, BuildSwapOptionsDescription(), false, std::string(),
                                   KCommandLineStyle);
    } catch (const po::error& e) {
        return ReportCommandLineError(ProgramOptionsErrorText(e), out);
    }
}

// The message goes both to out and to the error log, followed by the full option help; the
// LogLine's scope closes before the help is written.
po::variables_map ReportCommandLineError(const std::string& text, std::ostream& out) {
    out << text << "\n";
    {
        LogLine line = log_default(LogLevel::error);
        line << "Options: Error: " << text;
    }
    out << BuildSwapOptionsDescription() << "\n";
    // Whatever ends the process later, the caller has the message.
    out.flush();
    return po::variables_map();
}

// An empty map means parsing already failed and was reported, so nothing more is printed here.
SwapOptions ReadSwapOptions(const po::variables_map& vm, std::ostream& out) {
    if (vm.empty()) {
        return SwapOptions();
    }
    if (vm.count("velm") == 0 || vm.count("copy") == 0) {
        out << "Options \"velm\" and \"copy\" are required."
            << "\n";
        return SwapOptions();
    }
    kestrun::filesystem::path installedFolder(vm["velm"].as<std::string>());
    kestrun::filesystem::path preparedCopy(vm["copy"].as<std::string>());
    const bool noWait = vm["nowait"].as<bool>();
    const bool waitForever = vm["wait-forever"].as<bool>();
    kestrun::filesystem::path sentinelFile(vm["sentinel"].as<std::string>());
    const std::string parentText = vm["parentpid"].as<std::string>();
    kestrun::filesystem::path usageDataFile(vm["usagedata"].as<std::string>());

    // -1 stands for "no parent PID". Empty text keeps -1; "1234" gives 1234; "abc" prints and logs
    // an error but still returns options with -1, so the run continues without a parent PID.
    int32_t parentProcessId = -1;
    const TString parent = TString::FromUtf8(parentText);
    if (parent.Length() != 0) {
        bool ok = false;
        const int32_t value = parent.ToInt(&ok);
        if (ok) {
            parentProcessId = value;
        } else {
            out << "Option parentpid requires a valid integer as an argument."
                << "\n";
            LogLine line = log_default(LogLevel::error);
            line << "Options: Invalid parent PID specified.";
        }
    }

    // waitForParent is the inverse of --nowait, so waiting is on unless --nowait is given.
    return SwapOptions(std::move(installedFolder), std::move(preparedCopy), std::move(sentinelFile),
                       !noWait, waitForever, parentProcessId, std::move(usageDataFile));
}

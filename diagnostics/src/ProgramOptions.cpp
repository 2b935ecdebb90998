#include <diagnostics/ProgramOptions.h>

#include <diagnostics/TraceOutput.h>

#include <core/Fatal.h>

#include <boost/program_options/errors.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/positional_options.hpp>

#include <sstream>

namespace po = boost::program_options;

po::variables_map ParseProgramOptions(const std::vector<std::string>& arguments,
                                      const po::options_description& description,
                                      bool allowUnregistered, const std::string& positionalName,
                                      int style) {
    // The program name is not an argument; a vector without one has nothing to drop.
    const std::vector<std::string> rest(arguments.empty() ? arguments.end() : arguments.begin() + 1,
                                        arguments.end());

    po::command_line_parser parser(rest);
    parser.options(description);
    parser.style(style);
    if (allowUnregistered) {
        parser.allow_unregistered();
    }
    po::positional_options_description positional;
    if (!positionalName.empty()) {
        positional.add(positionalName.c_str(), -1);
        parser.positional(positional);
    } else if (!allowUnregistered) {
        // Without any positional description Boost drops positional arguments silently; a
        // description that takes none makes them the error they are here.
        parser.positional(positional);
    }

    po::variables_map map;
    po::store(parser.run(), map);
    po::notify(map);
    return map;
}

po::variables_map ParseProgramOptionsOrFail(const std::vector<std::string>& arguments,
                                            const po::options_description& description,
                                            const std::string& positionalName) {
    try {
        return ParseProgramOptions(arguments, description, true, positionalName);
    } catch (const po::error& e) {
        std::ostringstream message;
        message << "Error: " << e.what() << "\nAvailable options:\n" << description;
        TraceLogLine(message.str().c_str());
        FatalExit();
    }
}

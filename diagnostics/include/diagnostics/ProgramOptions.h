#pragma once
// Parsing an argument vector (program name first) against a Boost.ProgramOptions description.

#include <boost/program_options/cmdline.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <string>
#include <vector>

// Drops the program name and parses the rest. Unregistered options are collected and stored
// nowhere when allowed; with a positional name every positional argument becomes a value of that
// option. `style` is the command-line style of Boost.ProgramOptions (its default lets a unique
// beginning of a long name stand for the name). Errors of Boost.ProgramOptions reach the caller.
boost::program_options::variables_map
ParseProgramOptions(const std::vector<std::string>& arguments,
                    const boost::program_options::options_description& description,
                    bool allowUnregistered, const std::string& positionalName,
                    int style = boost::program_options::command_line_style::default_style);

// The text of a Boost.ProgramOptions error, as the library words it, built in one pass over its
// template: what the command line held is put in once and never searched for placeholders again.
// The library's own what() fills placeholders while the text still holds one, so an option or
// value named like a placeholder ("--%canonical_option%") never ends there.
std::string ProgramOptionsErrorText(const boost::program_options::error& error);

// ParseProgramOptions with unregistered options allowed. A Boost.ProgramOptions error is written
// with the available options to the trace output, and the process ends with exit code 1. Other
// exceptions reach the caller.
boost::program_options::variables_map
ParseProgramOptionsOrFail(const std::vector<std::string>& arguments,
                          const boost::program_options::options_description& description,
                          const std::string& positionalName);

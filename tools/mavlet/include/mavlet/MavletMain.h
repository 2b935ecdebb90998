#pragma once
// The tool's entry: brings the foundation up, runs one swap, takes the OS layer down and answers
// the exit code (0 swapped, 1 failed, 2 incorrectly invoked, 3 Velm is running).

// The application names of this tool's build information.
inline constexpr char KMavletApplicationName[] = "Mavlet";
inline constexpr char KMavletShortVersion[] = "1.0";
inline constexpr char KMavletLogFileName[] = "Mavlet.txt";

#include <cstddef>
#include <string>
#include <vector>

// Takes the command line as UTF-16, the program path first. Runs once per process.
int MavletMain(int argc, char16_t** argv);

// The same for a command line that held an argument that is not valid UTF-8: `invalidArgument`,
// when not empty, is the message that names it, and the run ends as an incorrect invocation
// (exit code 2) without the command line being parsed.
int MavletMain(int argc, char16_t** argv, const std::string& invalidArgument);

// What main reports for the argument `index` (from 1) of the UTF-8 command line when it is not
// valid UTF-8: a message naming its option.
std::string InvalidArgumentMessage(const std::vector<std::string>& arguments, std::size_t index);

#pragma once
// The tool's entry: brings the foundation up, runs one swap, takes the OS layer down and answers
// the exit code (0 swapped, 1 failed, 2 incorrectly invoked, 3 Velm is running).

// The application names of this tool's build information.
inline constexpr char KMavletApplicationName[] = "Mavlet";
inline constexpr char KMavletShortVersion[] = "1.0";
inline constexpr char KMavletLogFileName[] = "Mavlet.txt";

// Takes the command line as UTF-16, the program path first. Runs once per process.
int MavletMain(int argc, char16_t** argv);

#pragma once
// Where the dynamic loader placed the running program: its load bias and the address ranges of
// its loaded, readable segments.

#include <cstdint>
#include <vector>

namespace platform {

struct LoadedSegment {
    std::uint64_t address; // in this process
    std::uint64_t size;    // bytes mapped, the zero-filled tail included
};

struct LoadedProgram {
    // Added to a link-time address of the program to give its address in this process; 0 for a
    // program that is not position-independent.
    std::uint64_t loadBias = 0;
    std::vector<LoadedSegment> readableSegments;
};

// The main program (not a shared library).
LoadedProgram MainLoadedProgram();

// A name under which the file that the kernel mapped for this process can be opened, even when
// its path has since been replaced or removed.
const char* RunningProgramImageFile();

} // namespace platform

#pragma once
// Where the running program's executable file lies.

#include <optional>
#include <string>

namespace platform {

// The target of /proc/self/exe as UTF-8 bytes; empty when it cannot be read.
std::optional<std::string> ReadExecutablePath();

} // namespace platform

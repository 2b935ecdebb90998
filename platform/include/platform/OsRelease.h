#pragma once
// What the system says about itself: the distribution's os-release file and the kernel's uname.

#include <map>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// KEY=value lines of an os-release file. A value may be enclosed in double quotes (in which \",
// \\, \$ and \` stand for the character) or in single quotes; blank lines and lines starting
// with '#' are skipped, and so are lines without '='.
std::map<std::string, std::string> ParseOsRelease(std::string_view text);

// /etc/os-release, else /usr/lib/os-release; no fields when neither can be read.
std::map<std::string, std::string> ReadOsRelease();

struct KernelInfo {
    std::string name;    // "Linux"
    std::string release; // "6.1.0-18-amd64"
    std::string version;
    std::string machine; // "x86_64"
};

KernelInfo ReadKernelInfo(std::error_code& error);

} // namespace platform

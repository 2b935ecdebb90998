/*
 * Gathers hardware facts on Linux: processor count and brand from /proc/cpuinfo, vendor and
 * product names from files under /sys/class/dmi/id, and memory and address-space sizes from
 * sysinfo and getrlimit. Each reader gives empty or default values on failure rather than an
 * error.
 */
#include <platform/SystemFacts.h>

#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/sysinfo.h>

namespace platform {

namespace {

// A missing or unreadable file yields an empty string, because the stream iterator then starts at
// its end.
std::string ReadWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

// Splits the text into lines, including a last line without a newline, and skips lines without a
// colon. Each "processor" key adds one to the count; only the first "model name" sets the brand,
// so "model name\t: X" gives brand "X".
CpuInfo ParseCpuInfo(std::string_view text) {
    CpuInfo info;
    bool brandFound = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view key = TrimBlanks(line.substr(0, colon));
        if (key == "processor") {
            ++info.logicalProcessorCount;
        } else if (key == "model name" && !brandFound) {
            // The value as the kernel gives it, only the separator's blank removed.
            std::string_view value = line.substr(colon + 1);
            if (!value.empty() && value.front() == ' ') {
                value.remove_prefix(1);
            }
            info.brand = std::string(value);
            brandFound = true;
        }
    }
    return info;
}

CpuInfo ReadCpuInfo() {
    return ParseCpuInfo(ReadWholeFile("/proc/cpuinfo"));
}

// Only "Manufacturer" and "Model" are known; any other name, like an unreadable file, gives an
// empty string.
std::string ReadHardwareDescription(std::string_view name) {
    const char* file = nullptr;
    if (name == "Manufacturer") {
        file = "/sys/class/dmi/id/sys_vendor";
    } else if (name == "Model") {
        file = "/sys/class/dmi/id/product_name";
    } else {
        return {};
    }
    std::string value = ReadWholeFile(file);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
        value.pop_back();
    }
    return value;
}

MemoryTotals ReadMemoryTotals() {
    MemoryTotals totals;
    struct sysinfo info {};
    // totalram counts units of mem_unit bytes, so the product is the byte total; on failure
    // physicalBytes keeps its default.
    if (::sysinfo(&info) == 0) {
        totals.physicalBytes =
            static_cast<std::uint64_t>(info.totalram) * static_cast<std::uint64_t>(info.mem_unit);
    }
    struct rlimit limit {};
    // A finite soft address-space limit wins; otherwise a fixed value per architecture is used,
    // and other architectures keep the default.
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        totals.addressSpaceBytes = static_cast<std::uint64_t>(limit.rlim_cur);
    } else {
#if defined(__x86_64__)
        totals.addressSpaceBytes = 0x7FFFFFFFF000ULL;
#elif defined(__aarch64__)
        totals.addressSpaceBytes = 0x1000000000000ULL;
#endif
    }
    return totals;
}

} // namespace platform

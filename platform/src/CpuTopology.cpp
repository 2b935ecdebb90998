/*
 * Builds a list of online processors from sysfs text, with one entry per processor giving its
 * group, its bit within that group and an efficiency class. ReadLine takes the first line of a
 * file, and ParseCpuList expands the kernel's comma-separated list of numbers and ranges.
 * ReadProcessorCores combines the online list with the cpu_core list, whose processors get class
 * 1.
 */
#include <platform/CpuTopology.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <set>

namespace platform {

namespace {

std::optional<std::string> ReadLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    // A missing file and an empty one both give nullopt, so callers cannot tell them apart.
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    return line;
}

bool ParseNumber(std::string_view text, int32_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Accepts only text that is wholly a non-negative decimal. "3x" stops early and "-1" is
    // negative, so both fail.
    return ec == std::errc() && ptr == end && !text.empty() && value >= 0;
}

} // namespace

// For example, "0-2,5\n" gives 0, 1, 2, 5. An element that fails to parse, such as "a" or the
// reversed range "5-2", is skipped without ending the list.
std::vector<int32_t> ParseCpuList(std::string_view text) {
    std::vector<int32_t> cpus;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view element = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        // Trims only trailing newlines and spaces, so "0-3 ,8" still reads both elements.
        while (!element.empty() && (element.back() == '\n' || element.back() == ' ')) {
            element.remove_suffix(1);
        }
        const std::size_t dash = element.find('-');
        int32_t first = 0;
        int32_t last = 0;
        if (dash == std::string_view::npos) {
            if (ParseNumber(element, first)) {
                cpus.push_back(first);
            }
        } else if (ParseNumber(element.substr(0, dash), first) &&
                   ParseNumber(element.substr(dash + 1), last) && first <= last) {
            // Stops at last before stepping: last may be the largest int32.
            for (int32_t cpu = first;; ++cpu) {
                cpus.push_back(cpu);
                if (cpu == last) {
                    break;
                }
            }
        }
    }
    return cpus;
}

std::vector<ProcessorCoreEntry> ReadProcessorCores(const std::string& sysfsRoot) {
    std::vector<ProcessorCoreEntry> entries;
    const std::optional<std::string> online = ReadLine(sysfsRoot + "/devices/system/cpu/online");
    // Without the online list no processors are reported; a missing cpu_core file only leaves
    // every class at 0.
    if (!online) {
        return entries;
    }
    std::set<int32_t> performance;
    if (const std::optional<std::string> cores = ReadLine(sysfsRoot + "/devices/cpu_core/cpus")) {
        for (int32_t cpu : ParseCpuList(*cores)) {
            performance.insert(cpu);
        }
    }
    for (int32_t cpu : ParseCpuList(*online)) {
        ProcessorCoreEntry entry;
        entry.group = cpu / KProcessorsPerGroup;
        // The mask is one 64-bit word, so this holds only while KProcessorsPerGroup is at most 64.
        entry.mask = uint64_t{1} << (cpu % KProcessorsPerGroup);
        entry.efficiencyClass = performance.count(cpu) != 0 ? 1 : 0;
        entries.push_back(entry);
    }
    return entries;
}

} // namespace platform

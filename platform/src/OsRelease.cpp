/*
 * Reads distribution identification from os-release files and kernel names from uname.
 * ParseOsRelease splits text into lines, trims blanks, and skips comments and lines without a key.
 * It stores each KEY=value with the quotes removed, and a repeated key keeps its last value.
 * ReadOsRelease tries /etc/os-release first and then /usr/lib/os-release.
 */
#include <platform/OsRelease.h>

#include <platform/SystemError.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sys/utsname.h>

namespace platform {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // A trailing '\r' is stripped too, so files with CRLF line ends parse like LF ones.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string UnquoteValue(std::string_view value) {
    // Single quotes are removed with no escape processing; e.g. 'a\b' gives a\b.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        return std::string(value.substr(1, value.size() - 2));
    }
    if (value.empty() || value.front() != '"') {
        return std::string(value);
    }
    std::string result;
    // Inside double quotes only \", \\, \$ and \` are unescaped, other backslashes are kept, and
    // reading stops at the first unescaped quote; e.g. "A \"B\" C" gives A "B" C. Without a
    // closing quote, everything after the opening one is kept.
    for (std::size_t index = 1; index < value.size(); ++index) {
        const char unit = value[index];
        if (unit == '"') {
            break;
        }
        if (unit == '\\' && index + 1 < value.size()) {
            const char next = value[index + 1];
            if (next == '"' || next == '\\' || next == '$' || next == '`') {
                result.push_back(next);
                ++index;
                continue;
            }
        }
        result.push_back(unit);
    }
    return result;
}

bool ReadWholeFile(const char* path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // Reaching end of file sets eofbit and failbit but not badbit, so only a real read error
    // counts as failure.
    return !file.bad();
}

} // namespace

std::map<std::string, std::string> ParseOsRelease(std::string_view text) {
    std::map<std::string, std::string> fields;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = TrimBlanks(text.substr(0, end));
        // A last line without '\n' is consumed whole.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        // A line that begins with '=' has an empty key and is skipped.
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        fields[std::string(TrimBlanks(line.substr(0, equals)))] =
            UnquoteValue(TrimBlanks(line.substr(equals + 1)));
    }
    return fields;
}

std::map<std::string, std::string> ReadOsRelease() {
    std::string text;
    // /usr/lib/os-release is read only when the first file cannot be opened or read.
    if (ReadWholeFile("/etc/os-release", text) || ReadWholeFile("/usr/lib/os-release", text)) {
        return ParseOsRelease(text);
    }
    return {};
}

KernelInfo ReadKernelInfo(std::error_code& error) {
    error.clear();
    struct utsname names;
    if (::uname(&names) != 0) {
        error = LastSystemError();
        return {};
    }
    return KernelInfo{names.sysname, names.release, names.version, names.machine};
}

} // namespace platform

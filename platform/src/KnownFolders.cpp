/*
 * Resolves per-user and system folders from XDG environment variables, the home folder and
 * user-dirs.dirs. HomeFolder prefers HOME and falls back to the password database, and ConfigHome
 * builds on that result. The Documents case reads user-dirs.dirs under the config folder before
 * defaulting to ~/Documents. Relative environment values are ignored throughout, and
 * KnownFolderPath sets ENOENT when no path could be formed.
 */
#include <platform/KnownFolders.h>

#include <platform/SystemError.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Relative and empty values count as unset, so callers fall back to their defaults.
std::string AbsoluteEnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

// user-dirs.dirs holds lines such as XDG_DOCUMENTS_DIR="$HOME/Documents"; only "$HOME/..." and
// absolute values are valid there.
std::string UserDirsEntry(const std::string& configHome, const std::string& home,
                          std::string_view key) {
    // A file that cannot be opened reads as no lines and gives an empty result.
    std::ifstream file(configHome + "/user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        std::string_view text(line);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
            text.remove_prefix(1);
        }
        // The key must match exactly and be followed directly by '='; e.g. for XDG_DOCUMENTS_DIR
        // the line XDG_DOCUMENTS_DIRS=... is skipped because the character after the key is 'S'.
        if (text.size() <= key.size() || text.substr(0, key.size()) != key ||
            text[key.size()] != '=') {
            continue;
        }
        text.remove_prefix(key.size() + 1);
        // Only double-quoted values are taken, and the value ends at the next quote with no escape
        // handling.
        if (text.size() < 2 || text.front() != '"') {
            continue;
        }
        const std::size_t close = text.find('"', 1);
        if (close == std::string_view::npos) {
            continue;
        }
        std::string_view value = text.substr(1, close - 1);
        static constexpr std::string_view kHome = "$HOME";
        // "$HOME" is replaced only as a whole word: "$HOME/Docs" with home "/home/u" gives
        // "/home/u/Docs", while "$HOMEX" falls through and, being relative, is rejected.
        if (value.substr(0, kHome.size()) == kHome &&
            (value.size() == kHome.size() || value[kHome.size()] == '/')) {
            // With no home folder known the entry cannot be expanded, and the search stops instead
            // of trying later lines.
            if (home.empty()) {
                return {};
            }
            std::string result = home;
            result.append(value.substr(kHome.size()));
            return result;
        }
        if (!value.empty() && value.front() == '/') {
            return std::string(value);
        }
    }
    return {};
}

std::string ConfigHome(const std::string& home) {
    std::string value = AbsoluteEnvironmentValue("XDG_CONFIG_HOME");
    if (value.empty() && !home.empty()) {
        value = home + "/.config";
    }
    return value;
}

} // namespace

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    // sysconf returns -1 when no limit is known, so a fixed 16384-byte buffer is used in that
    // case.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found set to null when no entry exists, so both the return code
    // and found are checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

std::string KnownFolderPath(KnownFolder folder, std::error_code& error) {
    error.clear();
    std::string result;
    switch (folder) {
    case KnownFolder::ProgramData: {
        // Only the first entry of the colon-separated list is used; e.g. "/opt/xdg:/etc/xdg" gives
        // "/opt/xdg", and an empty or relative first entry gives "/etc/xdg". This case returns
        // directly because it always yields a path.
        const char* dirs = std::getenv("XDG_CONFIG_DIRS");
        std::string_view list = dirs != nullptr ? dirs : "";
        std::string_view first = list.substr(0, list.find(':'));
        result = !first.empty() && first.front() == '/' ? std::string(first) : "/etc/xdg";
        return result;
    }
    case KnownFolder::RoamingAppData:
        result = ConfigHome(HomeFolder());
        break;
    case KnownFolder::LocalAppData: {
        result = AbsoluteEnvironmentValue("XDG_DATA_HOME");
        if (result.empty()) {
            if (const std::string home = HomeFolder(); !home.empty()) {
                result = home + "/.local/share";
            }
        }
        break;
    }
    case KnownFolder::Documents: {
        const std::string home = HomeFolder();
        const std::string configHome = ConfigHome(home);
        if (!configHome.empty()) {
            result = UserDirsEntry(configHome, home, "XDG_DOCUMENTS_DIR");
        }
        if (result.empty() && !home.empty()) {
            result = home + "/Documents";
        }
        break;
    }
    }
    // ENOENT means neither the environment nor the home folder could supply the path.
    if (result.empty()) {
        error = SystemError(ENOENT);
    }
    return result;
}

} // namespace platform

/*
 * Two guards that change process-wide state for one test's lifetime and put it back when they are
 * destroyed. ScopedShortcutResolver installs a resolver driven by a fixed table and reinstalls the
 * one it replaced. ScopedCurrentFolder moves to another working folder and returns to the saved
 * one. Copying is deleted, so exactly one destructor restores each saved value.
 */
#pragma once
// Process state that a test changes and puts back: environment variables, the shortcut
// resolver and the current folder.

#include <kestrun/filesystem/DirectoryIterator.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun_test/ScopedEnvironment.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs_test {

using kestrun_test::ScopedEnvironment;

// Resolves the listed shortcut files (by their path text) and fails for every other path.
class ScopedShortcutResolver {
public:
    explicit ScopedShortcutResolver(std::map<std::string, kestrun::filesystem::path> targets) {
        // The previous resolver that set_shortcut_resolver returns is kept in previous_ for the
        // destructor. The lambda owns the moved map, so the table lives as long as the installed
        // resolver.
        previous_ = kestrun::filesystem::detail::set_shortcut_resolver(
            [targets = std::move(targets)](const kestrun::filesystem::path& p,
                                           std::error_code& code) {
                // The key is the exact text of p.string(), so a path only resolves when its text
                // matches an entry character for character.
                const auto found = targets.find(p.string());
                if (found == targets.end()) {
                    // A path that is not in the table reports invalid_argument and resolves to the
                    // empty path.
                    code = std::make_error_code(std::errc::invalid_argument);
                    return kestrun::filesystem::path();
                }
                // The code is cleared on success because a caller may pass in a code that already
                // holds an error.
                code.clear();
                return found->second;
            });
    }
    ScopedShortcutResolver(const ScopedShortcutResolver&) = delete;
    ScopedShortcutResolver& operator=(const ScopedShortcutResolver&) = delete;
    ~ScopedShortcutResolver() { kestrun::filesystem::detail::set_shortcut_resolver(previous_); }

private:
    kestrun::filesystem::detail::ShortcutResolver previous_;
};

class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::string& folder) {
        // With a null buffer and size 0, getcwd allocates the string itself, and it is freed after
        // copying. If getcwd fails, saved_ stays empty and the destructor does not move back.
        char* old = ::getcwd(nullptr, 0);
        if (old) {
            saved_ = old;
            std::free(old);
        }
        // A failed chdir does not stop construction, so a test has to check ok() before relying on
        // the new folder.
        ok_ = ::chdir(folder.c_str()) == 0;
    }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;
    ~ScopedCurrentFolder() {
        // The process aborts if it cannot return to the saved folder, because later tests would
        // otherwise resolve relative paths against the wrong folder.
        if (!saved_.empty() && ::chdir(saved_.c_str()) != 0) {
            std::abort();
        }
    }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

} // namespace fs_test

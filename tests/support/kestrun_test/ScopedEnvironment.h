/*
 * Each set call records the variable's value from before the change (nullopt when it was unset)
 * and then applies the new value. The destructor replays those records from newest to oldest, so
 * every variable ends as it was before this object first touched it. Copying is forbidden, so the
 * records are replayed exactly once.
 */
#pragma once
// Environment variables that a test changes and puts back when the scope ends.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrun_test {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    // One variable; a null value removes it.
    ScopedEnvironment(const char* name, const char* value) { set(name, value); }
    ScopedEnvironment(const char* name, const std::string& value) { set(name, value); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    // Reverse order matters when one name is set more than once: X unset, then set to 1, then set
    // to 2 records nullopt and then "1"; replaying "1" and then nullopt leaves X unset, as it was
    // at the start.
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            apply(it->first.c_str(), it->second);
        }
    }

    // A null value (or nullopt) removes the variable.
    void set(const std::string& name, const char* value) {
        set(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    void set(const std::string& name, const std::string& value) {
        set(name, std::optional<std::string>(value));
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        // getenv's pointer is copied into a string at once, because the setenv or unsetenv in
        // apply may invalidate it.
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        apply(name.c_str(), value);
    }

private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace kestrun_test

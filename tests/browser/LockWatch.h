#pragma once
// Whether SQLite's locks on one library file hold in fact. POSIX locks belong to the process:
// closing any descriptor of the file, anywhere in the process, drops every lock that the process
// holds on it, while SQLite goes on believing it holds them. Before and after each lock SQLite
// takes or releases on the watched file, another process looks for the lock that SQLite holds at
// that moment.

#include <string>
#include <vector>

namespace browser_test {

// The locks of this process on SQLite's lock bytes of a file, as another process finds them.
struct ProcessLocks {
    bool shared = false;    // the shared range, read or written
    bool reserved = false;  // the reserved byte, written
    bool exclusive = false; // the shared range, written
    bool unknown = false;   // the other process could not look
};

ProcessLocks FindLocksOfThisProcess(const std::string& file);

class LockWatch {
public:
    // Installed as SQLite's default file layer; it checks nothing until a file is watched.
    static LockWatch& Install();

    // Checks the locks on `file` (an absolute path without links) from now on, with no problem
    // and no refused lock yet.
    void Watch(const std::string& file);
    void Stop();

    // One line for each check that did not find the lock SQLite held.
    std::vector<std::string> Problems() const;
    int Checks() const;
    // How many locks on the file SQLite asked for and did not get.
    int Refusals() const;

private:
    LockWatch() = default;
};

} // namespace browser_test

#pragma once
// Failures of the machine beneath SQLite, one call at a time. The N-th writing open, read, write,
// truncate or sync of one library file (its write-ahead log and its journal included, never its
// shared-memory index) fails as the system would make it fail: an I/O error, a full disk or a
// refused access. Opens, reads, writes and truncates fail in the system calls that SQLite's own
// file layer makes, so that the code under test meets SQLite's own answers (its fallback to a
// read-only open, the codes it makes of errno); a sync, which that layer makes through no
// replaceable call, fails in a file layer stacked on SQLite's.

#include <string>

namespace browser_test {

enum class FaultyCall { writingOpen, read, write, truncate, sync };
enum class Failure { ioError, diskFull, accessRefused };

class SqliteFaults {
public:
    // Installed once per process, as SQLite's default file layer; it does nothing until a file
    // is watched.
    static SqliteFaults& Install();

    // Counts the calls on `file` (an absolute path without links), from zero; nothing fails.
    void Watch(const std::string& file);
    // Counts from zero again; the `n`-th call of that kind from now fails once, with `failure`
    // (none for 0).
    void Arm(FaultyCall call, int n, Failure failure);
    // Nothing fails and nothing is counted.
    void Stop();

    int Calls(FaultyCall call) const;
    bool Fired() const;

private:
    SqliteFaults() = default;
};

} // namespace browser_test

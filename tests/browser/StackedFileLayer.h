#pragma once
// A file layer stacked on SQLite's own unix layer, for tests that look beneath SQLite: every
// method passes through, and a file the test watches shows its opening, its syncs and its lock
// levels to the layer's hooks.

#include <sqlite3.h>

namespace browser_test {

// SQLite's own unix file layer, beneath every stacked one.
sqlite3_vfs* UnixFileLayer();

class StackedFileLayer {
public:
    // `name` is the layer's name among SQLite's file layers; the layer lives as long as the
    // process, since SQLite keeps it.
    explicit StackedFileLayer(const char* name);
    StackedFileLayer(const StackedFileLayer&) = delete;
    StackedFileLayer& operator=(const StackedFileLayer&) = delete;

    // SQLite's default file layer from now on (again, when another layer took its place).
    void MakeDefault();

    // Whether the hooks below see the file that SQLite opens at `name` with `flags`.
    virtual bool Watches(const char* name, int flags) = 0;
    // Just before and just after SQLite opens a watched file (after only when it opened).
    virtual void BeforeOpen(const char* /*name*/) {}
    virtual void AfterOpen(const char* /*name*/) {}
    // A sync of a watched file: the result SQLite gets, or SQLITE_OK to pass it through.
    virtual int SyncFailure() { return SQLITE_OK; }
    // The lock level SQLite holds on a watched file, before and after each change it asks for.
    virtual void AtLockLevel(const char* /*name*/, int /*level*/) {}
    // A lock of a watched file that SQLite asked for and did not get, because another connection
    // holds the file.
    virtual void LockRefused(const char* /*name*/, int /*level*/) {}

protected:
    ~StackedFileLayer() = default;

private:
    struct Vfs {
        sqlite3_vfs vfs;
        StackedFileLayer* layer;
    };
    Vfs mVfs;
};

} // namespace browser_test

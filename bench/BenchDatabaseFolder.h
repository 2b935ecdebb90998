#pragma once
// A new temporary folder for one benchmark database file, removed at the end with the file and
// its journals; and the raw SQLite calls that fill such a file, which throw on failure so that a
// benchmark never measures a database it failed to fill.

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include <stdlib.h>
#include <unistd.h>

class TBenchDatabaseFolder {
public:
    // The folder is /tmp/<prefix>-XXXXXX; the file in it is called `fileName`.
    TBenchDatabaseFolder(const char* prefix, const char* fileName) {
        std::string folder = std::string("/tmp/") + prefix + "-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        mFolder = folder;
        mPath = mFolder + "/" + fileName;
    }
    // The database must be closed by then.
    ~TBenchDatabaseFolder() {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            ::unlink((mPath + suffix).c_str());
        }
        ::rmdir(mFolder.c_str());
    }
    TBenchDatabaseFolder(const TBenchDatabaseFolder&) = delete;
    TBenchDatabaseFolder& operator=(const TBenchDatabaseFolder&) = delete;

    const std::string& Path() const { return mPath; }

private:
    std::string mFolder;
    std::string mPath;
};

inline void ExecOrThrow(sqlite3* handle, const std::string& sql) {
    char* message = nullptr;
    if (::sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message != nullptr ? message : "unknown error";
        ::sqlite3_free(message);
        throw std::runtime_error(sql + ": " + text);
    }
}

inline sqlite3_stmt* PrepareOrThrow(sqlite3* handle, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (::sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sql + ": " + ::sqlite3_errmsg(handle));
    }
    return stmt;
}

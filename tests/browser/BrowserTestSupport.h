#pragma once
// What the facade's tests share: a facade of their own over a database file in a temporary
// folder, SQL run on the facade's connection, and fakes of the volume source and the slice
// registry.

#include <browser/LFileSystem.h>

#include <kestrun/velm_library/MetadataChanges.h>
#include <kestrun/velm_library/MetadataKeys.h>
#include <kestrun_test/FakeAppEnv.h>
#include <kestrun_test/TempDir.h>

#include <core/TPtr.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace browser_test {

inline kestrun::velm_library::MetadataKeyId Author() {
    return kestrun::velm_library::metadataKeyTable().keyForName("author").mId;
}

// Replaces a row's authors by `author`.
inline kestrun::velm_library::MetadataChanges AuthorChange(const std::string& author) {
    kestrun::velm_library::MetadataChanges changes;
    changes.deleteAllForKey(Author());
    changes.addValue(Author(), author);
    return changes;
}

// A sound file written at `sound` (its folder made when missing) and stored through the facade
// with `author`: the row's id, 0 when the facade stored none.
inline std::int32_t StoreSound(LFileSystem& facade, const std::filesystem::path& sound,
                               const std::string& author) {
    std::filesystem::create_directories(sound.parent_path());
    std::ofstream(sound) << sound.filename().string();
    return facade.AsFileSystemUpdate()->AddOrUpdateFile(kestrun::filesystem::path(sound.string()),
                                                        AuthorChange(author));
}

// Runs SQL on the facade's open connection; a failure fails the test.
inline void Exec(LFileSystem& facade, const std::string& sql) {
    ASSERT_NE(facade.Database(), nullptr);
    char* message = nullptr;
    const int rc = sqlite3_exec(facade.Database()->GetDatabase()->GetHandle(), sql.c_str(), nullptr,
                                nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message != nullptr ? message : "");
    sqlite3_free(message);
}

// The rows of a query, columns joined by '|', on any connection.
inline std::vector<std::string> Rows(sqlite3* connection, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(connection);
        return rows;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            const unsigned char* text = sqlite3_column_text(statement, column);
            row += (column > 0 ? "|" : "") +
                   (text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : "null");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
}

inline std::vector<std::string> Rows(LFileSystem& facade, const std::string& sql) {
    return Rows(facade.Database()->GetDatabase()->GetHandle(), sql);
}

// The rows of a query on a closed database file, read through a connection of its own.
inline std::vector<std::string> FileRows(const std::string& file, const std::string& sql) {
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(file.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << file << ": " << sqlite3_errmsg(connection);
        sqlite3_close(connection);
        return {};
    }
    std::vector<std::string> rows = Rows(connection, sql);
    sqlite3_close(connection);
    return rows;
}

// The journal modes a library is shared in: the facade's write-ahead-log option, or 0 for the
// rollback journal.
struct JournalMode {
    const char* name;
    std::int32_t log;
};

inline void PrintTo(const JournalMode& value, std::ostream* out) {
    *out << value.name;
}

inline constexpr JournalMode KJournalModes[] = {{"WithLog", LFileSystem::KWriteAheadLog},
                                                {"WithJournal", 0}};

// The library was scanned by this version before and nothing asks for the check, so the start-up
// rescan check answers true only for a library whose rows were lost.
class ScannedBeforeAppEnv final : public kestrun_test::FakeAppEnv {
public:
    bool HadExistingPreferences() override { return true; }
};

// A facade of the test's own over "files.db" of a temporary folder.
struct FacadeFixture : ::testing::Test {
    kestrun_test::TempDir dir{"browser"};
    TPtr<LFileSystem> facade{new LFileSystem()};
    std::string file = dir.file("files.db");

    void Open(std::int32_t options = LFileSystem::KOpenForUpdate, std::int32_t threshold = 10,
              std::int32_t percent = 20) {
        facade->Open(kestrun::filesystem::path(file), options, threshold, percent);
    }
};

// Counts what reaches it.
class RecordingObserver final : public TFileSystemObserver {
public:
    bool ignoresUnforced = false;
    std::vector<std::string> events;

    bool IgnoresUnforcedChanges() override { return ignoresUnforced; }
    void OnFileRemoved(const TFileSystemChange& change, const kestrun::filesystem::path& path,
                       bool isFolder) override {
        events.push_back("removed " + std::to_string(change.fileId) + " " + path.native() +
                         (isFolder ? " folder" : ""));
    }
    void OnMetadataChanged(const int32_t* fileId) override {
        events.push_back("metadata " + std::to_string(*fileId));
    }
    void OnRefresh() override { events.push_back("refresh"); }
    void OnChangesPending() override { events.push_back("pending"); }
    void OnVolumeChangeOfFirstKind(const TVolumeChange& change) override {
        events.push_back("volume " + change.path.native());
    }
};

// Keeps the receiver it is given, as a source of the operating system would.
class FakeVolumeSource final : public TForgetable, public IOsVolumeChangesSource {
public:
    TInterfacePtr<IOsVolumeChangesObserver> observer;
    int registrations = 0;

    void RegisterVolumeChangesObserver(TInterfacePtr<IOsVolumeChangesObserver>& given) override {
        observer = given;
        ++registrations;
    }
};

class FakeSlice final : public TForgetable, public ILibrarySlice {
public:
    FakeSlice(TString productId, kestrun::filesystem::path folder)
        : mProductId(std::move(productId)), mFolder(std::move(folder)) {}
    TString GetProductId() override { return mProductId; }
    kestrun::filesystem::path GetFolder() override { return mFolder; }

private:
    TString mProductId;
    kestrun::filesystem::path mFolder;
};

// Knows one slice.
class FakeSliceRegistry final : public TForgetable, public ILibrarySliceRegistry {
public:
    TPtr<FakeSlice> slice;
    std::vector<std::string> asked;

    TInterfacePtr<ILibrarySlice> FindSliceForProduct(const TString& productId) override {
        asked.push_back(productId.ToStdString());
        if (slice && slice->GetProductId().View() == productId.View()) {
            return TInterfacePtr<ILibrarySlice>(slice);
        }
        return {};
    }
    TInterfacePtr<ILibrarySlice> FindSliceForPath(const kestrun::filesystem::path&) override {
        return {};
    }
    TInterfacePtr<ILibrarySlice> GetCoreSlice() override { return {}; }
    bool IsProductInstalled(const TString&) override { return slice.Get() != nullptr; }
    bool IsBelowSlice(const kestrun::filesystem::path&) override { return false; }
    kestrun::filesystem::path GetSlicesFolder() override { return {}; }
    std::vector<TString> GetInstalledProductIds() override { return {}; }
};

} // namespace browser_test

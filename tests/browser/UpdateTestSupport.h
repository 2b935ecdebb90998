#pragma once
// What the tests of the facade's writing interfaces share: a facade over a database file in a
// temporary folder whose HOME and XDG data folder lie inside it (so the trash is the test's own),
// a library folder on disk, and an observer that hears every kind of change.

#include "BrowserTestSupport.h"

#include <kestrun_test/ScopedEnvironment.h>

#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace browser_test {

// Every notification the facade sends, as one line each.
class ChangeObserver final : public TFileSystemObserver {
public:
    std::vector<std::string> events;

    void OnFileRemoved(const TFileSystemChange& change, const kestrun::filesystem::path& path,
                       bool isFolder) override {
        events.push_back("removed " + std::to_string(change.fileId) + " " +
                         std::filesystem::path(path.native()).filename().string() +
                         (isFolder ? " folder" : ""));
    }
    void OnFileChanged(const TFileChangeRecord& record, bool) override {
        events.push_back("changed " + std::to_string(record.fileId));
    }
    void OnMetadataChanged(const int32_t* fileId) override {
        events.push_back("metadata " + std::to_string(*fileId));
    }
};

struct UpdateFixture : FacadeFixture {
    std::filesystem::path home = dir.root() / "home";
    std::filesystem::path lib = dir.root() / "lib";
    kestrun_test::ScopedEnvironment environment;
    TPtr<ChangeObserver> observer{new ChangeObserver()};

    void SetUp() override {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(lib);
        environment.set("HOME", home.string());
        environment.set("XDG_DATA_HOME", (home / ".local/share").string());
        Open();
        facade->AddObserver(observer.Get());
    }

    static kestrun::filesystem::path P(const std::filesystem::path& path) {
        return kestrun::filesystem::path(path.string());
    }
    static void Write(const std::filesystem::path& path, const std::string& content = "data") {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }
    IFileSystemUpdate& Update() { return *facade->AsFileSystemUpdate().Get(); }
    std::int32_t Id(const std::filesystem::path& path) { return facade->FileIdFromPath(P(path)); }
    std::vector<std::string> Events() {
        std::vector<std::string> events = std::move(observer->events);
        observer->events.clear();
        return events;
    }
    std::string Scalar(const std::string& sql) {
        const std::vector<std::string> rows = Rows(*facade, sql);
        return rows.empty() ? "" : rows.front();
    }
    // Rows the connection has written since it opened.
    long long Written() {
        return sqlite3_total_changes(facade->Database()->GetDatabase()->GetHandle());
    }
};

} // namespace browser_test

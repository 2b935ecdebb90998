#pragma once
// Fixtures for the older database layer: a temporary folder, a recording function table, the
// debug options loaded (empty) so that tests can set them, and a usage-data file of their own.

#include "RecordingSqliteApi.h"

#include <kestrun/database/IDatabase.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <core/TInterfacePtr.h>
#include <diagnostics/DebugOptions.h>
#include <quarnix/AUsageDataWriter.h>
#include <quarnix/UsageData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace database_test {

inline int CountOf(const std::vector<std::string>& lines, const std::string& piece) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(piece) != std::string::npos;
    }));
}

class OlderDatabaseFixture : public ::testing::Test {
protected:
    OlderDatabaseFixture() : api(new TRecordingSqliteApi()), table(api) {
        // Once per process; an empty option file.
        ::setenv("VELMDEBUGOPTIONS", "/dev/null", 1);
        ::unsetenv("ADDITIONALVELMDEBUGOPTIONS");
        LoadDebugOptions();
    }
    ~OlderDatabaseFixture() override {
        SetUsageDataWriterOverride(nullptr);
        for (const char* name : {"_DatabaseSyncType", "_TraceSQL"}) {
            if (!GetDebugOptions().empty()) {
                GetDebugOptions().front().Remove(name);
            }
        }
    }

    // A closed database over the recording table at a file of the temporary folder.
    TInterfacePtr<IDatabase> NewDatabase(const std::string& name = "test.db") {
        TInterfacePtr<IDatabase> database = CreateDatabaseWithApi(table);
        database->SetFilePath(kestrun::filesystem::path(dir.file(name)));
        return database;
    }
    TInterfacePtr<IDatabase> OpenDatabase(const std::string& name = "test.db") {
        TInterfacePtr<IDatabase> database = NewDatabase(name);
        database->Open();
        return database;
    }

    // Usage-data records go to "usage.txt" of the temporary folder from here on.
    void CaptureUsageData() {
        usageWriter = TPtr<AUsageDataWriter>(
            new AUsageDataWriter(kestrun::filesystem::path(dir.file("usage.txt"))));
        usageWriter->Open();
        SetUsageDataWriterOverride(usageWriter.Get());
    }
    std::string UsageData() const { return kestrun_test::read_file(dir.file("usage.txt")); }

    // A name no other test of the process uses (usage events are written once per name).
    std::string UniqueName(const std::string& stem) const {
        return stem + "-" + dir.root().filename().string() + ".db";
    }

    kestrun_test::TempDir dir{"kestrun-older-db"};
    TRecordingSqliteApi* api;
    TInterfacePtr<::ISqliteApi> table;
    TPtr<AUsageDataWriter> usageWriter;
};

} // namespace database_test

#pragma once
// The garbage collection of the file database. A mark phase flags every row that is not a used
// place, below one or above one (the unused mark with the outdated bit); core content that exists
// on disk stays unmarked. Sweep batches then delete marked leaves, a bounded number per
// transaction, so that other work runs between them and a folder goes in a later batch than its
// last child. Beside it: the removal of built-in content inherited from an older installation, and
// the sizes of the tables.

#include <core/TString.h>
#include <kestrun/database/IDatabaseComponent.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TFileDatabase;

struct TDatabaseStatisticCounts {
    std::int32_t unmarkedFiles = 0;
    std::int32_t markedFiles = 0;
    std::int32_t ancestors = 0;
    std::int32_t metadata = 0;
    std::int32_t metadataValues = 0;
    std::int32_t places = 0;
    std::int32_t featureValues = 0;
    std::int32_t keywords = 0;
    std::int32_t devices = 0;
    std::int32_t fileDevices = 0;

    friend bool operator==(const TDatabaseStatisticCounts&,
                           const TDatabaseStatisticCounts&) = default;
};

class TFileDbCleanup : public TNoopDatabaseComponent {
public:
    // The folder of the library slice of a product, when the registry knows one.
    using TLibrarySliceFolderLookup =
        std::function<std::optional<kestrun::filesystem::path>(const TString& productId)>;

    explicit TFileDbCleanup(TFileDatabase* database) : mDatabase(database) {}
    TFileDbCleanup(const TFileDbCleanup&) = delete;
    TFileDbCleanup& operator=(const TFileDbCleanup&) = delete;
    ~TFileDbCleanup() = default;

    void RegisterStatements() override;

    // The browser facade's library slice registry; without one that source of built-in folders
    // is empty.
    void SetLibrarySliceFolderLookup(TLibrarySliceFolderLookup lookup) {
        mSliceFolder = std::move(lookup);
    }

    // The mark phase, in one transaction; writes the "gc-db" usage event and its log line.
    void MarkUnusedFiles();
    // One sweep batch of at most `maximum` marked leaves, with the metadata, ancestor pairs and
    // device links of rows that are gone; the number of rows deleted.
    std::int32_t DeleteSomeUnusedFiles(std::int32_t maximum);
    void RemoveInheritedBuiltinContentFolders();
    TDatabaseStatisticCounts LoadStatisticCounts();
    std::vector<std::int32_t> AllInheritedBuiltinContentFolders();
    // The folders of the library slice registry and of the environment's built-in folders lose
    // their inherited mark: they are the current installation's.
    void ClearInheritedBuiltinContentMarks();
    // All current core content becomes inherited built-in content.
    void MarkInheritedBuiltinContent();

private:
    TFileDatabase* mDatabase;
    TLibrarySliceFolderLookup mSliceFolder;
};

#pragma once
// Fills a real file database in a temporary folder in a few lines per case:
//
//     FileDbBuilder db;
//     const int place = db.Place("/Music/Library", 0);
//     const int kick = db.File(place, "Kick.wav", {.fileSize = 100});
//     db.Metadata(kick, "device-name", "Thumpkit");
//     db.SearchRow(kick);                       // "Kick.wav" through the tokenizer
//     db.VirtualFolder(1, "Drums", {"Kick", "Snare"});
//
// The database is created by TFileDatabase itself (schema, SQL functions, tokenizer, named
// statements, and whatever components `beforeOpen` puts into their places), with a busy timeout
// of 100 ms and without waiting for the disk (synchronous OFF). Every statement stepped through the
// database layer must have had all its parameters bound, or the test fails. Rows are written
// straight through the connection with bound values, each in its own transaction; make places
// before what lies in them, since place ids are taken when a row is added.

#include "FileDatabaseFixture.h"

#include <filedb/FileDatabaseVocabulary.h>
#include <filedb/TFileDatabase.h>

#include <kestrun_test/TempDir.h>

#include <core/TPtr.h>
#include <quarnix/FourCC.h>

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace filedb_test {

// One row of `files`. The defaults are those of a new row of a sound file: shown, no colour.
struct FileRow {
    std::int32_t fileType = SFourCC("wav-");
    std::int32_t subtype = 0;
    // Without it, the file kind of the type ("map_filetype_to_filekind").
    std::optional<std::int32_t> fileKind{};
    std::int64_t modDate = 0;
    std::int64_t fileSize = 0;
    std::int32_t flags = KShownWhenBrowsing | KShownInListings;
    std::int32_t colors = 1;
    std::int32_t useCount = 0;
    std::int32_t deviceType = 0;
    std::int32_t deviceArch = 0;
    // Empty texts are stored as NULL.
    std::string deviceId{};
    std::string editSource{};
    std::int64_t editDate = 0;
    std::int32_t feVersion = 0;
};

// A plain folder row.
inline FileRow FolderRow() {
    FileRow row;
    row.fileType = KFolderTypeCode;
    return row;
}

class FileDbBuilder {
public:
    using BeforeOpen = std::function<void(TTestFileDatabase&)>;
    // A value bound to a parameter of Exec or Scalar.
    using Value = std::variant<std::int64_t, std::string>;

    // Creates the file "files.db" with the options (KOpenForUpdate at least); `beforeOpen` may put
    // components into their places.
    explicit FileDbBuilder(BeforeOpen beforeOpen = {},
                           std::int32_t options = TFileDatabase::KOpenForUpdate);
    ~FileDbBuilder();
    FileDbBuilder(const FileDbBuilder&) = delete;
    FileDbBuilder& operator=(const FileDbBuilder&) = delete;

    TTestFileDatabase& Database() { return *mDatabase; }
    sqlite3* Handle() const;
    const kestrun_test::TempDir& Dir() const { return mDir; }
    std::string FilePath() const { return mDir.file("files.db"); }

    // The root row "/", made on first use.
    int Root();
    // The folders of an absolute path ("/Music/Library"), made where missing; the last one's id.
    int FolderPath(const std::string& path);
    // A library place of the folder kind at an absolute path (its folders made where missing),
    // named by its last component unless a name is given; its level follows the places above it.
    int Place(const std::string& path, std::int32_t folderKind, const std::string& name = {});
    // A row below a parent (0 for none), with its ancestor pairs and its place id.
    int File(int parentId, const std::string& name, const FileRow& row = {});
    int Folder(int parentId, const std::string& name, const FileRow& row = FolderRow());

    // A metadata row of the key (its name in the metadata key table): a text value goes into
    // metadata_values (shared with equal values), an integer is the row's value id.
    void Metadata(int fileId, const std::string& keyName, const std::string& value);
    void Metadata(int fileId, const std::string& keyName, std::int64_t value);
    // A search row, tokenized by the full-text table, that becomes the file's aggr_id. The first
    // form indexes the file's name.
    int SearchRow(int fileId);
    int SearchRow(int fileId, const std::string& sys, const std::string& tags = {});
    // A virtual folder of the group with its pattern names; its id.
    int VirtualFolder(int groupId, const std::string& name,
                      const std::vector<std::string>& patterns);

    // Runs SQL with positional parameters (?1, ?2...); a failure fails the test.
    void Exec(const std::string& sql, const std::vector<Value>& values = {});
    // The first column of the first row, -1 without a row.
    long long Scalar(const std::string& sql, const std::vector<Value>& values = {});
    // The first column of the first row as text, empty without a row.
    std::string Text(const std::string& sql, const std::vector<Value>& values = {});
    // The id of the last row inserted.
    int LastId() const;

private:
    kestrun_test::TempDir mDir;
    TPtr<TTestFileDatabase> mDatabase;
    UpgradeRecord mUpgrade;
    int mRoot = 0;
};

} // namespace filedb_test

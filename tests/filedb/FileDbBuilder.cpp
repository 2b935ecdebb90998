/*
 * Builds a file database for a test: the constructor opens it for update over the bind-checking
 * function table, then rows are inserted directly with SQL on its connection. Every helper goes
 * through Statement, which prepares, binds values by position, steps and finalizes. File keeps the
 * derived columns consistent as it inserts: it fills place_id from the parent and adds ancestor
 * pairs, so parents must be made before their children. Root is created lazily on first use, and
 * FolderPath, Place and the metadata helpers build on File and Scalar.
 */
#include "FileDbBuilder.h"

#include "BindCheckingSqliteApi.h"

#include <filedb/PlaceStatements.h>

#include <gtest/gtest.h>

#include <sstream>

namespace filedb_test {

namespace {

constexpr int KBusyTimeoutMilliseconds = 100;

// A prepared statement of the builder's own, finalized when it goes.
class Statement {
public:
    // Prepared on the raw connection rather than through the checking table, so these statements
    // are not bind-checked.
    Statement(sqlite3* handle, const std::string& sql,
              const std::vector<FileDbBuilder::Value>& values)
        : mHandle(handle), mSql(sql) {
        // On failure SQLite leaves the statement null, so Step then returns false and the
        // destructor's finalize does nothing.
        if (::sqlite3_prepare_v2(handle, sql.c_str(), -1, &mStatement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "prepare: " << ::sqlite3_errmsg(handle) << " for " << sql;
            return;
        }
        int index = 1;
        for (const FileDbBuilder::Value& value : values) {
            // Values are bound in order from index 1: integers as int64, strings as text copied by
            // SQLite, so the vector may go right after.
            if (const auto* number = std::get_if<std::int64_t>(&value)) {
                ::sqlite3_bind_int64(mStatement, index, *number);
            } else {
                const std::string& text = std::get<std::string>(value);
                ::sqlite3_bind_text(mStatement, index, text.data(), static_cast<int>(text.size()),
                                    SQLITE_TRANSIENT);
            }
            ++index;
        }
    }
    ~Statement() { ::sqlite3_finalize(mStatement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // True on a row; a failure fails the test.
    bool Step() {
        if (mStatement == nullptr) {
            return false;
        }
        const int result = ::sqlite3_step(mStatement);
        // SQLITE_DONE ends the loop quietly; any other result also adds a failure and reads as "no
        // row".
        if (result != SQLITE_ROW && result != SQLITE_DONE) {
            ADD_FAILURE() << "step: " << ::sqlite3_errmsg(mHandle) << " for " << mSql;
        }
        return result == SQLITE_ROW;
    }
    long long Column(int index) const { return ::sqlite3_column_int64(mStatement, index); }
    std::string TextColumn(int index) const {
        const auto* text = reinterpret_cast<const char*>(::sqlite3_column_text(mStatement, index));
        return text != nullptr
                   ? std::string(text,
                                 static_cast<size_t>(::sqlite3_column_bytes(mStatement, index)))
                   : std::string();
    }

private:
    sqlite3* mHandle;
    std::string mSql;
    sqlite3_stmt* mStatement = nullptr;
};

FileDbBuilder::Value TextOrNull(const std::string& text) {
    return text;
}

} // namespace

// Update mode is always added to the options. beforeOpen runs before OpenFile, while the object
// exists but has no file yet.
FileDbBuilder::FileDbBuilder(BeforeOpen beforeOpen, std::int32_t options) {
    mDatabase = TPtr<TTestFileDatabase>(
        new TTestFileDatabase(options | TFileDatabase::KOpenForUpdate,
                              TInterfacePtr<::ISqliteApi>(new TBindCheckingSqliteApi())));
    if (beforeOpen) {
        beforeOpen(*mDatabase);
    }
    mUpgrade.database = mDatabase.Get();
    mDatabase->OpenFile(kestrun::filesystem::path(FilePath()), mUpgrade.Callback());
    mDatabase->SetOpened(true);
    // Waits up to 100 ms on a locked file instead of failing at once.
    mDatabase->GetDatabase()->SetBusyTimeout(KBusyTimeoutMilliseconds);
    // Test files need no durability; without waiting for the disk each row costs microseconds.
    Exec("PRAGMA synchronous = OFF");
}

// Closes only when a database was made.
FileDbBuilder::~FileDbBuilder() {
    if (mDatabase) {
        mDatabase->Close();
    }
}

sqlite3* FileDbBuilder::Handle() const {
    return mDatabase->GetDatabase()->GetHandle();
}

// The rowid of the last insert on this connection, cut to int.
int FileDbBuilder::LastId() const {
    return static_cast<int>(::sqlite3_last_insert_rowid(Handle()));
}

// Steps until no row is left; errors are reported by Step.
void FileDbBuilder::Exec(const std::string& sql, const std::vector<Value>& values) {
    Statement statement(Handle(), sql, values);
    while (statement.Step()) {
    }
}

// Returns -1 both for no row and for a stored -1.
long long FileDbBuilder::Scalar(const std::string& sql, const std::vector<Value>& values) {
    Statement statement(Handle(), sql, values);
    return statement.Step() ? statement.Column(0) : -1;
}

std::string FileDbBuilder::Text(const std::string& sql, const std::vector<Value>& values) {
    Statement statement(Handle(), sql, values);
    // An empty string stands for both no row and a NULL value.
    return statement.Step() ? statement.TextColumn(0) : std::string();
}

// 0 means "not made yet"; the root row has parent 0 and the name "/".
int FileDbBuilder::Root() {
    if (mRoot == 0) {
        mRoot = File(0, "/", FolderRow());
    }
    return mRoot;
}

// Walks the components and creates each one that is missing: "/a/b" finds or makes "a" under the
// root, then "b" under it. Empty components from the leading or doubled slashes are skipped, and
// "/" returns the root. A relative path adds a failure but is still walked.
int FileDbBuilder::FolderPath(const std::string& path) {
    EXPECT_EQ(path.rfind('/', 0), 0u) << "not absolute: " << path;
    int parent = Root();
    std::istringstream components(path);
    std::string name;
    while (std::getline(components, name, '/')) {
        if (name.empty()) {
            continue;
        }
        const long long found =
            Scalar("SELECT file_id FROM files WHERE parent_id = ?1 AND name = ?2",
                   {std::int64_t{parent}, name});
        parent = found >= 0 ? static_cast<int>(found) : Folder(parent, name);
    }
    return parent;
}

int FileDbBuilder::Place(const std::string& path, std::int32_t folderKind,
                         const std::string& name) {
    const int folder = FolderPath(path);
    // Without a name the last component is used: "/music/rock" gives "rock", and "/" gives an
    // empty name.
    const std::string placeName = !name.empty() ? name : path.substr(path.find_last_of('/') + 1);
    Exec("INSERT INTO places (file_id, folder_kind, name) VALUES (?1, ?2, ?3)",
         {std::int64_t{folder}, std::int64_t{folderKind}, placeName});
    // Run after every insert, so the place statement sees each new place.
    Exec(KUpdateLibraryFoldersLevelStmt);
    return folder;
}

int FileDbBuilder::File(int parentId, const std::string& name, const FileRow& row) {
    const std::int64_t parent = parentId;
    // An explicit kind wins; otherwise the SQL function maps the file type.
    const std::int64_t kind =
        row.fileKind ? *row.fileKind
                     : Scalar("SELECT map_filetype_to_filekind(?1)", {std::int64_t{row.fileType}});
    // place_id is 0 for the root, the parent itself when the parent is a place, or else the
    // parent's place_id. For example, with place 2 holding folder 5, a file under 5 gets place 2.
    // NULLIF stores an empty device id or edit source as NULL.
    Exec("INSERT INTO files (parent_id, file_type, subtype, file_kind, mod_date, file_size, "
         "name, colors, use_count, place_id, flags, device_type, device_arch, device_id, "
         "edit_source, edit_date, fe_version) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
         "(CASE WHEN ?1 = 0 THEN 0 WHEN ?1 IN (SELECT file_id FROM places) THEN ?1 "
         "ELSE (SELECT place_id FROM files WHERE file_id = ?1) END), "
         "?10, ?11, ?12, NULLIF(?13, ''), NULLIF(?14, ''), ?15, ?16)",
         {parent, std::int64_t{row.fileType}, std::int64_t{row.subtype}, kind, row.modDate,
          row.fileSize, name, std::int64_t{row.colors}, std::int64_t{row.useCount},
          std::int64_t{row.flags}, std::int64_t{row.deviceType}, std::int64_t{row.deviceArch},
          TextOrNull(row.deviceId), TextOrNull(row.editSource), row.editDate,
          std::int64_t{row.feVersion}});
    const int id = LastId();
    // Adds the parent and every ancestor of the parent: with root 1, folder 2 under it and file 3
    // under 2, file 3 gets (3,2) and (3,1). The root gets none.
    if (parentId != 0) {
        Exec("INSERT INTO ancestors (file_id, ancestor_id) SELECT ?1, ?2 "
             "UNION SELECT ?1, ancestor_id FROM ancestors WHERE file_id = ?2",
             {std::int64_t{id}, parent});
    }
    return id;
}

int FileDbBuilder::Folder(int parentId, const std::string& name, const FileRow& row) {
    return File(parentId, name, row);
}

void FileDbBuilder::Metadata(int fileId, const std::string& keyName, const std::string& value) {
    // Reuses a value row with the same text; otherwise it inserts one and uses its id.
    long long valueId = Scalar("SELECT id FROM metadata_values WHERE value = ?1", {value});
    if (valueId < 0) {
        Exec("INSERT INTO metadata_values (value) VALUES (?1)", {value});
        valueId = LastId();
    }
    Metadata(fileId, keyName, std::int64_t{valueId});
}

void FileDbBuilder::Metadata(int fileId, const std::string& keyName, std::int64_t value) {
    // A key name that maps to the same id as '----' is reported as unknown, and the row is still
    // inserted.
    EXPECT_NE(Scalar("SELECT metadatakeyid(?1)", {keyName}), Scalar("SELECT str2fourcc('----')"))
        << "no metadata key " << keyName;
    Exec("INSERT INTO metadata (file_id, key, value_id) VALUES (?1, metadatakeyid(?2), ?3)",
         {std::int64_t{fileId}, keyName, value});
}

// The sys text defaults to the file's own name.
int FileDbBuilder::SearchRow(int fileId) {
    return SearchRow(fileId,
                     Text("SELECT name FROM files WHERE file_id = ?1", {std::int64_t{fileId}}));
}

int FileDbBuilder::SearchRow(int fileId, const std::string& sys, const std::string& tags) {
    // Adds the aggregation row, then points the file's aggr_id at it.
    Exec("INSERT INTO search_aggregation (sys, tags) VALUES (?1, ?2)", {sys, tags});
    const int row = LastId();
    Exec("UPDATE files SET aggr_id = ?1 WHERE file_id = ?2",
         {std::int64_t{row}, std::int64_t{fileId}});
    return row;
}

int FileDbBuilder::VirtualFolder(int groupId, const std::string& name,
                                 const std::vector<std::string>& patterns) {
    // Adds the folder, then one pattern row per pattern; with no patterns it has none.
    Exec("INSERT INTO vfolders (group_id, name) VALUES (?1, ?2)", {std::int64_t{groupId}, name});
    const int id = LastId();
    for (const std::string& pattern : patterns) {
        Exec("INSERT INTO vfolder_patterns (vfolder_id, name) VALUES (?1, ?2)",
             {std::int64_t{id}, pattern});
    }
    return id;
}

} // namespace filedb_test

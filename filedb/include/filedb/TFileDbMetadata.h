#pragma once
// The component of the file database over the keyword tree and the keyword metadata of files:
// writes a file's keyword values, answers the keyword deletion and rename (which user keywords a
// keyword subtree carries, which keys use it), and resets colours, keywords and plug-in scanner
// versions across the whole database. A keyword subtree is the keyword and every row that has it
// as ancestor.

#include <core/TString.h>
#include <kestrun/database/IDatabaseComponent.h>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

class TFileDatabase;

// What SetKeywordMetadata removes before it adds: every value of the key, or the listed paths.
struct TAllKeywordValues {};
using TKeywordRemoval = std::variant<TAllKeywordValues, std::set<TString>>;

class TFileDbMetadata : public TNoopDatabaseComponent {
public:
    explicit TFileDbMetadata(TFileDatabase* database) : mDatabase(database) {}
    TFileDbMetadata(const TFileDbMetadata&) = delete;
    TFileDbMetadata& operator=(const TFileDbMetadata&) = delete;
    ~TFileDbMetadata() = default;

    void RegisterStatements() override;

    // The key is 'Keyw' for system keywords, else 'UKey'. Empty paths are ignored. Only a user
    // keyword edit with `markPendingExport` marks the file for export (flag 32).
    void SetKeywordMetadata(std::int32_t fileId, const std::set<TString>& keywords,
                            const TKeywordRemoval& removal, bool markPendingExport,
                            bool systemKeywords);
    // The paths of the subtree that a file carries as user keyword and not as system keyword,
    // per file in row order; empty for an id below 1.
    std::unordered_map<std::int32_t, std::vector<TString>>
    GetUserKeywordsByFileId(std::int32_t keywordId);
    // The paths of the whole subtree; empty for an id below 1.
    std::vector<TString> GetKeywordPaths(std::int32_t keywordId);
    // Which of the three keyword keys carry a path of the subtree.
    std::vector<std::int32_t> GetMetadataKeysForKeywordTree(std::int32_t keywordId);
    // These three run in the caller's transaction.
    void SetPendingExportFlagByKeyword(std::int32_t keywordId);
    void RemoveUserKeywordFileMappings(std::int32_t keywordId);
    void RemoveUserKeywordMetadataMappings(std::int32_t keywordId);
    void ResetAllColors();
    // Every assignment, every keyword value and every keyword row, all together or nothing.
    void RemoveAllKeywords();
    void ResetScannerVersionForAllPlugins();
    // The row of a built-in device's folder in the core library, or of a plug-in that is not
    // hidden; 0 when none, and without a query for a text that is no device identifier.
    std::int32_t GetDeviceFileId(const std::string& deviceId);

private:
    TFileDatabase* mDatabase;
};

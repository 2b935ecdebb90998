#pragma once
// The component of the file database that keeps the marks of the export and re-import cycle:
// flag 32 (a file's colours or keywords changed since they were last exported) and flag 64 (a
// folder lost a file by a delete or a move and must be read again). Its setters run in the
// caller's transaction.

#include <kestrun/database/IDatabaseComponent.h>

#include <cstdint>

class TFileDatabase;

inline constexpr char KSetPendingReimportFlagForFolderStmt[] =
    "UPDATE files    SET flags = flags | 64  WHERE file_id = :fileid";
inline constexpr char KSetPendingExportFlagForColoredFileStmt[] =
    "UPDATE files    SET flags = flags | 32  WHERE colors <> 1    AND file_id = :fileid";

class TImportExportDbComponent : public TNoopDatabaseComponent {
public:
    explicit TImportExportDbComponent(TFileDatabase* database) : mDatabase(database) {}
    TImportExportDbComponent(const TImportExportDbComponent&) = delete;
    TImportExportDbComponent& operator=(const TImportExportDbComponent&) = delete;
    ~TImportExportDbComponent() = default;

    void RegisterStatements() override;

    // Nothing for an id below 1.
    void SetPendingReimportFlag(std::int32_t folderId);
    // Only a file that carries a colour is marked; nothing for an id below 1.
    void SetPendingExportFlagForColoredFile(std::int32_t fileId);

private:
    TFileDatabase* mDatabase;
};

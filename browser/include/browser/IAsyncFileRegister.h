#pragma once
// A deferred writer that the embedding application may give the facade: it receives the arguments
// of the facade's asynchronous write variants and performs the writes later, typically on another
// thread and through the facade's synchronous operations. The facade holds it only weakly, so it
// never keeps the register alive; once the register is gone the variants write at once again.
// This system holds no implementation. Each operation takes the arguments of the facade's
// operation it stands for; the register copies what it keeps beyond the call.

#include <browser/IFileSystemUpdate.h>

#include <filedb/FileRecords.h>

#include <core/TString.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/velm_library/MetadataChanges.h>
#include <kestrun/velm_library/MetadataKeys.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class IAsyncFileRegister {
public:
    // The types of the operations it stands for.
    using TCompletion = IFileSystemUpdate::TCompletion;
    using TReferencePair = IFileSystemUpdate::TReferencePair;

    // Reads the folder's metadata again and stores it; then calls the completion, when set.
    virtual void UpdateMetadataFromFile(const kestrun::filesystem::path& folder,
                                        const TCompletion& completion) = 0;
    // What the synchronous write would answer (the file's id), or 0.
    virtual std::int32_t AddOrUpdateFile(const kestrun::filesystem::path& path,
                                         const kestrun::velm_library::MetadataChanges& changes) = 0;
    virtual void UpdateCloudManagerData(const kestrun::filesystem::path& path,
                                        const TString& editSource, std::int64_t editDate,
                                        const TString& cloudSongId, const TString& cloudHashId,
                                        bool syncFlag,
                                        const std::vector<TReferencePair>& references) = 0;
    virtual void SetColorAndPendingExport(std::int32_t fileId, std::int32_t colorIndex,
                                          bool set) = 0;
    virtual void SetAllColorsAndPendingExport(std::int32_t fileId, std::int32_t colorBits) = 0;
    virtual void SetKeywordForFiles(const std::vector<std::int32_t>& fileIds,
                                    const std::vector<TString>& keywords, std::int32_t options) = 0;
    virtual void DeleteKeyword(std::int32_t keywordId) = 0;
    virtual void RenameKeyword(std::int32_t keywordId, const TString& newKeywordPath,
                               std::int32_t options) = 0;
    // A notice: the facade is about to add, update or remove the file itself (0 for a removal).
    virtual void NoticeFileOperation(const kestrun::filesystem::path& path, std::int32_t value) = 0;
    virtual void IncreaseUseCount(std::int32_t fileId) = 0;
    virtual void SetUseCount(std::int32_t fileId, std::int32_t useCount) = 0;
    virtual void SetUserData(const TFileUserData& userData) = 0;
    virtual void SynchronizeAvailablePacks(const std::vector<TPackInfo>& packs) = 0;
    virtual void SynchronizeUnavailablePacks(const std::vector<TPackInfo>& packs) = 0;
    virtual void SetDeviceFolderVisibility(const std::vector<std::string>& deviceIds,
                                           std::int32_t visibility,
                                           std::optional<std::int32_t> productId) = 0;

protected:
    ~IAsyncFileRegister() = default;
};

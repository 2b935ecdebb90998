#pragma once
// The user folders (places of folder kind 2) that hold something that fits a hot-swap target.
// Unlike the other label components it holds its database through a weak pointer.

#include <filedb/THotSwapFilter.h>

#include <kestrun/database/IDatabaseComponent.h>

#include <core/TWeakPtr.h>

#include <cstdint>
#include <vector>

class TFileDatabase;

class TFetchUserFolderDbComponent final : public TNoopDatabaseComponent {
public:
    explicit TFetchUserFolderDbComponent(TFileDatabase* database);
    TFetchUserFolderDbComponent(const TFetchUserFolderDbComponent&) = delete;
    TFetchUserFolderDbComponent& operator=(const TFetchUserFolderDbComponent&) = delete;

    void RegisterStatements() override;

    // The place file ids; every user folder for an unset filter or one of kind 3. The file kinds
    // bound leave out the excluded kinds and folders (0x300).
    std::vector<std::int32_t> FetchUserFolders(const THotSwapFilter& filter);

private:
    TWeakPtr<TFileDatabase> mDatabase;
};

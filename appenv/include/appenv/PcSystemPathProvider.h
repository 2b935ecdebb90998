#pragma once
// The known folders that the environment builds the product's folders on. Each answer is the
// empty path when the folder cannot be had (see TPcSystemPathProvider for one that cannot be
// created).

#include <core/TForgetable.h>
#include <core/TInterfacePtr.h>
#include <kestrun/filesystem/Path.h>

class IPcSystemPathProvider {
public:
    virtual kestrun::filesystem::path GetLocalAppData() = 0;
    virtual kestrun::filesystem::path GetRoamingAppData() = 0;
    virtual kestrun::filesystem::path GetProgramData() = 0;
    virtual kestrun::filesystem::path GetDocuments() = 0;
    virtual kestrun::filesystem::path GetTemporaryFolder() = 0;

protected:
    IPcSystemPathProvider() = default;
    ~IPcSystemPathProvider() = default;
};

using TPcSystemPathProviderPtr = TInterfacePtr<IPcSystemPathProvider>;

// The system's folders: the per-user folders are created when missing, the shared configuration
// folder never is. The data and configuration folders are answered even when they cannot be
// created; the documents folder is then the empty path.
class TPcSystemPathProvider : public TForgetable, public IPcSystemPathProvider {
public:
    kestrun::filesystem::path GetLocalAppData() override;
    kestrun::filesystem::path GetRoamingAppData() override;
    // Logs where it looks.
    kestrun::filesystem::path GetProgramData() override;
    kestrun::filesystem::path GetDocuments() override;
    kestrun::filesystem::path GetTemporaryFolder() override;
};

// Answers nothing.
class TNullPcSystemPathProvider : public TForgetable, public IPcSystemPathProvider {
public:
    kestrun::filesystem::path GetLocalAppData() override { return {}; }
    kestrun::filesystem::path GetRoamingAppData() override { return {}; }
    kestrun::filesystem::path GetProgramData() override { return {}; }
    kestrun::filesystem::path GetDocuments() override { return {}; }
    kestrun::filesystem::path GetTemporaryFolder() override { return {}; }
};

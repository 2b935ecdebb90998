#pragma once
// The library slices that the embedding application installs (a product's content below one
// folder) as the facade knows them. This system asks one thing of a registry: the folder of the
// core library's slice, so that the garbage collection keeps it. The no-op registry, the facade's
// own until one is set, knows no slice.

#include <core/TForgetable.h>
#include <core/TInterfacePtr.h>
#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <vector>

// One installed slice. Its lifetime goes through its counted object.
class ILibrarySlice {
public:
    virtual TString GetProductId() = 0;
    virtual kestrun::filesystem::path GetFolder() = 0;

protected:
    ~ILibrarySlice() = default;
};

class ILibrarySliceRegistry {
public:
    // The slice of the product; empty when none is installed.
    virtual TInterfacePtr<ILibrarySlice> FindSliceForProduct(const TString& productId) = 0;
    // The slice whose folder holds the path; empty when none does.
    virtual TInterfacePtr<ILibrarySlice>
    FindSliceForPath(const kestrun::filesystem::path& path) = 0;
    // The slice that the application's own content comes from; empty when none.
    virtual TInterfacePtr<ILibrarySlice> GetCoreSlice() = 0;
    virtual bool IsProductInstalled(const TString& productId) = 0;
    virtual bool IsBelowSlice(const kestrun::filesystem::path& path) = 0;
    // The folder below which slices are installed; empty when there is none.
    virtual kestrun::filesystem::path GetSlicesFolder() = 0;
    virtual std::vector<TString> GetInstalledProductIds() = 0;

protected:
    ~ILibrarySliceRegistry() = default;
};

class TNoopLibrarySliceRegistry final : public TForgetable, public ILibrarySliceRegistry {
public:
    TInterfacePtr<ILibrarySlice> FindSliceForProduct(const TString&) override { return {}; }
    TInterfacePtr<ILibrarySlice> FindSliceForPath(const kestrun::filesystem::path&) override {
        return {};
    }
    TInterfacePtr<ILibrarySlice> GetCoreSlice() override { return {}; }
    bool IsProductInstalled(const TString&) override { return false; }
    bool IsBelowSlice(const kestrun::filesystem::path&) override { return false; }
    kestrun::filesystem::path GetSlicesFolder() override { return {}; }
    std::vector<TString> GetInstalledProductIds() override { return {}; }
};

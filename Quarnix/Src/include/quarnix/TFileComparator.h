#pragma once
// Deciding whether two files have the same contents. Comparators are registered process-wide
// under the key they report, so that a kind of file could bring a comparator of its own.

#include <core/TForgetable.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>

class TFileComparator : public TForgetable {
public:
    virtual int32_t Key() const = 0;
    virtual bool AreEqual(const kestrun::filesystem::path& first,
                          const kestrun::filesystem::path& second) = 0;

    // Stores this comparator under its key, holding a reference; a comparator registered
    // earlier under the same key is released.
    void Register();
};

// Compares byte by byte. Files that cannot be opened or read are never equal.
class TGenericFileComparator final : public TFileComparator {
public:
    int32_t Key() const override { return 0; }
    bool AreEqual(const kestrun::filesystem::path& first,
                  const kestrun::filesystem::path& second) override;
};

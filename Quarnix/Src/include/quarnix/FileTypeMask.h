#pragma once
// A set of file-type ids: id n is bit n of the first word below 64, bit n - 64 of the second
// word from 64 to 127. A plain value, copied freely.

#include <kestrun/filesystem/Path.h>

#include <cstdint>

class TFileTypeMask {
public:
    // The empty set.
    constexpr TFileTypeMask() noexcept = default;
    constexpr TFileTypeMask(std::uint64_t first, std::uint64_t second) noexcept
        : mFirst(first), mSecond(second) {}

    // Every bit of both words: admits every type, type 0 included.
    static constexpr TFileTypeMask All() noexcept { return {~std::uint64_t{0}, ~std::uint64_t{0}}; }

    constexpr std::uint64_t First() const noexcept { return mFirst; }
    constexpr std::uint64_t Second() const noexcept { return mSecond; }

    // Ids outside 0 to 127 are in no mask.
    constexpr bool Contains(std::int32_t fileType) const noexcept {
        if (fileType < 0 || fileType >= 128) {
            return false;
        }
        return fileType < 64 ? ((mFirst >> fileType) & 1) != 0
                             : ((mSecond >> (fileType - 64)) & 1) != 0;
    }

    // Whether the type of the path's file name is in the set; a name of no known type has type 0.
    bool MatchesPath(const kestrun::filesystem::path& path) const;

    friend constexpr TFileTypeMask operator|(TFileTypeMask a, TFileTypeMask b) noexcept {
        return {a.mFirst | b.mFirst, a.mSecond | b.mSecond};
    }
    friend constexpr bool operator==(TFileTypeMask, TFileTypeMask) noexcept = default;

private:
    std::uint64_t mFirst = 0;
    std::uint64_t mSecond = 0;
};

// The mask as a filter of directory listings: keeps the paths that the mask matches.
class TFileTypeMaskFilter {
public:
    explicit TFileTypeMaskFilter(TFileTypeMask mask) noexcept : mMask(mask) {}

    bool operator()(const kestrun::filesystem::path& path) const { return mMask.MatchesPath(path); }

private:
    TFileTypeMask mMask;
};

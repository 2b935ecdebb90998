#pragma once
// The value vocabularies of the file database's columns, defined once: the bits of files.flags,
// the folder kinds that are the file database's own, the file-kind masks its statements use and
// the type codes it writes.

#include <quarnix/FourCC.h>

#include <cstdint>

// Bits of files.flags; a new row carries KShownWhenBrowsing | KShownInListings.
enum TFileFlags : std::int32_t {
    KShownWhenBrowsing = 1,
    KShownInListings = 2,
    KVisibilityMask = KShownWhenBrowsing | KShownInListings,
    KUnusedMark = 8,
    KDisabledPlugin = 16,
    KPendingExport = 32,
    KPendingReimport = 64,
    KOutdated = 128,
    KCloudSync = 256,
    KVirtualFolderReconsideration = 512,
    KHasFeatureValues = 1024,
};

// The folder kinds of places.folder_kind and of the view used_places that the file database
// itself assigns; 0 to 9 are the caller's.
inline constexpr std::int32_t KPluginsFolderKind = 10;
inline constexpr std::int32_t KUnavailablePlaceFolderKind = 13;
inline constexpr std::int32_t KKeywordsFolderKind = 14;
inline constexpr std::int32_t KPacksFolderKind = 15;

// Masks of files.file_kind.
inline constexpr std::int32_t KAnyFolderFileKindMask = 0x300;
inline constexpr std::int32_t KDevicePresetFileKind = 0x020;
inline constexpr std::int32_t KSoundAndVideoFileKindMask = 0x38c4;

// Type codes the statements name.
inline constexpr std::int32_t KNoTypeCode = SFourCC("----");
inline constexpr std::int32_t KPluginTypeCode = SFourCC("plug");
inline constexpr std::int32_t KKeywordTypeCode = SFourCC("keyw");
inline constexpr std::int32_t KFolderTypeCode = SFourCC("fldr");

// The names of the special root rows.
inline constexpr char KPluginsRootName[] = "<plugins>";
inline constexpr char KKeywordsRootName[] = "<keywords>";
inline constexpr char KPacksRootName[] = "<packs>";

#pragma once
// The file-type sets that the library uses to pick files, and the table of the sets that are
// offered by name. Each set is built from earlier ones; all are constants.

#include <quarnix/FileTypeMask.h>

#include <vector>

inline constexpr TFileTypeMask KFileTypesA{0x1041001f18000008, 0};
inline constexpr TFileTypeMask KFileTypesB = KFileTypesA | TFileTypeMask{0x2906e00000000000, 0};
inline constexpr TFileTypeMask KSampleFileTypes = KFileTypesB | TFileTypeMask{0x16, 0x20};
inline constexpr TFileTypeMask KMidiFileTypes{0x20, 0};
inline constexpr TFileTypeMask KSampleAndMidiFileTypes = KSampleFileTypes | KMidiFileTypes;
inline constexpr TFileTypeMask KMediaFileTypes =
    KSampleFileTypes | TFileTypeMask{0x8000000000000, 0};
inline constexpr TFileTypeMask KFileTypesD{0x3800, 0};
inline constexpr TFileTypeMask KFileTypesG{0x4030000, 0x10};
inline constexpr TFileTypeMask KFileTypesH = KSampleFileTypes | TFileTypeMask{0x4020, 0};
inline constexpr TFileTypeMask KFileTypesI = KFileTypesA | TFileTypeMask{0x2802e00000000016, 0x20};
inline constexpr TFileTypeMask KFileTypesI2 = KFileTypesI;
// The file types that the file database lists as files.
inline constexpr TFileTypeMask KBrowsableFileTypes{0x994fff9f8f43fdfe, 0x58};
inline constexpr TFileTypeMask KFileTypesE = KFileTypesI2 | TFileTypeMask{0x8000000030000, 0x200};
inline constexpr TFileTypeMask KFileTypesF = KFileTypesD | TFileTypeMask{0x80001f808403c020, 0x50};
inline constexpr TFileTypeMask KFileTypesFWithMedia =
    KFileTypesF | KSampleFileTypes | TFileTypeMask{0x8000000000000, 0};
inline constexpr TFileTypeMask KFileTypesJ{0x708030006, 0};
inline constexpr TFileTypeMask KSampleFileTypesCopy = KSampleFileTypes;
inline constexpr TFileTypeMask KGraphicFileTypes{0x1040000000001c0, 0};

struct TNamedFileTypeMask {
    // Empty for the one entry without a name.
    const char* name;
    TFileTypeMask mask;
};

// "All", "Sample", "Sample/Midi", "Midi", "Media", "Graphic" and one unnamed entry, in this order.
const std::vector<TNamedFileTypeMask>& SNamedFileTypeMasks();

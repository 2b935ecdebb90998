/*
 * Checks the bit words of the file type mask constants, the order and contents of the named mask
 * list, and how ColorUtils turns a color index into one bit. ExpectMask compares a mask's two
 * 64-bit words separately, so a failure shows which word differs.
 */
#include <kestrun/velm_library/ColorUtils.h>
#include <kestrun/velm_library/FileTypeMasks.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>

namespace {

void ExpectMask(TFileTypeMask mask, std::uint64_t first, std::uint64_t second) {
    EXPECT_EQ(mask.First(), first);
    EXPECT_EQ(mask.Second(), second);
}

TEST(FileTypeMasks, ValuesOfTheConstants) {
    // Where one mask is a superset of another, its expected word is written as an OR. For example,
    // KFileTypesB's first word is KFileTypesA's word plus the 0x2906e00000000000 bits.
    ExpectMask(KFileTypesA, 0x1041001f18000008, 0);
    ExpectMask(KFileTypesB, 0x1041001f18000008 | 0x2906e00000000000, 0);
    // sample is the first word shared by the sample, sample-and-MIDI, media and H masks, and each
    // of them ORs its own extra bits onto it.
    const std::uint64_t sample = 0x1041001f18000008 | 0x2906e00000000000 | 0x16;
    ExpectMask(KSampleFileTypes, sample, 0x20);
    ExpectMask(KSampleAndMidiFileTypes, sample | 0x20, 0x20);
    ExpectMask(KMediaFileTypes, sample | 0x8000000000000, 0x20);
    ExpectMask(KFileTypesD, 0x3800, 0);
    ExpectMask(KFileTypesG, 0x4030000, 0x10);
    ExpectMask(KFileTypesH, sample | 0x4020, 0x20);
    ExpectMask(KFileTypesI, 0x1041001f18000008 | 0x2802e00000000016, 0x20);
    EXPECT_EQ(KFileTypesI2, KFileTypesI);
    ExpectMask(KBrowsableFileTypes, 0x994fff9f8f43fdfe, 0x58);
    ExpectMask(KFileTypesE, 0x1041001f18000008 | 0x2802e00000000016 | 0x8000000030000, 0x220);
    ExpectMask(KFileTypesF, 0x3800 | 0x80001f808403c020, 0x50);
    ExpectMask(KFileTypesFWithMedia, 0x3800 | 0x80001f808403c020 | sample | 0x8000000000000, 0x70);
    ExpectMask(KFileTypesJ, 0x708030006, 0);
    EXPECT_EQ(KSampleFileTypesCopy, KSampleFileTypes);
    ExpectMask(KGraphicFileTypes, 0x1040000000001c0, 0);
}

TEST(FileTypeMasks, NamedMasks) {
    const std::vector<TNamedFileTypeMask>& masks = SNamedFileTypeMasks();
    // The list holds exactly seven entries in this fixed order, and the last one has an empty
    // name. "All" sets every bit of both words.
    ASSERT_EQ(masks.size(), 7u);
    const struct {
        const char* name;
        TFileTypeMask mask;
    } expected[] = {
        {"All", TFileTypeMask(~0ull, ~0ull)},
        {"Sample", KSampleFileTypes},
        {"Sample/Midi", KSampleAndMidiFileTypes},
        {"Midi", TFileTypeMask(0x20, 0)},
        {"Media", KMediaFileTypes},
        {"Graphic", TFileTypeMask(0x1040000000001c0, 0)},
        {"", KFileTypesD},
    };
    for (std::size_t i = 0; i < masks.size(); ++i) {
        EXPECT_STREQ(masks[i].name, expected[i].name);
        EXPECT_EQ(masks[i].mask, expected[i].mask) << expected[i].name;
    }
    // A second call returns the same vector object, so a caller may keep the reference.
    EXPECT_EQ(&SNamedFileTypeMasks(), &masks);
}

TEST(ColorUtils, MaskOfAnIndexIsItsBitModulo32) {
    // The result is 1 shifted by the index modulo 32, as a signed 32-bit value. So 31 gives
    // INT32_MIN, 37 gives 32, and INT32_MAX, whose low five bits are 31, also gives INT32_MIN.
    EXPECT_EQ(ColorUtils::ColorMaskOfIndex(0), 1);
    EXPECT_EQ(ColorUtils::ColorMaskOfIndex(5), 32);
    EXPECT_EQ(ColorUtils::ColorMaskOfIndex(30), 0x40000000);
    EXPECT_EQ(ColorUtils::ColorMaskOfIndex(31), INT32_MIN);
    EXPECT_EQ(ColorUtils::ColorMaskOfIndex(32), 1);
    EXPECT_EQ(ColorUtils::ColorMaskOfIndex(37), 32);
    EXPECT_EQ(ColorUtils::ColorMaskOfIndex(INT32_MAX), INT32_MIN);
}

TEST(ColorUtilsDeathTest, NegativeIndexIsAProgrammingError) {
    // In the child process, standard output is pointed at standard error, so the matcher finds
    // "index >= 0" on whichever stream it is written to. A negative index must end the process
    // with SIGABRT.
    EXPECT_EXIT(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            ColorUtils::ColorMaskOfIndex(-1);
        },
        testing::KilledBySignal(SIGABRT), testing::HasSubstr("index >= 0"));
}

} // namespace

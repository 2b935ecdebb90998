// The sound-analysis feature values on real database files: the stored blob byte for byte, the
// content hash, and the clean-up and removal of values with their flag.

#include "FileDbBuilder.h"

#include <filedb/TFileDatabase.h>
#include <filedb/TSoundAnalysisDbComponent.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace filedb_test {
namespace {

// The bit of files.flags that Flag masks out; the tests expect it set while a file has a stored
// feature row and cleared whenever its values are refused, cleaned up or removed.
constexpr std::int32_t KHasFeatures = 1024;

class SoundAnalysisTest : public ::testing::Test {
protected:
    // One place and two files in it; kick and snare are the file ids every test stores values for,
    // and Hat.wav is added later only where needed.
    SoundAnalysisTest() {
        place = db.Place(db.Dir().file("lib"), 0);
        kick = db.File(place, "Kick.wav");
        snare = db.File(place, "Snare.wav");
    }

    TSoundAnalysisDbComponent& Sound() { return db.Database().SoundAnalysis(); }
    std::string Hex(int fileId) {
        return db.Text("SELECT hex(data) FROM fe_values WHERE file_id = ?1",
                       {std::int64_t{fileId}});
    }
    long long Hash(int fileId) {
        return db.Scalar("SELECT hash FROM fe_values WHERE file_id = ?1", {std::int64_t{fileId}});
    }
    long long Rows(int fileId) {
        return db.Scalar("SELECT count(*) FROM fe_values WHERE file_id = ?1",
                         {std::int64_t{fileId}});
    }
    // The column name is spliced into the SQL text and only the file id is bound, so callers pass
    // fixed column names.
    long long Column(const std::string& column, int fileId) {
        return db.Scalar("SELECT " + column + " FROM files WHERE file_id = ?1",
                         {std::int64_t{fileId}});
    }
    long long Flag(int fileId) { return Column("flags", fileId) & KHasFeatures; }
    long long UpdateCount() {
        return db.Scalar("SELECT value FROM fe_values_record WHERE key = 'update_count'");
    }
    // The hash of values stored for a scratch file.
    long long StoredHash(std::int32_t version, std::vector<float> values) {
        // Each call overwrites snare's row, so the two sides of every comparison are stored one
        // after the other on the same file.
        Sound().SetFeatureValues(snare, {version, std::move(values)});
        return Hash(snare);
    }

    FileDbBuilder db;
    int place = 0, kick = 0, snare = 0;
};

TEST_F(SoundAnalysisTest, TheBlobHoldsVersionCountAndValuesLittleEndian) {
    Sound().SetFeatureValues(kick, {15, {1.0f, -2.5f}});
    // Traced: 0F000000 is version 15 as four little-endian bytes, 0200000000000000 an eight-byte
    // count of 2, 0000803F the bits 0x3F800000 of 1.0f and 000020C0 the bits 0xC0200000 of -2.5f.
    EXPECT_EQ(Hex(kick), "0F000000"
                         "0200000000000000"
                         "0000803F"
                         "000020C0");
    EXPECT_EQ(Column("fe_version", kick), 15);
    EXPECT_EQ(Flag(kick), KHasFeatures);
    EXPECT_EQ(Hash(kick),
              static_cast<long long>(TSoundAnalysisDbComponent::FeatureHash({15, {1.0f, -2.5f}})));
    // The first count writes the row with 0.
    EXPECT_EQ(UpdateCount(), 0);

    // Storing again replaces the row.
    Sound().SetFeatureValues(kick, {-1, {0.0f, -0.0f}});
    EXPECT_EQ(Rows(kick), 1);
    // Version -1 becomes FFFFFFFF, and -0.0f keeps its sign bit 0x80000000, stored as 00000080.
    EXPECT_EQ(Hex(kick), "FFFFFFFF"
                         "0200000000000000"
                         "00000000"
                         "00000080");
    // Replacing the row raises the counter from 0 to 1; first stores for a file leave it as it is,
    // as the clean-up test shows with three of them.
    EXPECT_EQ(UpdateCount(), 1);
}

TEST_F(SoundAnalysisTest, ValuesThatCannotBeStoredLeaveTheVersionAndClearTheFlag) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> unstorable{{}, {1.0f, nan}, {-infinity}};
    for (const std::vector<float>& values : unstorable) {
        // A valid row is stored first in each round, so the refused store must both delete that
        // row and clear the flag it set.
        Sound().SetFeatureValues(kick, {15, {0.5f}});
        ASSERT_EQ(Flag(kick), KHasFeatures);
        Sound().SetFeatureValues(kick, {14, values});
        // The size printed with a failure tells which of the three cases broke: 0 for empty, 2 for
        // the NaN one, 1 for minus infinity.
        EXPECT_EQ(Rows(kick), 0) << values.size();
        EXPECT_EQ(Flag(kick), 0);
        // The new version is written to the file even though no row is kept.
        EXPECT_EQ(Column("fe_version", kick), 14);
        EXPECT_FALSE(TSoundAnalysisDbComponent::SerializeFeatureVector({14, values}));
    }
    // Subnormal values pass.
    EXPECT_TRUE(TSoundAnalysisDbComponent::SerializeFeatureVector(
        {15, {std::numeric_limits<float>::denorm_min()}}));
}

TEST_F(SoundAnalysisTest, TheHashSeesMultiplesOfOneOver1024TheSignOfZeroAndTheVersion) {
    // Scaled by 1024, 0.0001 gives 0.1024 and 0.0002 gives 0.2048; both round to 0, so they hash
    // like 0.0.
    EXPECT_EQ(StoredHash(15, {0.0001f}), StoredHash(15, {0.0002f}));
    EXPECT_EQ(StoredHash(15, {0.0001f}), StoredHash(15, {0.0f}));
    EXPECT_NE(StoredHash(15, {0.0f, -0.0f}), StoredHash(15, {0.0f, 0.0f}));
    // A tiny negative value rounds to a negative zero.
    EXPECT_EQ(StoredHash(15, {-0.0001f}), StoredHash(15, {-0.0f}));
    EXPECT_NE(StoredHash(14, {0.25f, 0.5f}), StoredHash(15, {0.25f, 0.5f}));
    // Halves round away from zero.
    EXPECT_EQ(StoredHash(15, {0.5f / 1024}), StoredHash(15, {1.0f / 1024}));
    EXPECT_EQ(StoredHash(15, {-0.5f / 1024}), StoredHash(15, {-1.0f / 1024}));
    // 0.49/1024 scales to 0.49, which rounds to 0, while 0.5/1024 scales to 0.5 and rounds away to
    // 1.
    EXPECT_NE(StoredHash(15, {0.49f / 1024}), StoredHash(15, {1.0f / 1024}));
    // The order of the values counts.
    EXPECT_NE(StoredHash(15, {1.0f, 2.0f}), StoredHash(15, {2.0f, 1.0f}));
}

TEST_F(SoundAnalysisTest, TheHashFollowsTheMixStepByStep) {
    // Version 15 and the one value 1.0 (bits 0x3F800000), worked by hand.
    std::uint64_t z = 15 + 0x9E3779B9ULL + 0x3F800000ULL;
    z ^= z >> 32;
    z *= 0xE9846AF9B1A615DULL;
    z ^= z >> 32;
    z *= 0xE9846AF9B1A615DULL;
    z ^= z >> 28;
    EXPECT_EQ(TSoundAnalysisDbComponent::FeatureHash({15, {1.0f}}), z);
    // A negative version is sign-extended; no values leave it as it is.
    EXPECT_EQ(TSoundAnalysisDbComponent::FeatureHash({-2, {}}), ~std::uint64_t{1});
}

// Cleanup drops the row of 9999, which has no file, and kick's version-14 row, keeps snare's
// version-15 row, and sets each flag from whether a row is left, so Hat's 3|1024 becomes 0.
TEST_F(SoundAnalysisTest, CleanupRemovesOrphansAndOtherVersionsAndRecomputesTheFlag) {
    Sound().SetFeatureValues(kick, {14, {1.0f}});
    Sound().SetFeatureValues(snare, {15, {1.0f}});
    // Values for a file without a row are stored all the same.
    Sound().SetFeatureValues(9999, {15, {1.0f}});
    EXPECT_EQ(Rows(9999), 1);
    // A flag that says more than the table.
    const int hat = db.File(place, "Hat.wav", {.flags = 3 | KHasFeatures});

    Sound().CleanupFeatureValues();
    EXPECT_EQ(Rows(9999), 0);
    EXPECT_EQ(Rows(kick), 0);
    // Only the row goes; the file keeps the version it was given.
    EXPECT_EQ(Column("fe_version", kick), 14);
    EXPECT_EQ(Flag(kick), 0);
    EXPECT_EQ(Rows(snare), 1);
    EXPECT_EQ(Flag(snare), KHasFeatures);
    EXPECT_EQ(Flag(hat), 0);
    EXPECT_EQ(UpdateCount(), 0);
}

TEST_F(SoundAnalysisTest, RemovingAllReturnsEveryFileToVersionZeroWithoutValues) {
    Sound().SetFeatureValues(kick, {15, {1.0f}});
    Sound().SetFeatureValues(snare, {15, {2.0f}});
    // Every value row is deleted and each file goes back to version 0 with its flag cleared.
    Sound().RemoveAllFeatureValues();
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM fe_values"), 0);
    for (int id : {kick, snare}) {
        EXPECT_EQ(Column("fe_version", id), 0);
        EXPECT_EQ(Flag(id), 0);
    }
}

TEST_F(SoundAnalysisTest, AFailureKeepsTheOldRowVersionAndFlagTogether) {
    Sound().SetFeatureValues(kick, {15, {1.0f}});
    const std::string before = Hex(kick);
    // The trigger makes every insert into fe_values abort, so the second store fails after the
    // first one succeeded.
    db.Exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON fe_values "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_ANY_THROW(Sound().SetFeatureValues(kick, {16, {2.0f}}));
    // The blob, version 15, the flag and the counter all stay as before, so the row write and the
    // updates to the file's row fail and are undone together.
    EXPECT_EQ(Hex(kick), before);
    EXPECT_EQ(Column("fe_version", kick), 15);
    EXPECT_EQ(Flag(kick), KHasFeatures);
    EXPECT_EQ(UpdateCount(), 0);
}

} // namespace
} // namespace filedb_test

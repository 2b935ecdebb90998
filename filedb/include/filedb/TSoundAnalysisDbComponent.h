#pragma once
// The component of the file database that stores the sound analysis's feature values: one row of
// `fe_values` per file (the values as a blob and a 64-bit content hash), the extraction version
// in files.fe_version and flag 1024 (the file has feature values). The extraction itself happens
// elsewhere; callers hand in the finished values.

#include <kestrun/database/IDatabaseComponent.h>

#include <cstdint>
#include <optional>
#include <vector>

class TFileDatabase;

// The values of one file and the extraction version that produced them.
struct TFeatureValues {
    std::int32_t mVersion = 0;
    std::vector<float> mValues;
};

class TSoundAnalysisDbComponent : public TNoopDatabaseComponent {
public:
    explicit TSoundAnalysisDbComponent(TFileDatabase* database) : mDatabase(database) {}
    TSoundAnalysisDbComponent(const TSoundAnalysisDbComponent&) = delete;
    TSoundAnalysisDbComponent& operator=(const TSoundAnalysisDbComponent&) = delete;
    ~TSoundAnalysisDbComponent() = default;

    void RegisterStatements() override;

    // Replaces the file's values and stores their version; values that cannot be stored (none,
    // or one that is infinite or NaN) leave no row and clear the flag. One transaction.
    void SetFeatureValues(std::int32_t fileId, const TFeatureValues& values);
    // Every file back to version 0 without values. One transaction.
    void RemoveAllFeatureValues();
    // Drops the values of rows that are gone and of every other version than the current one,
    // recomputes the flag of every file and resets the update count. One transaction.
    void CleanupFeatureValues();

    // The stored form, little-endian: the version (4 bytes), the count (8 bytes), then each
    // value's 4 bytes. Empty for no values or a value that is infinite or NaN.
    static std::optional<std::vector<std::uint8_t>>
    SerializeFeatureVector(const TFeatureValues& values);
    // The content hash: equal for values that round to the same multiples of 1/1024 (the sign of
    // a zero counts) under the same version.
    static std::uint64_t FeatureHash(const TFeatureValues& values);

private:
    TFileDatabase* mDatabase;
};

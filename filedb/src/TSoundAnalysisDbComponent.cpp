/*
 * Stores extracted sound features for each file: a version and a vector of floats, serialized into
 * a little-endian blob together with a quantized hash of the values. SetFeatureValues replaces a
 * file's values and records the extraction version. It sets or clears the has-features flag
 * depending on whether the vector can be serialized, then bumps the database's update counter.
 * RemoveAllFeatureValues and CleanupFeatureValues clear values in bulk and then recompute the
 * flags.
 */
#include <filedb/TSoundAnalysisDbComponent.h>

#include "NamedStatementUse.h"

#include <filedb/FileRecords.h>
#include <filedb/LabelQuery.h>
#include <filedb/SoundAnalysisStatements.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/database/Transaction.h>

#include <array>
#include <bit>
#include <cmath>

using kestrun::database::Transaction;

namespace {

// Name and SQL of each statement that RegisterStatements hands to the database.
const std::array<TNamedStatement, 11> KSoundAnalysisStatements{{
    {"KRemoveFeatureValuesByVersionStmt", KRemoveFeatureValuesByVersionStmt},
    {"KRemoveAllFeatureValuesStmt", KRemoveAllFeatureValuesStmt},
    {"KRemoveFeatureValuesStmt", KRemoveFeatureValuesStmt},
    {"KRemoveOrphanFeatureValuesStmt", KRemoveOrphanFeatureValuesStmt},
    {"KResetAllFeVersionsStmt", KResetAllFeVersionsStmt},
    {"KResetFeValuesUpdateCount", KResetFeValuesUpdateCount},
    {"KResetHasFeaturesFlagStmt", KResetHasFeaturesFlagStmt},
    {"KSetFeatureExtractionValuesStmt", KSetFeatureExtractionValuesStmt},
    {"KSetFeatureExtractionVersionStmt", KSetFeatureExtractionVersionStmt},
    {"KSetHasFeaturesFlagStmt", KSetHasFeaturesFlagStmt},
    {"KUpdateHasFeaturesFlagStmt", KUpdateHasFeaturesFlagStmt},
}};

void RunForFile(TFileDatabase& database, const char* sql, std::int32_t fileId) {
    TNamedStatementUse statement(database, sql);
    statement->Bind(":fileid", fileId);
    statement->Execute();
}

void Run(TFileDatabase& database, const char* sql) {
    TNamedStatementUse statement(database, sql);
    statement->Execute();
}

// Writes the low size bytes of value, least significant first. For example, 0x0102 with size 4
// gives the bytes 02 01 00 00.
void StoreLittleEndian(std::uint8_t* at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The 64-bit combining step of the hash, written out so that the stored hashes do not depend on
// the version of any library.
std::uint64_t Mix(std::uint64_t z) {
    constexpr std::uint64_t KMultiplier = 0xE9846AF9B1A615DULL;
    // The arithmetic wraps modulo 2^64, and each xor-shift folds high bits down before the next
    // multiply.
    z ^= z >> 32;
    z *= KMultiplier;
    z ^= z >> 32;
    z *= KMultiplier;
    z ^= z >> 28;
    return z;
}

} // namespace

void TSoundAnalysisDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KSoundAnalysisStatements);
}

// Returns nullopt for an empty vector or when any value is infinite or NaN. The layout is a 4-byte
// version, an 8-byte count, then 4 bytes per float, all little-endian. Three values give 12 + 12 =
// 24 bytes.
std::optional<std::vector<std::uint8_t>>
TSoundAnalysisDbComponent::SerializeFeatureVector(const TFeatureValues& values) {
    if (values.mValues.empty()) {
        return std::nullopt;
    }
    for (const float value : values.mValues) {
        const int kind = std::fpclassify(value);
        if (kind == FP_INFINITE || kind == FP_NAN) {
            return std::nullopt;
        }
    }
    const std::size_t count = values.mValues.size();
    std::vector<std::uint8_t> blob(12 + 4 * count, 0);
    // The version is cut to 32 bits before it is stored.
    StoreLittleEndian(blob.data(), static_cast<std::uint32_t>(values.mVersion), 4);
    StoreLittleEndian(blob.data() + 4, static_cast<std::uint64_t>(count), 8);
    for (std::size_t i = 0; i < count; ++i) {
        // Each float is stored as its raw bit pattern.
        StoreLittleEndian(blob.data() + 12 + 4 * i, std::bit_cast<std::uint32_t>(values.mValues[i]),
                          4);
    }
    return blob;
}

// Seeds the hash with the version and folds in each value after rounding it to the nearest
// multiple of 1/1024. For example, 0.5004 scales to 512.41, rounds to 512 and contributes the bits
// of 0.5. Unlike SerializeFeatureVector, it accepts empty and non-finite input.
std::uint64_t TSoundAnalysisDbComponent::FeatureHash(const TFeatureValues& values) {
    std::uint64_t hash = static_cast<std::uint64_t>(static_cast<std::int64_t>(values.mVersion));
    for (const float value : values.mValues) {
        // Single precision throughout: the hash must not depend on how the compiler widens.
        const float scaled = 1024.0f * value;
        // Halves away from zero; a value that rounds to zero keeps its sign.
        const float rounded = std::round(scaled);
        const float quantised = rounded * (1.0f / 1024.0f);
        const std::uint64_t bits = std::bit_cast<std::uint32_t>(quantised);
        // The constant and the quantized bits are added to the running hash before mixing, so the
        // order of the values changes the result.
        hash = Mix(hash + 0x9E3779B9ULL + bits);
    }
    return hash;
}

// Old values are always removed and the version is always stored. Only a serializable vector is
// inserted with its hash and sets the flag; otherwise the flag is reset.
void TSoundAnalysisDbComponent::SetFeatureValues(std::int32_t fileId,
                                                 const TFeatureValues& values) {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    RunForFile(*mDatabase, KRemoveFeatureValuesStmt, fileId);
    {
        TNamedStatementUse version(*mDatabase, KSetFeatureExtractionVersionStmt);
        version->Bind(":version", values.mVersion)->Bind(":fileid", fileId);
        version->Execute();
    }
    const std::optional<std::vector<std::uint8_t>> blob = SerializeFeatureVector(values);
    if (blob) {
        TNamedStatementUse insert(*mDatabase, KSetFeatureExtractionValuesStmt);
        insert->Bind(":fileid", fileId)
            ->Bind(":values",
                   TDbStatement::TBlob{blob->data(), static_cast<std::int32_t>(blob->size())})
            ->Bind(":hash", static_cast<std::int64_t>(FeatureHash(values)));
        insert->Execute();
        RunForFile(*mDatabase, KSetHasFeaturesFlagStmt, fileId);
    } else {
        RunForFile(*mDatabase, KResetHasFeaturesFlagStmt, fileId);
    }
    // Bumped on every call, whether or not values were stored. CleanupFeatureValues later runs
    // KResetFeValuesUpdateCount.
    mDatabase->IncrementFeValuesUpdateCount();
    CommitTransactionOrThrow(guard);
}

// Clears all values, resets the extraction versions and recomputes the has-features flags, in that
// order within one transaction.
void TSoundAnalysisDbComponent::RemoveAllFeatureValues() {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    Run(*mDatabase, KRemoveAllFeatureValuesStmt);
    Run(*mDatabase, KResetAllFeVersionsStmt);
    Run(*mDatabase, KUpdateHasFeaturesFlagStmt);
    CommitTransactionOrThrow(guard);
}

// Removes orphaned values and the values selected by the current extraction version, recomputes
// the flags and runs the counter reset, all in one transaction.
void TSoundAnalysisDbComponent::CleanupFeatureValues() {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    Run(*mDatabase, KRemoveOrphanFeatureValuesStmt);
    {
        TNamedStatementUse remove(*mDatabase, KRemoveFeatureValuesByVersionStmt);
        remove->Bind(":fe_version", KCurrentFeatureExtractionVersion);
        remove->Execute();
    }
    Run(*mDatabase, KUpdateHasFeaturesFlagStmt);
    Run(*mDatabase, KResetFeValuesUpdateCount);
    CommitTransactionOrThrow(guard);
}

// Turning one metadata record into another: the difference as a change set, then applying it,
// against a hand-written pass over the same data held as maps from key to std::set.
#include <kestrun/velm_library/MetadataChanges.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using kestrun::velm_library::applyMetadataChanges;
using kestrun::velm_library::diffMetadata;
using kestrun::velm_library::Metadata;
using kestrun::velm_library::MetadataKey;
using kestrun::velm_library::MetadataKeyId;
using kestrun::velm_library::metadataKeyTable;
using kestrun::velm_library::MetadataValueType;

// Every iteration of both benchmarks processes all pairs, so items processed is iterations times
// this.
constexpr int kPairs = 64;

// The baseline's form of a record: values split by type into ordered sets per key, which
// std::set_difference can read directly.
struct MapRecord {
    std::map<MetadataKeyId, std::set<std::int64_t>> integers;
    std::map<MetadataKeyId, std::set<std::string>> strings;
};

struct RecordPair {
    Metadata current;
    Metadata desired;
};

// Gives text of the form "value N", with N from 0 to 100000.
std::string textValue(std::mt19937& random) {
    return "value " + std::to_string(std::uniform_int_distribution<int>(0, 100000)(random));
}

// 20 to 40 keys of both types; multi-valued keys hold 2 to 6 values. The desired record differs
// in about a tenth of the values: some replaced, a few keys dropped or added.
RecordPair makePair(std::mt19937& random) {
    // Every key in the table, shuffled, so each record takes a random subset. If the table has
    // fewer keys than keyCount, all of them are used.
    std::vector<const MetadataKey*> keys;
    for (const MetadataKey& key : metadataKeyTable().rows()) {
        keys.push_back(&key);
    }
    std::shuffle(keys.begin(), keys.end(), random);
    const std::size_t keyCount = std::uniform_int_distribution<std::size_t>(20, 40)(random);
    RecordPair pair;
    std::bernoulli_distribution changed(0.1);
    for (std::size_t i = 0; i < keyCount && i < keys.size(); ++i) {
        const MetadataKey& key = *keys[i];
        const int count = key.mMultiValued ? std::uniform_int_distribution<int>(2, 6)(random) : 1;
        // A key is dropped only on two hits in a row (probability 0.01). addedOnly has the same
        // odds among the remaining keys. A dropped key appears only in current, an addedOnly key
        // only in desired.
        const bool dropped = changed(random) && changed(random);
        const bool addedOnly = !dropped && changed(random) && changed(random);
        for (int v = 0; v < count; ++v) {
            // Each value has a 0.1 chance of differing on the desired side: an integer plus one,
            // or text with "'" appended.
            const bool differs = changed(random);
            if (key.mType == MetadataValueType::Integer) {
                const std::int64_t value =
                    std::uniform_int_distribution<std::int64_t>(0, 1 << 20)(random);
                if (!addedOnly) {
                    pair.current.addValue(key.mId, value);
                }
                if (!dropped) {
                    pair.desired.addValue(key.mId, differs ? value + 1 : value);
                }
            } else {
                const std::string value = textValue(random);
                if (!addedOnly) {
                    pair.current.addValue(key.mId, value);
                }
                if (!dropped) {
                    pair.desired.addValue(key.mId, differs ? value + "'" : value);
                }
            }
        }
    }
    return pair;
}

// Copies each key's set into the map for its type. Any value that is not a set of integers is read
// as a set of strings.
MapRecord toMaps(const Metadata& record) {
    MapRecord maps;
    for (const auto& [key, values] : record.mValues) {
        if (const auto* integers = kestrun::estd::get_if<std::set<std::int64_t>>(&values)) {
            maps.integers.emplace(key, *integers);
        } else {
            maps.strings.emplace(key, kestrun::estd::get<std::set<std::string>>(values));
        }
    }
    return maps;
}

const std::vector<RecordPair>& pairs() {
    // Built once, on first call, from a fixed seed, so both benchmarks and every run see the same
    // 64 pairs.
    static const std::vector<RecordPair> all = [] {
        std::mt19937 random(20240601);
        std::vector<RecordPair> made;
        for (int i = 0; i < kPairs; ++i) {
            made.push_back(makePair(random));
        }
        return made;
    }();
    return all;
}

// Each round turns the working record into the other record of its pair, so no copy is needed.
void BM_DiffAndApplyMetadata(benchmark::State& state) {
    std::vector<Metadata> working;
    for (const RecordPair& pair : pairs()) {
        working.push_back(pair.current);
    }
    bool towardsDesired = true;
    for (auto _ : state) {
        for (std::size_t i = 0; i < working.size(); ++i) {
            // working starts at current, so even rounds move it to desired and odd rounds move it
            // back. Every round therefore has a real difference to apply.
            const Metadata& target = towardsDesired ? pairs()[i].desired : pairs()[i].current;
            working[i] =
                applyMetadataChanges(std::move(working[i]), diffMetadata(target, working[i]));
        }
        towardsDesired = !towardsDesired;
        // Keeps the compiler from discarding the writes to the records.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(working.size()));
}

// The per-key work of the baseline: which values go and which come, then erase and insert.
template <typename T>
struct KeyEdit {
    // eraseKey is set when the key is missing from desired. removed and added come out of
    // set_difference, so both are sorted.
    MetadataKeyId key;
    bool eraseKey = false;
    std::vector<T> removed;
    std::vector<T> added;
};

template <typename T>
void diffAndApplyMaps(std::map<MetadataKeyId, std::set<T>>& current,
                      const std::map<MetadataKeyId, std::set<T>>& desired,
                      std::vector<KeyEdit<T>>& edits) {
    // The vector is reused across calls to keep its capacity. Clearing it stops edits of another
    // record or pass from being applied again.
    edits.clear();
    // The whole difference is worked out first and applied afterwards, because erasing from
    // current during this loop would invalidate its iterator.
    for (const auto& [key, values] : current) {
        const auto found = desired.find(key);
        if (found == desired.end()) {
            edits.push_back({key, true, {}, {}});
            continue;
        }
        KeyEdit<T> edit{key, false, {}, {}};
        std::set_difference(values.begin(), values.end(), found->second.begin(),
                            found->second.end(), std::back_inserter(edit.removed));
        std::set_difference(found->second.begin(), found->second.end(), values.begin(),
                            values.end(), std::back_inserter(edit.added));
        // A key whose sets are equal produces no edit.
        if (!edit.removed.empty() || !edit.added.empty()) {
            edits.push_back(std::move(edit));
        }
    }
    for (const auto& [key, values] : desired) {
        if (!current.contains(key)) {
            // A key that only desired has: all of its values are added.
            edits.push_back({key, false, {}, std::vector<T>(values.begin(), values.end())});
        }
    }
    for (KeyEdit<T>& edit : edits) {
        if (edit.eraseKey) {
            current.erase(edit.key);
            continue;
        }
        // operator[] creates an empty set for a new key before the values are inserted.
        std::set<T>& values = current[edit.key];
        for (const T& value : edit.removed) {
            values.erase(value);
        }
        for (T& value : edit.added) {
            values.insert(std::move(value));
        }
        // When a key loses its last value, the key is removed, so no empty set stays in the map.
        if (values.empty()) {
            current.erase(edit.key);
        }
    }
}

void BM_MapOfSetsBaseline(benchmark::State& state) {
    // Conversion happens once, before timing. working starts as a copy of the currents.
    std::vector<MapRecord> currents;
    std::vector<MapRecord> desireds;
    for (const RecordPair& pair : pairs()) {
        currents.push_back(toMaps(pair.current));
        desireds.push_back(toMaps(pair.desired));
    }
    std::vector<MapRecord> working = currents;
    std::vector<KeyEdit<std::int64_t>> integerEdits;
    std::vector<KeyEdit<std::string>> stringEdits;
    bool towardsDesired = true;
    for (auto _ : state) {
        for (std::size_t i = 0; i < working.size(); ++i) {
            const MapRecord& target = towardsDesired ? desireds[i] : currents[i];
            diffAndApplyMaps(working[i].integers, target.integers, integerEdits);
            diffAndApplyMaps(working[i].strings, target.strings, stringEdits);
        }
        towardsDesired = !towardsDesired;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(working.size()));
}

BENCHMARK(BM_DiffAndApplyMetadata);
BENCHMARK(BM_MapOfSetsBaseline);

} // namespace

BENCHMARK_MAIN();

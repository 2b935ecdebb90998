/*
 * Checks the debug key table: GetOrAdd hands out indexes in the order names are first added and
 * returns the same index for a repeated name, Entry gives the stored name, index and enabled
 * state, and EnableByIndex switches a key on and tells a listener only the first time. Each test
 * builds its own table on the heap, except the one that uses EnableDebugKey through the
 * process-wide Instance, whose keys then stay for the rest of the process. Further tests cover
 * long names, a full table, adding from several threads and aborts on bad indexes.
 */
#include <diagnostics/DebugKeys.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records each KeyChanged call as "name:on" or "name:off", so a test can compare the whole
// sequence of notifications with one vector.
class RecordingListener : public IDebugKeyListener {
public:
    void KeyChanged(DebugKeyEntry& entry, bool on) override {
        calls.push_back(std::string(entry.name) + (on ? ":on" : ":off"));
    }
    std::vector<std::string> calls;
};

TEST(DebugKeyTableTest, KeysGetIndexesInOrderOfAdding) {
    auto table = std::make_unique<DebugKeyTable>();
    // These names differ only in letter case or a trailing character, are prefixes of one another,
    // hold non-ASCII bytes or are empty, and each must still get its own index, so the table
    // neither folds case nor matches prefixes.
    const std::vector<std::string> names = {"zeta", "alpha",  "mid", "Zeta", "\xC3\xA9t\xC3\xA9",
                                            "alph", "alpha2", ""};
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(table->GetOrAdd(names[i].c_str()), static_cast<int32_t>(i)) << names[i];
    }
    EXPECT_EQ(table->Count(), static_cast<int32_t>(names.size()));
    // The second pass must find every name again without adding any: the count stays 8, and each
    // entry starts switched off.
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(table->GetOrAdd(names[i].c_str()), static_cast<int32_t>(i)) << names[i];
        EXPECT_EQ(table->Entry(static_cast<int32_t>(i)).name, names[i]);
        EXPECT_EQ(table->Entry(static_cast<int32_t>(i)).index, static_cast<int32_t>(i));
        EXPECT_FALSE(table->Entry(static_cast<int32_t>(i)).IsEnabled());
    }
    EXPECT_EQ(table->Count(), static_cast<int32_t>(names.size()));
}

TEST(DebugKeyTableTest, ManyKeysInRandomOrderAreFoundAgain) {
    auto table = std::make_unique<DebugKeyTable>();
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        // High bytes too: the order is by unsigned bytes.
        names.push_back(std::string(1, static_cast<char>(0x20 + (i * 37) % 0xDF)) +
                        std::to_string(i));
    }
    // A fixed seed keeps the adding order the same on every run, so a failure can be repeated; the
    // second shuffle with another seed looks names up in a different order from the one they were
    // added in.
    std::shuffle(names.begin(), names.end(), std::mt19937(7));
    for (size_t i = 0; i < names.size(); ++i) {
        // ASSERT stops at the first mismatch, since every later index would be off as well.
        ASSERT_EQ(table->GetOrAdd(names[i].c_str()), static_cast<int32_t>(i));
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(8));
    for (const std::string& name : names) {
        const int32_t index = table->GetOrAdd(name.c_str());
        ASSERT_GE(index, 0);
        EXPECT_EQ(table->Entry(index).name, name);
    }
    EXPECT_EQ(table->Count(), 300);
}

TEST(DebugKeyTableTest, LongNamesAreCutForStoringAndLookingUp) {
    auto table = std::make_unique<DebugKeyTable>();
    // For example, i = 7 gives the leading byte 0x20 + 259 % 223 = 0x44; the decimal suffix keeps
    // all 300 names distinct even where leading bytes repeat.
    const std::string longName(200, 'k');
    const int32_t index = table->GetOrAdd(longName.c_str());
    EXPECT_EQ(std::string(table->Entry(index).name), std::string(127, 'k'));
    // Lookups cut the name the same way, so the 200-byte name and its 127-byte prefix find one
    // entry, while a 126-byte name is a new key at index + 1.
    EXPECT_EQ(table->GetOrAdd(longName.c_str()), index);
    EXPECT_EQ(table->GetOrAdd(std::string(127, 'k').c_str()), index);
    EXPECT_EQ(table->GetOrAdd(std::string(126, 'k').c_str()), index + 1);
    EXPECT_EQ(table->Count(), 2);
}

TEST(DebugKeyTableTest, FullTableRefusesNewKeysOnly) {
    auto table = std::make_unique<DebugKeyTable>();
    // Fills every slot; the index returned must equal the loop counter.
    for (int i = 0; i < DebugKeyTable::KCapacity; ++i) {
        ASSERT_EQ(table->GetOrAdd(("key" + std::to_string(i)).c_str()), i);
    }
    EXPECT_EQ(table->GetOrAdd("one more"), DebugKeyTable::KTableFull);
    EXPECT_EQ(table->Count(), DebugKeyTable::KCapacity);
    // Once the table is full, only new names get KTableFull: names already present still return
    // their own index, and key999 being among them means this test needs KCapacity above 999.
    EXPECT_EQ(table->GetOrAdd("key999"), 999);
    EXPECT_EQ(table->GetOrAdd("key0"), 0);
}

TEST(DebugKeyTableTest, ListenerHearsOnlyOfKeysThatWereOff) {
    auto table = std::make_unique<DebugKeyTable>();
    RecordingListener listener;
    // SetListener returns the listener it replaces, and a fresh table has none.
    EXPECT_EQ(table->SetListener(&listener), nullptr);
    const int32_t index = table->GetOrAdd("Audio");
    // flag2 is set by hand to see whether EnableByIndex clears it.
    table->Entry(index).flag2 = 1;

    // Enabling a key that is off switches it on, clears flag2 and calls the listener with on =
    // true.
    table->EnableByIndex(index);
    EXPECT_TRUE(table->Entry(index).IsEnabled());
    EXPECT_EQ(table->Entry(index).flag2, 0);
    table->Entry(index).flag2 = 1;
    table->EnableByIndex(index);
    EXPECT_EQ(table->Entry(index).flag2, 0); // cleared again, but no second call
    EXPECT_EQ(listener.calls, std::vector<std::string>{"Audio:on"});
    // Removing the listener returns the recording one, showing it stayed installed throughout.
    EXPECT_EQ(table->SetListener(nullptr), &listener);
}

TEST(DebugKeyTableTest, EnableDebugKeyUsesTheProcessWideTable) {
    // Instance is shared by the whole process, so the key names carry a test. prefix, and the
    // local listener is removed before the test ends so that no later enable reaches it after it
    // is destroyed.
    DebugKeyTable& table = DebugKeyTable::Instance();
    RecordingListener listener;
    table.SetListener(&listener);
    EnableDebugKey("test.EnableDebugKey");
    EnableDebugKey("test.EnableDebugKey");
    table.SetListener(nullptr);

    // EnableDebugKey already added this key, so GetOrAdd here only looks it up.
    const int32_t index = table.GetOrAdd("test.EnableDebugKey");
    EXPECT_TRUE(table.Entry(index).IsEnabled());
    EXPECT_EQ(listener.calls, std::vector<std::string>{"test.EnableDebugKey:on"});
    // Without a listener, switching on is silent.
    EnableDebugKey("test.EnableDebugKey.quiet");
    EXPECT_TRUE(table.Entry(table.GetOrAdd("test.EnableDebugKey.quiet")).IsEnabled());
}

TEST(DebugKeyTableTest, ThreadsAddingTheSameKeysAgreeOnTheirIndexes) {
    auto table = std::make_unique<DebugKeyTable>();
    constexpr int kThreads = 4;
    constexpr int kKeys = 200;
    std::vector<std::vector<int32_t>> seen(kThreads, std::vector<int32_t>(kKeys));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                // Multipliers prime to kKeys: each thread visits every key in its own order.
                constexpr int kSteps[kThreads] = {1, 3, 7, 9};
                // For t = 1 and k = 67 the key is 201 % 200 = 1, so thread 1 reaches key 1 only
                // after passing through every multiple of 3.
                const int key = (k * kSteps[t]) % kKeys;
                // Each thread writes only its own row of seen, so the vectors need no lock; only
                // the table is shared.
                seen[t][key] = table->GetOrAdd(("thread key " + std::to_string(key)).c_str());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Racing adds of one name must create it once: exactly 200 entries, and every thread got the
    // same index for each key.
    EXPECT_EQ(table->Count(), kKeys);
    for (int k = 0; k < kKeys; ++k) {
        for (int t = 1; t < kThreads; ++t) {
            EXPECT_EQ(seen[t][k], seen[0][k]);
        }
        EXPECT_EQ(table->Entry(seen[0][k]).name, "thread key " + std::to_string(k));
    }
}

// Entry of the unused index 1 and EnableByIndex(-1) must each abort the death-test child rather
// than return an entry.
TEST(DebugKeyTableDeathTest, EntryOfAnUnusedIndexAborts) {
    auto table = std::make_unique<DebugKeyTable>();
    table->GetOrAdd("only");
    EXPECT_EXIT(table->Entry(1), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(table->EnableByIndex(-1), ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace

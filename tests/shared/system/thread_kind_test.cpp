/*
 * Tests the per-thread kind tag. Each body runs on a fresh thread so tags never leak between
 * tests, sets or clears the tag through the free functions or the scope objects, and checks what
 * GetCurrentThreadKind reports and which queries IsCurrentThreadOfKind accepts. In every table
 * row, the query's family bits (such as 0x200000 of 0x200600) must all be set in the thread's
 * kind, while the low bits are ignored.
 */
#include <system/ThreadKind.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs `body` on a fresh thread, which starts untagged.
template <typename Body>
void OnNewThread(Body body) {
    // Joining before returning makes the body, and its EXPECT calls, finish inside the running
    // test.
    std::thread thread(body);
    thread.join();
}

TEST(ThreadKindTest, UntaggedThreadReadsAsMainButIsOfNoFamily) {
    OnNewThread([] {
        // An untagged thread reports 0x100500, yet queries of that kind and its family fail, so
        // the reading is a default and not a tag the queries see.
        EXPECT_EQ(GetCurrentThreadKind(), 0x100500u);
        EXPECT_FALSE(IsCurrentThreadOfKind(0x100500));
        EXPECT_FALSE(IsCurrentThreadOfKind(0x200000));
        EXPECT_TRUE(IsCurrentThreadOfKind(0x500)); // no family bits: every thread matches
    });
}

struct KindCase {
    uint32_t kind;
    uint32_t query;
    bool expected;
    // Cases of named kinds; the others are named by their numbers.
    const char* name = nullptr;
};

class ThreadKindQueryTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ThreadKindQueryTest, ComparesOnlyTheFamilyHalf) {
    const KindCase c = GetParam();
    OnNewThread([c] {
        SetCurrentThreadKind(c.kind);
        EXPECT_EQ(GetCurrentThreadKind(), c.kind);
        EXPECT_EQ(IsCurrentThreadOfKind(c.query), c.expected)
            << std::hex << c.kind << " of " << c.query;
    });
}

// 0x300000 of 0x100000 passes while 0x100000 of 0x300000 fails, because the thread must hold every
// family bit the query asks for, not just share one.
const std::vector<KindCase> kKindCases = {
    {0x200600, 0x200000, true},
    {0x200600, 0x200600, true},
    {0x200600, 0x100500, false},
    {0x200600, 0x200100, true},
    {0x200600, 0x500, true},
    {0x100500, 0x100000, true},
    {0x100500, 0x100400, true},
    {0x100500, 0x200600, false},
    {0x100400, 0x100500, true},
    {0x300000, 0x100000, true},
    {0x300000, 0x200000, true},
    {0x100000, 0x300000, false},
    {KAudioIdle, KAudio, true, "AudioIdleOfAudio"},
    {KGui, KMidiOut, true, "GuiOfMidiOut"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ThreadKindQueryTest, ::testing::ValuesIn(kKindCases),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                             // Unnamed rows are titled from both numbers in hex, e.g.
                             // Kind200600_Query200000; 40 bytes hold two eight-digit values plus
                             // the fixed text.
                             if (info.param.name != nullptr) {
                                 return std::string(info.param.name);
                             }
                             char name[40];
                             std::snprintf(name, sizeof name, "Kind%X_Query%X", info.param.kind,
                                           info.param.query);
                             return std::string(name);
                         });

TEST(ThreadKindTest, KindsBelongToTheirThread) {
    OnNewThread([] {
        SetCurrentThreadKind(0x200600);
        // The nested thread starts untagged, so the tag is per thread and not inherited from the
        // parent.
        OnNewThread([] { EXPECT_FALSE(IsCurrentThreadOfKind(0x200000)); });
        EXPECT_TRUE(IsCurrentThreadOfKind(0x200000));
        ClearCurrentThreadKind();
        EXPECT_FALSE(IsCurrentThreadOfKind(0x200000));
        // After clearing, the thread reads as the untagged default again.
        EXPECT_EQ(GetCurrentThreadKind(), 0x100500u);
    });
}

TEST(ThreadKindTest, ScopesSetAndClear) {
    OnNewThread([] {
        {
            ThreadKindScope scope(0x200600);
            EXPECT_EQ(GetCurrentThreadKind(), 0x200600u);
            scope.Reassign(0x100400);
            EXPECT_EQ(GetCurrentThreadKind(), 0x100400u);
            EXPECT_FALSE(IsCurrentThreadOfKind(0x200000));
        }
        // Outside the scope the thread no longer matches the 0x100000 family, though 0x100400 did
        // inside it.
        EXPECT_FALSE(IsCurrentThreadOfKind(0x100000));

        SetCurrentThreadKind(0x100300);
        {
            // An unarmed scope leaves the current tag untouched on entry and on exit.
            ArmedThreadKindScope unarmed(0x200600, false);
            EXPECT_FALSE(unarmed.IsArmed());
            EXPECT_EQ(GetCurrentThreadKind(), 0x100300u);
        }
        EXPECT_EQ(GetCurrentThreadKind(), 0x100300u);
        {
            ArmedThreadKindScope armed(0x200600, true);
            EXPECT_EQ(GetCurrentThreadKind(), 0x200600u);
        }
        // The thread held 0x100300 before the armed scope, yet afterwards its family no longer
        // matches, so leaving an armed scope clears the tag instead of restoring the earlier one.
        EXPECT_FALSE(IsCurrentThreadOfKind(0x100000));
    });
}

TEST(ThreadKindTest, TheMainThreadKindIsTheGuiKindOfTheMainFamily) {
    // Pins the named constants to the raw numbers the other tests use.
    EXPECT_EQ(static_cast<uint32_t>(KGui), 0x100500u);
    EXPECT_EQ(static_cast<uint32_t>(KAudioIdle), 0x200600u);
    EXPECT_EQ(KMainThreadKind & KMainThreadFamily, KMainThreadFamily);
}

} // namespace

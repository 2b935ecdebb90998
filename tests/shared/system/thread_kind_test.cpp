#include <system/ThreadKind.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Runs `body` on a fresh thread, which starts untagged.
template <typename Body>
void OnNewThread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST(ThreadKindTest, UntaggedThreadReadsAsMainButIsOfNoFamily) {
    OnNewThread([] {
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

const std::vector<KindCase> kKindCases = {
    {0x200600, 0x200000, true}, {0x200600, 0x200600, true},  {0x200600, 0x100500, false},
    {0x200600, 0x200100, true}, {0x200600, 0x500, true},     {0x100500, 0x100000, true},
    {0x100500, 0x100400, true}, {0x100500, 0x200600, false}, {0x100400, 0x100500, true},
    {0x300000, 0x100000, true}, {0x300000, 0x200000, true},  {0x100000, 0x300000, false},
    {KAudioIdle, KAudio, true}, {KGui, KMidiOut, true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ThreadKindQueryTest, ::testing::ValuesIn(kKindCases));

TEST(ThreadKindTest, KindsBelongToTheirThread) {
    OnNewThread([] {
        SetCurrentThreadKind(0x200600);
        OnNewThread([] { EXPECT_FALSE(IsCurrentThreadOfKind(0x200000)); });
        EXPECT_TRUE(IsCurrentThreadOfKind(0x200000));
        ClearCurrentThreadKind();
        EXPECT_FALSE(IsCurrentThreadOfKind(0x200000));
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
        EXPECT_FALSE(IsCurrentThreadOfKind(0x100000));

        SetCurrentThreadKind(0x100300);
        {
            ArmedThreadKindScope unarmed(0x200600, false);
            EXPECT_FALSE(unarmed.IsArmed());
            EXPECT_EQ(GetCurrentThreadKind(), 0x100300u);
        }
        EXPECT_EQ(GetCurrentThreadKind(), 0x100300u);
        {
            ArmedThreadKindScope armed(0x200600, true);
            EXPECT_EQ(GetCurrentThreadKind(), 0x200600u);
        }
        EXPECT_FALSE(IsCurrentThreadOfKind(0x100000));
    });
}

TEST(ThreadKindTest, TheMainThreadKindIsTheGuiKindOfTheMainFamily) {
    EXPECT_EQ(static_cast<uint32_t>(KGui), 0x100500u);
    EXPECT_EQ(static_cast<uint32_t>(KAudioIdle), 0x200600u);
    EXPECT_EQ(KMainThreadKind & KMainThreadFamily, KMainThreadFamily);
}

} // namespace

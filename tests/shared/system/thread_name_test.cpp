/*
 * Checks thread naming. A name given to a worker thread reaches the system, which keeps it as
 * valid UTF-8 cut to 15 bytes on a character boundary. On the main thread, a name or description
 * is only recorded, and the system keeps the process name. Tests that change the main thread's
 * state put it back before returning.
 */
#include <system/ThreadKind.h>
#include <system/ThreadName.h>

#include <kestrun_test/CaseName.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string NameOnNewThread(const std::string& name) {
    std::string seen;
    std::thread thread([&] {
        setCurrentThreadName(name);
        // Off the main thread, the recorded name and the system's name must agree.
        seen = platform::GetSystemThreadName();
        EXPECT_EQ(platform::GetCurrentThreadName(), seen);
    });
    thread.join();
    return seen;
}

struct NameCase {
    std::string given;
    std::string system;
};

class ThreadNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ThreadNameTest, GivesTheSystemTheName) {
    EXPECT_EQ(NameOnNewThread(GetParam().given), GetParam().system);
}

// The literals are split so the \xFF escape stops before cdef, which are hex digits and would
// otherwise join it. The three-byte replacement character gives 11 bytes in all.
const std::vector<NameCase> kNameCases = {
    {"Worker", "Worker"},
    {"ab\xFF"
     "cdefgh",
     "ab\xEF\xBF\xBD"
     "cdefgh"}, // invalid UTF-8 becomes U+FFFD
    {"FifteenBytes123", "FifteenBytes123"},
    {"SixteenBytes1234", "SixteenBytes123"},      // the system keeps 15 bytes
    {"Fourteen bytes\xC3\xA9", "Fourteen bytes"}, // never half a character
    {"", ""},
};

INSTANTIATE_TEST_SUITE_P(Names, ThreadNameTest, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             return kestrun_test::CaseName(info.param.given);
                         });

// GoogleTest runs the tests on the process's initial thread.
TEST(MainThreadNameTest, MainThreadNameIsOnlyRecorded) {
    ASSERT_TRUE(platform::IsMainThread());
    const std::string processName = platform::GetSystemThreadName();
    const uint32_t savedKind = GetCurrentThreadKind();

    MarkMainThread();
    EXPECT_EQ(GetCurrentThreadKind(), 0x100500u);
    EXPECT_TRUE(IsCurrentThreadOfKind(0x100000));
    EXPECT_EQ(platform::GetCurrentThreadName(), "MainThread");
    EXPECT_EQ(platform::GetSystemThreadName(), processName);

    setCurrentThreadName("Other");
    EXPECT_EQ(platform::GetCurrentThreadName(), "Other");
    NameMainThread();
    EXPECT_EQ(platform::GetCurrentThreadName(), "MainThread");
    EXPECT_EQ(platform::GetSystemThreadName(), processName);

    // A reading of 0x100500 cannot tell an untagged thread from one marked as main, so it is
    // written back as 0; any other kind is restored as it was.
    SetCurrentThreadKind(savedKind == 0x100500u ? 0 : savedKind);
}

TEST(ThreadDescriptionTest, NamesAnotherThread) {
    std::promise<void> named;
    std::string seen;
    std::thread thread([&] {
        // The thread waits on the promise so it reads its name only after this thread has set the
        // description.
        named.get_future().wait();
        seen = platform::GetSystemThreadName();
    });
    EXPECT_EQ(SetThreadDescriptionIfAvailable(thread.native_handle(), u"Described \u00E9"),
              KThreadNameOk);
    named.set_value();
    thread.join();
    // The UTF-16 é arrives as its two UTF-8 bytes.
    EXPECT_EQ(seen, "Described \xC3\xA9");
}

TEST(ThreadDescriptionTest, MainThreadDescriptionIsOnlyRecorded) {
    const std::string processName = platform::GetSystemThreadName();
    EXPECT_EQ(SetThreadDescriptionIfAvailable(platform::CurrentThread(), u"Described"),
              KThreadNameOk);
    EXPECT_EQ(platform::GetCurrentThreadName(), "Described");
    EXPECT_EQ(platform::GetSystemThreadName(), processName);
    // Puts the recorded name back to MainThread for the tests that follow.
    NameMainThread();
}

} // namespace

/*
 * Checks TRegistryKeyObserver against the file-backed registry set up by TempRegistry, where each
 * key is a folder and its values.json holds that key's values. The tests change that file from a
 * separate shell process. An observer is created on one key, and HasChanged reports a change to
 * that key's values file until Rearm clears it. Rearm registers again only after a change, and a
 * failed registration is logged, which LogCapture records.
 */
#include "registry_test_support.h"

#include <kestrun_test/LogCapture.h>

#include <system/TRegistryKeyObserver.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using kestrun_test::LogCapture;
using registry_test::RunShell;
using registry_test::TempRegistry;

// Sibling sits beside the watched key and Child sits inside it, so changes to either must not
// signal the observer.
constexpr char kWatched[] = "HKEY_LOCAL_MACHINE/SOFTWARE/Kestrun/Watched";
constexpr char kSibling[] = "HKEY_LOCAL_MACHINE/SOFTWARE/Kestrun/Sibling";
constexpr char kChild[] = "HKEY_LOCAL_MACHINE/SOFTWARE/Kestrun/Watched/Child";
constexpr char kValue[] = R"({"Name": {"type": "REG_SZ", "data": "changed"}})";

// Ways another process changes a key's values: replace the file, rewrite it in place, remove it.
constexpr char kReplace[] = R"(printf '%s' "$2" > "$1/values.json.new" && )"
                            R"(mv "$1/values.json.new" "$1/values.json")";
// Rewriting in place keeps the same file, whereas kReplace renames a new file over it; the
// observer must notice both.
constexpr char kRewrite[] = R"(printf '%s' "$2" > "$1/values.json")";
constexpr char kRemove[] = R"(rm "$1/values.json")";

class RegistryKeyObserverTest : public testing::Test {
protected:
    // Every test starts with all three key folders present, and the watched key holds a Name
    // value.
    void SetUp() override {
        mRegistry.Values(kWatched, R"({"Name": {"type": "REG_SZ", "data": "initial"}})");
        mRegistry.Values(kSibling, "{}");
        mRegistry.Values(kChild, "{}");
    }

    // RunShell passes the key's folder as $1 and kValue as $2, so the change comes from another
    // process. A non-zero shell status fails the test.
    void ChangeFromAnotherProcess(const char* script, const char* key) {
        ASSERT_EQ(RunShell(script, {mRegistry.Root() + "/" + key, kValue}), 0);
    }

    // Sub-keys are given with backslashes, while the folder paths above use slashes.
    TPtr<TRegistryKeyObserver> Observe(const char* subKey = "SOFTWARE\\Kestrun\\Watched") {
        return TRegistryKeyObserver::Create(HKEY_LOCAL_MACHINE, TString(subKey));
    }

    TempRegistry mRegistry;
};

TEST_F(RegistryKeyObserverTest, ReportsEachWayAnotherProcessChangesTheKey) {
    // Each pass resets the values and creates a new observer, so each script is tested on its own.
    for (const char* script : {kReplace, kRewrite, kRemove}) {
        SCOPED_TRACE(script);
        mRegistry.Values(kWatched, "{}");
        TPtr<TRegistryKeyObserver> observer = Observe();
        ASSERT_TRUE(observer);
        EXPECT_FALSE(observer->HasChanged());
        ChangeFromAnotherProcess(script, kWatched);
        EXPECT_TRUE(observer->HasChanged());
        // It stays signalled until the owner re-arms it.
        EXPECT_TRUE(observer->HasChanged());
    }
}

// Changes to the sibling and child keys, a new sub-key folder, and an unrelated file inside the
// watched folder must all leave the observer unsignalled.
TEST_F(RegistryKeyObserverTest, IgnoresOtherKeysSubKeysAndOtherFiles) {
    TPtr<TRegistryKeyObserver> observer = Observe();
    ASSERT_TRUE(observer);
    ChangeFromAnotherProcess(kReplace, kSibling);
    ChangeFromAnotherProcess(kReplace, kChild);
    ChangeFromAnotherProcess(kRemove, kChild);
    ASSERT_EQ(RunShell(R"(mkdir "$1/NewKey" && echo x > "$1/notes.txt")",
                       {mRegistry.Root() + "/" + kWatched}),
              0);
    EXPECT_FALSE(observer->HasChanged());
}

TEST_F(RegistryKeyObserverTest, RearmClearsTheChangeAndWatchesOn) {
    LogCapture capture;
    // A key name in mixed case must still resolve to the watched folder.
    TPtr<TRegistryKeyObserver> observer = Observe("software\\KESTRUN\\watched");
    ASSERT_TRUE(observer);
    ChangeFromAnotherProcess(kRewrite, kWatched);
    ASSERT_TRUE(observer->HasChanged());
    // Rearm clears the change, and the next change, made here by replacing the file, is seen
    // again.
    observer->Rearm();
    EXPECT_FALSE(observer->HasChanged());
    ChangeFromAnotherProcess(kReplace, kWatched);
    EXPECT_TRUE(observer->HasChanged());
    // Releasing the observer must not log anything either.
    observer = nullptr;
    EXPECT_THAT(capture.lines(), testing::IsEmpty());
}

TEST_F(RegistryKeyObserverTest, RearmWithoutAChangeDoesNotRegisterAgain) {
    mRegistry.Key("HKEY_LOCAL_MACHINE/SOFTWARE/Kestrun/Empty");
    LogCapture capture;
    TPtr<TRegistryKeyObserver> observer = Observe("SOFTWARE\\Kestrun\\Empty");
    ASSERT_TRUE(observer);
    // Registering on the vanished key would fail and say so.
    std::filesystem::remove(mRegistry.Root() + "/HKEY_LOCAL_MACHINE/SOFTWARE/Kestrun/Empty");
    EXPECT_FALSE(observer->HasChanged());
    observer->Rearm();
    EXPECT_THAT(capture.lines(), testing::IsEmpty());
}

TEST_F(RegistryKeyObserverTest, FailedRegistrationIsLogged) {
    LogCapture capture;
    TPtr<TRegistryKeyObserver> observer = Observe();
    ASSERT_TRUE(observer);
    // After values.json is removed, the whole folder goes too, so the following Rearm has nothing
    // to register on and must log exactly one line.
    ChangeFromAnotherProcess(kRemove, kWatched);
    std::filesystem::remove_all(mRegistry.Root() + "/" + kWatched);
    ASSERT_TRUE(observer->HasChanged());
    observer->Rearm();
    EXPECT_THAT(capture.lines(), testing::ElementsAre("Error registering notifier"));
}

// A missing key and a null root both give a null observer, and neither logs anything.
TEST_F(RegistryKeyObserverTest, MissingKeyGivesNoObserver) {
    LogCapture capture;
    EXPECT_FALSE(Observe("SOFTWARE\\Kestrun\\Missing"));
    EXPECT_FALSE(TRegistryKeyObserver::Create(nullptr, TString("SOFTWARE")));
    EXPECT_THAT(capture.lines(), testing::IsEmpty());
}

} // namespace

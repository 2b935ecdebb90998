/*
 * Checks how a build-information record builds its texts from an application name and a short
 * version, and how the process-wide record is replaced and read back. A constructed record adds a
 * product version, a maker name and, when the build recorded one, a commit id to those two inputs,
 * and its accessors return the combined texts. Tests that replace the process-wide record use a
 * fixture that saves it first and restores it afterwards, so no later test sees what they
 * installed.
 */
#include <system/BuildInfo.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <regex>
#include <string>

namespace {

// Every test leaves the process-wide record as it found it.
class ProcessBuildInfoTest : public ::testing::Test {
protected:
    // Copies the process-wide record before the test body can call SetBuildInfo, so TearDown can
    // put it back whatever the test installed.
    void SetUp() override { mSaved = GetBuildInfo(); }
    void TearDown() override { SetBuildInfo(mSaved); }

private:
    BuildInfo mSaved;
};

TEST(BuildInfoTest, ComposesTheApplicationsTexts) {
    const BuildInfo info("Mavlet", "1.0");
    const std::string product = info.GetProductVersion();
    // The product version is three dot-separated numbers, and the later texts carry it rather than
    // the short version passed in.
    ASSERT_TRUE(std::regex_match(product, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    EXPECT_TRUE(info.IsValid());
    EXPECT_STREQ(info.GetApplicationName(), "Mavlet");
    // The name and the product version, joined by one space.
    EXPECT_EQ(info.GetNameAndVersion(), "Mavlet " + product);
    EXPECT_STREQ(info.GetMakerName(), "Kestrun");
    EXPECT_STREQ(info.GetMakerAndName(), "Kestrun Mavlet");
    EXPECT_TRUE(info.GetVersion().IsMatched());
    EXPECT_EQ(info.GetVersion().GetText(), product);
    EXPECT_EQ(info.GetMajorVersion(), info.GetVersion().GetMajor());
    EXPECT_EQ(info.GetVersionBcd(), VersionBcd(info.GetVersion()));

    // The revision tag shows only through the composed texts: the build date and the first ten
    // digits of the commit, or nothing when the build had no commit.
    const std::string commit = info.GetCommitId();
    const std::string identifier = info.GetVersionIdentifier();
    const std::string stem = "Mavlet_" + product;
    // The identifier starts with the name, an underscore and the product version. What follows
    // depends on whether a commit was recorded.
    ASSERT_EQ(identifier.substr(0, stem.size()), stem);
    if (commit.empty()) {
        EXPECT_EQ(identifier, stem);
        EXPECT_EQ(info.GetFullVersionText(), info.GetNameAndVersion());
    } else {
        EXPECT_TRUE(std::regex_match(commit, std::regex("[0-9a-f]{40}"))) << commit;
        // Skips the underscore that the next line checks; everything after it is the tag.
        const std::string tag = identifier.substr(stem.size() + 1);
        EXPECT_EQ(identifier[stem.size()], '_');
        EXPECT_TRUE(std::regex_match(tag, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9a-f]{10}")))
            << tag;
        // The date takes ten characters and one underscore, so the commit digits start at offset
        // 11 of the tag.
        EXPECT_EQ(tag.substr(11), commit.substr(0, 10));
        EXPECT_EQ(info.GetFullVersionText(), info.GetNameAndVersion() + (" Build: " + tag));
    }
}

TEST(BuildInfoTest, DefaultRecordIsEmptyAndInvalid) {
    const BuildInfo info;
    EXPECT_FALSE(info.IsValid());
    // A default record has no product version either, not only no application name.
    EXPECT_STREQ(info.GetProductVersion(), "");
    EXPECT_STREQ(info.GetApplicationName(), "");
    EXPECT_STREQ(info.GetMakerAndName(), "");
    EXPECT_STREQ(info.GetCommitId(), "");
    EXPECT_STREQ(info.GetVersionIdentifier(), "");
    EXPECT_STREQ(info.GetFullVersionText(), "");
    EXPECT_FALSE(info.GetVersion().IsMatched());
}

TEST(BuildInfoTest, EmptyNamesMakeAnInvalidRecordWithItsTexts) {
    // An empty short version is enough to make the record invalid, yet the record still builds its
    // name-and-version, maker-and-name and identifier texts.
    const BuildInfo noShortVersion("Mavlet", "");
    EXPECT_FALSE(noShortVersion.IsValid());
    EXPECT_STRNE(noShortVersion.GetNameAndVersion(), "");
    EXPECT_STREQ(noShortVersion.GetMakerAndName(), "Kestrun Mavlet");
    EXPECT_STRNE(noShortVersion.GetVersionIdentifier(), "");

    BuildInfo noName("", "1.0");
    EXPECT_FALSE(noName.IsValid());
    // Validate does not turn a record without an application name into a valid one.
    noName.Validate();
    EXPECT_FALSE(noName.IsValid());
}

TEST(BuildInfoTest, CopiesEveryField) {
    const BuildInfo original("Velm", KVelmShortVersion);
    const BuildInfo constructed(original);
    BuildInfo assigned;
    assigned = original;
    for (const BuildInfo* copy : std::initializer_list<const BuildInfo*>{&constructed, &assigned}) {
        EXPECT_TRUE(copy->IsValid());
        EXPECT_STREQ(copy->GetFullVersionText(), original.GetFullVersionText());
        EXPECT_STREQ(copy->GetVersionIdentifier(), original.GetVersionIdentifier());
        EXPECT_STREQ(copy->GetCommitId(), original.GetCommitId());
        EXPECT_EQ(copy->GetVersion().GetText(), original.GetVersion().GetText());
        EXPECT_TRUE(copy->GetVersion() == original.GetVersion());
        // A copy owns its texts.
        EXPECT_NE(copy->GetApplicationName(), original.GetApplicationName());
    }
}

TEST(BuildInfoTest, VelmShortVersionIsTheProductsMajorAndMinor) {
    const BuildInfo velm("Velm", KVelmShortVersion);
    EXPECT_TRUE(velm.IsValid());
    // rfind at position 0 can only match a prefix, so this checks that the product version starts
    // with the short version followed by a dot.
    EXPECT_EQ(std::string(velm.GetProductVersion()).rfind(std::string(KVelmShortVersion) + ".", 0),
              0u);
}

TEST_F(ProcessBuildInfoTest, SetBuildInfoReplacesTheProcessWideRecord) {
    const BuildInfo tool("Mavlet", "1.0");
    // SetBuildInfo returns the installed process-wide record itself, which is the same object
    // GetBuildInfo hands out.
    BuildInfo& instance = SetBuildInfo(tool);
    EXPECT_EQ(&instance, &GetBuildInfo());
    // The free functions read the process-wide record, so they must now return the texts of the
    // record just installed.
    EXPECT_STREQ(GetApplicationName(), "Mavlet");
    EXPECT_STREQ(GetNameAndVersion(), tool.GetNameAndVersion());
    EXPECT_STREQ(GetMakerName(), "Kestrun");
    EXPECT_STREQ(GetMakerAndName(), "Kestrun Mavlet");
    EXPECT_STREQ(GetCommitId(), tool.GetCommitId());
    EXPECT_STREQ(GetVersionIdentifier(), tool.GetVersionIdentifier());
    EXPECT_STREQ(GetFullVersionText(), tool.GetFullVersionText());
    EXPECT_EQ(GetVersionBcd(), tool.GetVersionBcd());
}

TEST_F(ProcessBuildInfoTest, IsVelmApplicationComparesTheExactName) {
    SetBuildInfo(BuildInfo());
    EXPECT_FALSE(IsVelmApplication());
    SetBuildInfo(BuildInfo("Mavlet", "1.0"));
    EXPECT_FALSE(IsVelmApplication());
    // This name differs from the accepted one only in case, so the comparison is case-sensitive.
    SetBuildInfo(BuildInfo("velm", KVelmShortVersion));
    EXPECT_FALSE(IsVelmApplication());
    SetBuildInfo(BuildInfo("Velm", KVelmShortVersion));
    EXPECT_TRUE(IsVelmApplication());

    // The overload that takes a record looks only at the name. An empty short version, which makes
    // the record invalid, still counts, while a trailing space in the name does not.
    EXPECT_TRUE(IsVelmApplication(BuildInfo("Velm", "")));
    EXPECT_FALSE(IsVelmApplication(BuildInfo("Velm ", "1.0")));
    EXPECT_FALSE(IsVelmApplication(BuildInfo()));
}

} // namespace

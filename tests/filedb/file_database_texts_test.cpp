#include <filedb/TFileDatabase.h>

#include <core/TLocalizedText.h>

#include <gtest/gtest.h>

namespace {

// A translation step finds the file database's texts by group and key, like every other
// registered text.
TEST(FileDatabaseTexts, RegisteredUnderTheirFullKeys) {
    const auto& byKey = TLocalizedText::TextsByKey();
    const auto found = byKey.find(TString(u"TFileDatabase::sErrorDestinationFileAlreadyExists"));
    ASSERT_NE(found, byKey.end());
    EXPECT_EQ(found->second, &TFileDatabase::sErrorDestinationFileAlreadyExists);
    EXPECT_STREQ(found->second->GetGroup(), "TFileDatabase");
    EXPECT_STREQ(found->second->GetKey(), "sErrorDestinationFileAlreadyExists");
    EXPECT_EQ(found->second->GetText().Length(), 0);
}

} // namespace

/*
 * Checks how TLocalizedText registers texts. Constructing one with a group and a key appends it to
 * AllTexts and enters it in TextsByKey under "group::key". Texts built on the fly, from explicit
 * text with a group and key, or by filling another text with arguments stay out of both
 * containers. The registered texts here are namespace-scope or function-local statics, so they
 * register either at start-up in declaration order or on first use. The file also covers the
 * advisory key pattern of IsWellFormedKey and the assertion that aborts on non-ASCII bytes in a
 * group or key.
 */
#include <core/TLocalizedText.h>

#include <kestrun/assert.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Copies the UTF-16 units so EXPECT_EQ can compare and print them as a std::u16string.
std::u16string U(const TString& text) {
    return std::u16string(text.View());
}

// Counts how often this address appears in the list: once for a registered text and zero for an
// unregistered one.
size_t Occurrences(const TLocalizedText* text) {
    const auto& all = TLocalizedText::AllTexts();
    return static_cast<size_t>(std::count(all.begin(), all.end(), text));
}

// Returns nullptr for an absent full key, so tests can assert that a text is missing.
const TLocalizedText* Lookup(const char16_t* fullKey) {
    const auto& byKey = TLocalizedText::TextsByKey();
    const auto found = byKey.find(TString(fullKey));
    return found != byKey.end() ? found->second : nullptr;
}

// Registered texts are process-wide statics; a function-local static lets a test watch the
// registration happen.
const TLocalizedText& CantOpenText() {
    // Built on the first call rather than at start-up, so a test can compare the container sizes
    // before and after.
    static const TLocalizedText text("AFile", "sErrorCantOpen");
    return text;
}

// Must be the first caller of CantOpenText in the process; otherwise the opening ASSERT finds the
// text already mapped.
TEST(LocalizedTextTest, RegistersUnderGroupColonColonKey) {
    const size_t allBefore = TLocalizedText::AllTexts().size();
    const size_t byKeyBefore = TLocalizedText::TextsByKey().size();
    ASSERT_EQ(Lookup(u"AFile::sErrorCantOpen"), nullptr);

    const TLocalizedText& text = CantOpenText();

    EXPECT_EQ(TLocalizedText::AllTexts().size(), allBefore + 1);
    EXPECT_EQ(TLocalizedText::TextsByKey().size(), byKeyBefore + 1);
    // A new registration is appended at the end of AllTexts.
    EXPECT_EQ(TLocalizedText::AllTexts().back(), &text);
    EXPECT_EQ(Lookup(u"AFile::sErrorCantOpen"), &text);
    EXPECT_STREQ(text.GetGroup(), "AFile");
    EXPECT_STREQ(text.GetKey(), "sErrorCantOpen");
    // No default text was given, so the text starts empty.
    EXPECT_EQ(U(text.GetText()), u"");
}

// Both texts share the full key "TestTexts::sErrorTwice". Namespace-scope objects of one file are
// constructed in declaration order, so sFirstTwice registers first.
const TLocalizedText sFirstTwice("TestTexts", "sErrorTwice", u"first");
const TLocalizedText sSecondTwice("TestTexts", "sErrorTwice", u"second");
const TLocalizedText sFileRead("AFile", "sErrorRead");
const TLocalizedText sMemoryRead("AMemoryBase", "sErrorRead");

TEST(LocalizedTextTest, SameFullKeyTwiceKeepsTheFirstInTheMapAndBothInTheList) {
    // The map keeps the first text under the shared key, while the list holds each text once,
    // first before second.
    EXPECT_EQ(Lookup(u"TestTexts::sErrorTwice"), &sFirstTwice);
    EXPECT_EQ(Occurrences(&sFirstTwice), 1u);
    EXPECT_EQ(Occurrences(&sSecondTwice), 1u);
    const auto& all = TLocalizedText::AllTexts();
    EXPECT_LT(std::find(all.begin(), all.end(), &sFirstTwice),
              std::find(all.begin(), all.end(), &sSecondTwice));
}

TEST(LocalizedTextTest, OneKeyInTwoGroupsGivesTwoFullKeys) {
    EXPECT_EQ(Lookup(u"AFile::sErrorRead"), &sFileRead);
    EXPECT_EQ(Lookup(u"AMemoryBase::sErrorRead"), &sMemoryRead);
    // A bare key without its group is not a full key and finds nothing.
    EXPECT_EQ(Lookup(u"sErrorRead"), nullptr);
}

const TLocalizedText sToday("TestDate", "sOsToday", u"Today");
const TLocalizedText sNoDefault("TestDate", "sOsNoDefault");

TEST(LocalizedTextTest, StaticTextsShowTheirDefaultOrStartEmpty) {
    EXPECT_EQ(U(sToday.GetText()), u"Today");
    EXPECT_EQ(U(sNoDefault.GetText()), u"");
    EXPECT_EQ(U(Lookup(u"TestDate::sOsToday")->GetText()), u"Today");
}

TEST(LocalizedTextTest, TheNotEnoughMemoryTextIsRegistered) {
    // Registered outside this file at start-up; only its presence and group are checked.
    const TLocalizedText* text = Lookup(u"TException::sErrorNotEnoughMemory");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->GetGroup(), "TException");
}

TEST(LocalizedTextTest, UnregisteredTextsStayOutOfBothContainers) {
    // make returns the text by value. Each case checks its text, group and key, and that neither
    // container grew.
    struct Case {
        const char* name;
        std::function<TLocalizedText()> make;
        std::u16string text;
        const char* group;
        const char* key;
    };
    const std::vector<Case> cases = {
        {"on the fly from TString", [] { return TLocalizedText(TString(u"plain")); }, u"plain", "",
         "OnTheFlyText"},
        {"on the fly from char", [] { return TLocalizedText("Unknown File Id"); },
         u"Unknown File Id", "", "OnTheFlyText"},
        // A narrow text is widened byte by byte, sign-extended as TString does.
        {"on the fly widens bytes", [] { return TLocalizedText("caf\xE9"); },
         std::u16string(u"caf") + char16_t(0xFFE9), "", "OnTheFlyText"},
        {"on the fly from char16_t", [] { return TLocalizedText(u"Gr\u00F6\u00DFe"); },
         u"Gr\u00F6\u00DFe", "", "OnTheFlyText"},
        {"text, group and key",
         [] { return TLocalizedText(TString(u"Can't open $1"), "AFile", "sErrorCantOpen"); },
         u"Can't open $1", "AFile", "sErrorCantOpen"},
        {"arguments from a registered text", [] { return TLocalizedText(sToday, TString(u"x")); },
         u"Today", "TestDate", "sOsToday"},
        {"arguments from an unregistered text",
         [] {
             // Filling an unregistered text keeps its group and key, and its $1 and $2 are
             // replaced by "/a/b.txt" and "busy".
             return TLocalizedText(
                 TLocalizedText(TString(u"Can't open $1 ($2)"), "AFile", "sErrorCantOpen"),
                 TString(u"/a/b.txt"), TString(u"busy"));
         },
         u"Can't open /a/b.txt (busy)", "AFile", "sErrorCantOpen"},
        {"arguments from an on-the-fly text",
         [] { return TLocalizedText(TLocalizedText(u"$2$1"), TString(u"a"), TString(u"b")); },
         u"ba", "", "OnTheFlyText"},
    };
    // Texts made on the fly report an empty group and the key "OnTheFlyText", also after filling;
    // for example "$2$1" with "a" and "b" gives "ba".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t allBefore = TLocalizedText::AllTexts().size();
        const size_t byKeyBefore = TLocalizedText::TextsByKey().size();
        // The result is a local copy, so its address must appear nowhere in the list.
        const TLocalizedText text = c.make();
        EXPECT_EQ(U(text.GetText()), c.text);
        EXPECT_STREQ(text.GetGroup(), c.group);
        EXPECT_STREQ(text.GetKey(), c.key);
        EXPECT_EQ(TLocalizedText::AllTexts().size(), allBefore);
        EXPECT_EQ(TLocalizedText::TextsByKey().size(), byKeyBefore);
        EXPECT_EQ(Occurrences(&text), 0u);
    }
}

TEST(LocalizedTextTest, FilledCopyLeavesTheSourceUnchanged) {
    // A function-local static, so it registers only when this test runs; source must keep its $1
    // and stay mapped.
    static const TLocalizedText source("TestTexts", "sErrorInvalidDateFormat",
                                       u"Invalid date format: $1");
    const TLocalizedText filled(source, TString(u"31.02."));
    EXPECT_EQ(U(filled.GetText()), u"Invalid date format: 31.02.");
    EXPECT_EQ(U(source.GetText()), u"Invalid date format: $1");
    EXPECT_EQ(Lookup(u"TestTexts::sErrorInvalidDateFormat"), &source);
}

TEST(LocalizedTextTest, KeyPatternIsAdvisory) {
    struct Case {
        const char* key;
        bool wellFormed;
    };
    // From the table: the word after the leading "s" must be followed by nothing or by something
    // other than a lowercase letter ("sErrorcantOpen" fails, "sError_Read2" passes). "sWarning", a
    // missing "s", a blank and the empty key all fail.
    const std::vector<Case> cases = {
        {"sErrorCantOpen", true},       {"sOsToday", true},
        {"sInfoTextShiftPc", true},     {"sAxCommandSymbolMac", true},
        {"sInfoTextHeaderTitle", true}, {"sError", true},
        {"sError_Read2", true},         {"sErrorcantOpen", false},
        {"ErrorCantOpen", false},       {"sWarningCantOpen", false},
        {"sErrorCant Open", false},     {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TLocalizedText::IsWellFormedKey(c.key), c.wellFormed) << c.key;
    }
    // A key outside the pattern is still registered.
    static const TLocalizedText odd("TestTexts", "oddKey");
    EXPECT_EQ(Lookup(u"TestTexts::oddKey"), &odd);
}

TEST(LocalizedTextTest, RegisteredKeysOfTheCoreFollowThePattern) {
    // Group TestTexts is exempt, because this file registers deliberately ill-formed keys there.
    for (const TLocalizedText* text : TLocalizedText::AllTexts()) {
        if (std::string(text->GetGroup()) != "TestTexts") {
            EXPECT_TRUE(TLocalizedText::IsWellFormedKey(text->GetKey()))
                << text->GetGroup() << "::" << text->GetKey();
        }
    }
}

struct NonAsciiCase {
    const char* name;
    const char* group;
    const char* key;
};

using LocalizedTextDeathTest = ::testing::TestWithParam<NonAsciiCase>;

TEST_P(LocalizedTextDeathTest, NonAsciiGroupOrKeyAbortsWithTheWideningAssertion) {
    // The hook is installed inside the child, and the static is constructed there too, so each
    // parameter's child meets the assertion afresh. The pattern requires the is_ascii expression,
    // and its dots match any path separator in the source location.
    const char* group = GetParam().group;
    const char* key = GetParam().key;
    EXPECT_EXIT(
        {
            kestrun::add_assertion_hook([](const char* expression, const char* file, int line) {
                std::fprintf(stderr, "hook: %s @ %s:%d\n", expression, file, line);
            });
            static const TLocalizedText text(group, key);
        },
        ::testing::KilledBySignal(SIGABRT),
        "hook: .*is_ascii\\(data_ptr\\(src\\), data_ptr\\(src\\) \\+ length\\) @ "
        "shared.string.include.kestrun.string.Utils:224");
}

// One UTF-8 pair in the group, a lone continuation byte in a key, and a 0xFF byte in a key.
INSTANTIATE_TEST_SUITE_P(
    Bytes, LocalizedTextDeathTest,
    ::testing::Values(NonAsciiCase{"Utf8InGroup", "Caf\xC3\xA9", "sErrorCantOpen"},
                      NonAsciiCase{"ContinuationByteInKey", "AFile", "sError\x80"},
                      NonAsciiCase{"ByteFfInKey", "AFile", "s\xFF"}),
    [](const ::testing::TestParamInfo<NonAsciiCase>& info) {
        return std::string(info.param.name);
    });

} // namespace

namespace {

TEST(LocalizedTextTest, TheRegisteredSetHoldsTheUserInterfaceTexts) {
    // Full keys registered at start-up by other classes, looked up through FromUtf8 keys.
    const auto& byKey = TLocalizedText::TextsByKey();
    for (const char* fullKey :
         {"TMod::sInfoTextShiftMac", "TMod::sAxShiftSymbolMac", "TMod::sInfoTextContextMenuPc",
          "TException::sErrorNotEnoughMemory", "TDate::sOsToday", "TUri::sErrorNotAFileURI",
          "TClassId::sErrorSyntax"}) {
        EXPECT_EQ(byKey.count(TString::FromUtf8(fullKey)), 1u) << fullKey;
    }
    // Built at start-up without a default: the translation fills it.
    const TLocalizedText* syntax = Lookup(u"TClassId::sErrorSyntax");
    ASSERT_NE(syntax, nullptr);
    EXPECT_STREQ(syntax->GetGroup(), "TClassId");
    EXPECT_STREQ(syntax->GetKey(), "sErrorSyntax");
    // A length of 0 confirms that no default text was given.
    EXPECT_EQ(syntax->GetText().Length(), 0);
}

} // namespace

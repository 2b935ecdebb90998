#pragma once
// A user-facing text that names itself by a group and a key. The process-wide texts register
// under "Group::key" so that a translation step can find and fill them; texts made at run time
// from a plain string (on-the-fly texts) have neither group nor key and are never registered.

#include <core/TString.h>

#include <unordered_map>
#include <vector>

class TLocalizedText {
public:
    // Registered; the text starts empty.
    TLocalizedText(const char* group, const char* key);
    // Registered; the text starts as the built-in default.
    TLocalizedText(const char* group, const char* key, const char16_t* defaultText);
    // The other text's current text with "$1" to "$5" filled in; same group and key, not
    // registered.
    TLocalizedText(const TLocalizedText& text, const TString& a1, const TString& a2 = KEmptyString,
                   const TString& a3 = KEmptyString, const TString& a4 = KEmptyString,
                   const TString& a5 = KEmptyString);
    // Not registered.
    TLocalizedText(const TString& text, const char* group, const char* key);
    // On-the-fly texts. A narrow text is widened byte by byte.
    explicit TLocalizedText(const TString& text);
    explicit TLocalizedText(const char* text);
    explicit TLocalizedText(const char16_t* text);

    TLocalizedText(const TLocalizedText&) = default;
    TLocalizedText& operator=(const TLocalizedText&) = default;

    TString GetText() const { return mText; }
    // "" for an on-the-fly text.
    const char* GetGroup() const noexcept { return mGroup != nullptr ? mGroup : ""; }
    // "OnTheFlyText" for an on-the-fly text.
    const char* GetKey() const noexcept { return mKey != nullptr ? mKey : "OnTheFlyText"; }

    // Every registered text in registration order, duplicates of a full key included.
    static std::vector<TLocalizedText*>& AllTexts();
    // The first text registered under each full key.
    static std::unordered_map<TString, TLocalizedText*>& TextsByKey();

    // Whether a key follows the naming pattern, e.g. sErrorCantOpen or sOsToday. Advisory only:
    // no text is refused for not matching.
    static bool IsWellFormedKey(const char* key);

private:
    void Register();

    TString mText;
    // String constants, never freed; null for an on-the-fly text.
    const char* mGroup;
    const char* mKey;
};

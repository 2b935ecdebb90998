#pragma once
// The one way of putting values into texts: "$1" to "$9" name the arguments by number, "$$"
// stands for one dollar sign. A placeholder has one digit only, so "$10" is "$1" then "0".

#include <core/TString.h>

#include <cstdint>
#include <vector>

class TFormatter {
public:
    struct TPlaceholder {
        int32_t position; // of the placeholder's "$"
        int32_t number;   // 1 to 9, or -1 for "$$"
    };

    explicit TFormatter(const TString& format);
    explicit TFormatter(const char* format);

    // An independent copy of the text.
    TFormatter& AddArgument(const TString& text);
    TFormatter& AddArgument(int32_t value);
    TFormatter& AddArgument(const char* text);
    // Shares the text's body.
    TFormatter& AddSharedArgument(const TString& text);

    // Element 0 is the format, then the arguments in order.
    const std::vector<TString>& Strings() const noexcept { return mStrings; }
    const std::vector<TPlaceholder>& Placeholders() const noexcept { return mPlaceholders; }
    // 0 when the format has no numbered placeholder.
    int32_t HighestNumber() const noexcept { return mHighestNumber; }

private:
    void Scan();

    std::vector<TString> mStrings;
    std::vector<TPlaceholder> mPlaceholders;
    int32_t mHighestNumber;
};

// Never fails: a placeholder without an argument is written as it stands, and arguments that no
// placeholder names are dropped.
TString SFormat(const TFormatter& formatter);

template <typename Format, typename... Arguments>
TString SFormat(const Format& format, const Arguments&... arguments) {
    TFormatter formatter(format);
    (formatter.AddArgument(arguments), ...);
    return SFormat(formatter);
}

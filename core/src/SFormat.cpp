/*
 * Fills numbered $n placeholders in a format text. TFormatter keeps the format as its first string
 * and each added argument after it, so argument n sits at index n. It scans the format once on
 * construction for placeholder positions. SFormat then copies the format piece by piece, swapping
 * each placeholder for its argument.
 */
#include <core/SFormat.h>

#include <core/TStringBuilder.h>

TFormatter::TFormatter(const TString& format) : mStrings{format}, mHighestNumber(0) {
    Scan();
}

TFormatter::TFormatter(const char* format) : TFormatter(TString(format)) {}

// Each placeholder spans two units from its recorded position. $$ is recorded with number -1 and
// resets the state, so "$$1" yields a literal "$1". $0, and a $ before any other text, stay as
// text.
void TFormatter::Scan() {
    const std::u16string_view units = mStrings.front().View();
    bool afterDollar = false;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit == u'$') {
            if (afterDollar) {
                mPlaceholders.push_back({static_cast<int32_t>(i - 1), -1});
            }
            afterDollar = !afterDollar;
        } else if (afterDollar && unit >= u'1' && unit <= u'9') {
            const int32_t number = unit - u'0';
            mPlaceholders.push_back({static_cast<int32_t>(i - 1), number});
            if (number > mHighestNumber) {
                mHighestNumber = number;
            }
            afterDollar = false;
        } else {
            afterDollar = false;
        }
    }
}

// Builds a new string from the argument's units, whereas AddSharedArgument stores the TString as
// given.
TFormatter& TFormatter::AddArgument(const TString& text) {
    TString copy;
    copy.Append(text.View());
    mStrings.push_back(std::move(copy));
    return *this;
}

TFormatter& TFormatter::AddArgument(int32_t value) {
    mStrings.push_back(TString::FromInt(value));
    return *this;
}

TFormatter& TFormatter::AddArgument(const char* text) {
    mStrings.emplace_back(text);
    return *this;
}

TFormatter& TFormatter::AddSharedArgument(const TString& text) {
    mStrings.push_back(text);
    return *this;
}

// An argument count that differs from the highest placeholder number is legal (missing
// arguments are written back, surplus ones dropped), so nothing reports it.
TString SFormat(const TFormatter& formatter) {
    const std::vector<TString>& strings = formatter.Strings();
    const TString& format = strings.front();
    const char16_t* units = format.Data();
    TStringBuilder builder(format.Length());
    int32_t position = 0;
    for (const TFormatter::TPlaceholder& placeholder : formatter.Placeholders()) {
        builder.Append(units + position, placeholder.position - position);
        if (placeholder.number < 0) {
            builder.AppendUnit(u'$');
        } else if (static_cast<size_t>(placeholder.number) < strings.size()) {
            builder.Append(strings[static_cast<size_t>(placeholder.number)]);
        } else {
            // An argument that was not supplied is written back: "$3" with two arguments stays
            // "$3".
            builder.AppendUnit(u'$').AppendUnit(static_cast<char16_t>(u'0' + placeholder.number));
        }
        // Skips the two units the placeholder took.
        position = placeholder.position + 2;
    }
    builder.Append(units + position, format.Length() - position);
    return builder.ToString();
}

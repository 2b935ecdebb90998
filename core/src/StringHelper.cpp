/*
 * Formats byte counts as short texts in powers-of-1000 units, with at most one decimal, and
 * escapes spaces as %20.
 */
#include <core/StringHelper.h>

#include <core/TLocalizedText.h>
#include <core/TStringBuilder.h>

#include <cmath>

namespace {

// The localised size units. ByteSizeText keeps its fixed English words; these are registered
// for the translations to fill.
TLocalizedText sOsSizeBytes("AStringHelper", "sOsSizeBytes");
TLocalizedText sOsSizeKiloBytes("AStringHelper", "sOsSizeKiloBytes");
TLocalizedText sOsSizeMegaBytes("AStringHelper", "sOsSizeMegaBytes");
TLocalizedText sOsSizeGigaBytes("AStringHelper", "sOsSizeGigaBytes");
TLocalizedText sOsSizeTeraBytes("AStringHelper", "sOsSizeTeraBytes");

TString WithUnit(int32_t whole, int32_t tenth, const char* unit) {
    TStringBuilder builder;
    builder.Append(whole);
    // A tenth of zero is left out, giving "2 MB" rather than "2.0 MB".
    if (tenth != 0) {
        builder.AppendUnit(u'.').Append(tenth);
    }
    builder.AppendUnit(u' ').Append(unit);
    return builder.ToString();
}

// One decimal: a tenth that rounds up to 10 carries into the whole part.
TString WithOneDecimal(uint64_t bytes, uint64_t divisor, const char* unit) {
    auto whole = static_cast<int32_t>(bytes / divisor);
    const auto tenth = static_cast<int32_t>(
        std::round(static_cast<double>(bytes % divisor * 10) / static_cast<double>(divisor)));
    if (tenth == 10) {
        return WithUnit(whole + 1, 0, unit);
    }
    return WithUnit(whole, tenth, unit);
}

} // namespace

TString ByteSizeText(uint64_t bytes) {
    constexpr uint64_t KThousand = 1000;
    constexpr uint64_t KMillion = 1000 * KThousand;
    constexpr uint64_t KBillion = 1000 * KMillion;
    constexpr uint64_t KTrillion = 1000 * KBillion;
    // Counts from 500 to 999 show as a fraction of a KB: 500 gives "0.5 KB" and 999 rounds up to
    // "1 KB". From 1000 on, whole KB are rounded, so 1500 gives "2 KB".
    if (bytes < 500) {
        return WithUnit(static_cast<int32_t>(bytes), 0, "Bytes");
    }
    if (bytes < KThousand) {
        return WithOneDecimal(bytes, KThousand, "KB");
    }
    if (bytes < KMillion) {
        return WithUnit(static_cast<int32_t>(std::round(static_cast<double>(bytes) * 0.001)), 0,
                        "KB");
    }
    if (bytes < KBillion) {
        return WithOneDecimal(bytes, KMillion, "MB");
    }
    // Exactly one trillion bytes stays in GB, as "1000 GB".
    if (bytes <= KTrillion) {
        return WithOneDecimal(bytes, KBillion, "GB");
    }
    return WithOneDecimal(bytes, KTrillion, "TB");
}

// Each space becomes %20, so "a b" gives "a%20b".
TString SEscapeBlanks(const TString& text) {
    return text.Replace(u' ', TString("%20"));
}

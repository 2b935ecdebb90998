// The leading number of a statistics text of sqlite_stat1, read from a database file, on any
// UTF-16 units: it never reads outside the text, a text without a digit gives 0, and a text of
// digits alone gives their value up to the int32 limit.

#include <filedb/TOptimizerStatsComponent.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const std::int32_t value = TOptimizerStatsComponent::FirstStatisticsInteger(text);
    if (text.find_first_of(u"0123456789") == std::u16string::npos && value != 0) {
        std::abort();
    }
    if (!text.empty() && text.size() <= 9 &&
        text.find_first_not_of(u"0123456789") == std::u16string::npos &&
        value != std::stoi(std::string(text.begin(), text.end()))) {
        std::abort();
    }
    return 0;
}

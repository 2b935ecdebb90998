// UTF-8 <-> UTF-16 throughput of our converters next to glibc's iconv on 1 MB texts of four
// kinds. After the runs a table gives, per text and direction, how many times faster ours is.

#include <kestrun/string/conversion.h>

#include "MedianReporter.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ks = kestrun::string;

namespace {

// The four texts are built once, on first use, in a function-local static vector, and their UTF-16
// forms come from our own converter. main registers four benchmarks per text, each holding a
// pointer into that vector, and runs them through TMedianReporter. It then looks up the mean times
// by the same names it registered, so the two sets of names must match exactly. kTextBytes is a
// lower bound: make_text stops after the word that reaches it, so a text can run past it by at
// most one word and its separator.
constexpr std::size_t kTextBytes = 1 << 20;

// Deterministic text of at least kTextBytes UTF-8 bytes, made of words from `words` separated
// by `separator`.
std::string make_text(const std::vector<std::string>& words, const std::string& separator) {
    std::string text;
    // Fixed nonzero seed for a 32-bit xorshift generator (shifts 13, 17, 5), so every run draws
    // the same word order; a zero state would stay zero forever.
    std::uint32_t state = 2463534242u;
    while (text.size() < kTextBytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The modulo picks the next word, so `words` must not be empty.
        text += words[state % words.size()];
        // An empty separator, as the emoji text uses, packs the words with nothing between them.
        text += separator;
    }
    return text;
}

// name appears in the benchmark names and in the table; utf16 starts empty and is filled from utf8
// after all four texts exist.
struct Text {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

std::vector<Text>& texts() {
    // The lambda runs once, on the first call. The vector is never changed afterwards, so the Text
    // pointers handed to the benchmarks stay valid for the whole run.
    static std::vector<Text> all = [] {
        std::vector<Text> result;
        result.push_back({"ascii",
                          make_text({"The", "quick", "brown", "fox", "jumps", "over", "the", "lazy",
                                     "dog,", "and", "then", "runs", "away."},
                                    " "),
                          {}});
        result.push_back(
            {"european",
             make_text({"Größe", "café",   "naïve", "déjà", "vu", "señor",  "Ærøskøbing",
                        "über",  "straße", "où",    "est",  "la", "gare",   "för",
                        "się",   "żółw",   "and",   "the",  "ça", "Čeština"},
                       " "),
             {}});
        result.push_back({"cjk",
                          make_text({"日本語", "の", "文章", "中文", "测试", "한국어", "漢字",
                                     "東京", "大学", "自然", "言語", "処理"},
                                    "、"),
                          {}});
        result.push_back(
            {"emoji", make_text({"😀", "🎉", "🚀", "👍", "🐱", "🌍", "🍕", "🎵", "💡", "🔥"}, ""), {}});
        for (auto& text : result) {
            // The UTF-16 input for the reverse direction comes from our converter, so that
            // direction's input is only right if utf8_to_utf16 is right.
            text.utf16 = ks::utf8_to_utf16(text.utf8);
        }
        return result;
    }();
    return all;
}

class Iconv {
public:
    Iconv(const char* to, const char* from) : mHandle(iconv_open(to, from)) {
        // iconv_open signals failure with (iconv_t)-1, not with null.
        if (mHandle == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error("iconv_open failed");
        }
    }
    ~Iconv() { iconv_close(mHandle); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts the whole input into `out` (large enough for any result); returns bytes written.
    std::size_t convert(const void* in, std::size_t inBytes, void* out, std::size_t outBytes) {
        // Calling iconv with null buffers resets the conversion state, so each call starts fresh
        // whatever the previous call left behind.
        iconv(mHandle, nullptr, nullptr, nullptr, nullptr);
        // iconv takes a non-const char** for its input; the cast only satisfies that signature.
        char* source = static_cast<char*>(const_cast<void*>(in));
        char* target = static_cast<char*>(out);
        std::size_t left = outBytes;
        // iconv moves source and target forward and lowers inBytes and left. It returns -1 on a
        // bad or incomplete sequence or a full output buffer, and any of these throws here.
        if (iconv(mHandle, &source, &inBytes, &target, &left) == static_cast<std::size_t>(-1)) {
            throw std::runtime_error("iconv failed");
        }
        // Bytes written equal how far left dropped from the buffer size.
        return outBytes - left;
    }

private:
    iconv_t mHandle;
};

void Utf8ToUtf16Ours(benchmark::State& state, const Text* text) {
    for (auto _ : state) {
        std::u16string result = ks::utf8_to_utf16(text->utf8);
        benchmark::DoNotOptimize(result.data());
    }
    // Throughput is counted in UTF-8 bytes in both directions, so all four MB/s figures for a text
    // share one unit.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->utf8.size()));
}

// iconv gets a ready output buffer; ours allocates its result every time.
void Utf8ToUtf16Iconv(benchmark::State& state, const Text* text) {
    Iconv converter("UTF-16LE", "UTF-8");
    // Each UTF-8 byte yields at most one UTF-16 unit; for example, a 4-byte emoji becomes 2 units.
    // So size() + 1 units, passed as twice that in bytes, always fits.
    std::u16string out(text->utf8.size() + 1, u'\0');
    for (auto _ : state) {
        const std::size_t written = converter.convert(text->utf8.data(), text->utf8.size(),
                                                      out.data(), out.size() * sizeof(char16_t));
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->utf8.size()));
}

void Utf16ToUtf8Ours(benchmark::State& state, const Text* text) {
    // The range is taken once, outside the timed loop.
    const char16_t* begin = text->utf16.data();
    const char16_t* end = begin + text->utf16.size();
    for (auto _ : state) {
        std::string result = ks::utf16_to_utf8(begin, end);
        benchmark::DoNotOptimize(result.data());
    }
    // Counted as UTF-8 bytes even though the input is UTF-16, matching the other direction.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->utf8.size()));
}

void Utf16ToUtf8Iconv(benchmark::State& state, const Text* text) {
    Iconv converter("UTF-8", "UTF-16LE");
    // A BMP unit gives at most 3 UTF-8 bytes, and a surrogate pair (2 units) gives 4, which is
    // under the 6 allowed; so 3 bytes per unit plus one always fits.
    std::string out(3 * text->utf16.size() + 1, '\0');
    for (auto _ : state) {
        const std::size_t written = converter.convert(
            text->utf16.data(), text->utf16.size() * sizeof(char16_t), out.data(), out.size());
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->utf8.size()));
}

} // namespace

int main(int argc, char** argv) {
    for (const auto& text : texts()) {
        const std::string name = text.name;
        // &text points into the static vector from texts(), which outlives every run.
        benchmark::RegisterBenchmark(("utf8_to_utf16/ours/" + name).c_str(), Utf8ToUtf16Ours,
                                     &text);
        benchmark::RegisterBenchmark(("utf8_to_utf16/iconv/" + name).c_str(), Utf8ToUtf16Iconv,
                                     &text);
        benchmark::RegisterBenchmark(("utf16_to_utf8/ours/" + name).c_str(), Utf16ToUtf8Ours,
                                     &text);
        benchmark::RegisterBenchmark(("utf16_to_utf8/iconv/" + name).c_str(), Utf16ToUtf8Iconv,
                                     &text);
    }
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the program with status 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-15s %-10s %12s %12s %8s\n", "direction", "text", "ours MB/s", "iconv MB/s",
                "ratio");
    bool all_faster = true;
    for (const char* direction : {"utf8_to_utf16", "utf16_to_utf8"}) {
        for (const auto& text : texts()) {
            const std::string suffix = std::string("/") + text.name;
            // The key repeats the registration pattern, for example "utf8_to_utf16/ours/cjk".
            const auto ours = reporter.Times().MeanTime(std::string(direction) + "/ours" + suffix);
            const auto theirs =
                reporter.Times().MeanTime(std::string(direction) + "/iconv" + suffix);
            // A pair is skipped when either side has no time, for example when a filter flag left
            // it out.
            if (!ours || !theirs) {
                continue;
            }
            // Times are per iteration, in the reporter's unit (nanoseconds by default).
            const double mb = static_cast<double>(text.utf8.size()) / 1e6;
            // Example: iconv at 900,000 ns and ours at 300,000 ns gives 3.00x.
            const double ratio = *theirs / *ours;
            // Goes false once any listed pair has a ratio under 1.0, and then switches on the
            // warning in the footer.
            all_faster = all_faster && ratio >= 1.0;
            // Example: 1,048,600 bytes is 1.0486 MB; at 500,000 ns per iteration that is 1.0486 /
            // 0.0005 ≈ 2097 MB/s.
            std::printf("%-15s %-10s %12.0f %12.0f %7.2fx\n", direction, text.name,
                        mb / (*ours * 1e-9), mb / (*theirs * 1e-9), ratio);
        }
    }
    std::printf("ratio = iconv time / our time (above 1: ours is faster), means over all "
                "repetitions%s\n",
                all_faster ? "" : "; SLOWER on some text");
    return 0;
}

// TString against std::u16string: copy, compare and hash, each compared with equivalent work.
// A TString copy shares the text (a reference count), so it is measured against a shared
// std::u16string, and a copy of the text itself against a std::u16string copy. TString's hash
// is a shift-xor over the units, so it is measured against the same loop over a
// std::u16string (std::hash, a different algorithm, is listed for reference only).
#include <core/TString.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace {

std::u16string MakeText(int64_t length, char16_t last) {
    std::u16string text(static_cast<size_t>(length), u'k');
    if (length > 0) {
        text.back() = last;
    }
    return text;
}

// The same algorithm as TString::Hash, on a std::u16string.
std::uint32_t ShiftXorHash(const std::u16string& text) {
    std::uint32_t hash = 0;
    for (const char16_t* unit = text.c_str(); *unit != 0; ++unit) {
        hash = (hash << 1) ^ *unit;
    }
    return hash;
}

// Sharing the text: TString's copy against a shared std::u16string.
void BM_TStringCopy(benchmark::State& state) {
    const TString text(MakeText(state.range(0), u'a'));
    for (auto _ : state) {
        TString copy(text);
        benchmark::DoNotOptimize(copy);
    }
}

void BM_SharedU16StringCopy(benchmark::State& state) {
    const auto text = std::make_shared<const std::u16string>(MakeText(state.range(0), u'a'));
    for (auto _ : state) {
        std::shared_ptr<const std::u16string> copy(text);
        benchmark::DoNotOptimize(copy);
    }
}

// Copying the text itself: a new TString of the same units against a std::u16string copy.
void BM_TStringDeepCopy(benchmark::State& state) {
    const TString text(MakeText(state.range(0), u'a'));
    for (auto _ : state) {
        TString copy(text.View());
        benchmark::DoNotOptimize(copy);
    }
}

void BM_U16StringCopy(benchmark::State& state) {
    const std::u16string text = MakeText(state.range(0), u'a');
    for (auto _ : state) {
        std::u16string copy(text);
        benchmark::DoNotOptimize(copy);
    }
}

// Equal up to the last unit: the worst case for both.
void BM_TStringCompare(benchmark::State& state) {
    const TString a(MakeText(state.range(0), u'a'));
    const TString b(MakeText(state.range(0), u'b'));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a < b);
        benchmark::DoNotOptimize(a == b);
    }
}

void BM_U16StringCompare(benchmark::State& state) {
    const std::u16string a = MakeText(state.range(0), u'a');
    const std::u16string b = MakeText(state.range(0), u'b');
    for (auto _ : state) {
        benchmark::DoNotOptimize(a < b);
        benchmark::DoNotOptimize(a == b);
    }
}

void BM_TStringHash(benchmark::State& state) {
    const TString text(MakeText(state.range(0), u'a'));
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::hash<TString>()(text));
    }
}

void BM_U16StringShiftXorHash(benchmark::State& state) {
    const std::u16string text = MakeText(state.range(0), u'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(ShiftXorHash(text));
    }
}

// Reference only: another algorithm.
void BM_U16StringStdHash(benchmark::State& state) {
    const std::u16string text = MakeText(state.range(0), u'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::hash<std::u16string>()(text));
    }
}

} // namespace

BENCHMARK(BM_TStringCopy)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);
BENCHMARK(BM_SharedU16StringCopy)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);
BENCHMARK(BM_TStringDeepCopy)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);
BENCHMARK(BM_U16StringCopy)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);
BENCHMARK(BM_TStringCompare)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);
BENCHMARK(BM_U16StringCompare)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);
BENCHMARK(BM_TStringHash)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);
BENCHMARK(BM_U16StringShiftXorHash)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);
BENCHMARK(BM_U16StringStdHash)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);

BENCHMARK_MAIN();

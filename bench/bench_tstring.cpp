// TString against std::u16string: copy, compare and hash.
#include <core/TString.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace {

std::u16string MakeText(int64_t length, char16_t last) {
    std::u16string text(static_cast<size_t>(length), u'k');
    if (length > 0) {
        text.back() = last;
    }
    return text;
}

void BM_TStringCopy(benchmark::State& state) {
    const TString text(MakeText(state.range(0), u'a'));
    for (auto _ : state) {
        TString copy(text);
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

void BM_U16StringHash(benchmark::State& state) {
    const std::u16string text = MakeText(state.range(0), u'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::hash<std::u16string>()(text));
    }
}

} // namespace

BENCHMARK(BM_TStringCopy)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);
BENCHMARK(BM_U16StringCopy)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);
BENCHMARK(BM_TStringCompare)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);
BENCHMARK(BM_U16StringCompare)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);
BENCHMARK(BM_TStringHash)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);
BENCHMARK(BM_U16StringHash)->Arg(8)->Arg(22)->Arg(64)->Arg(1024);

BENCHMARK_MAIN();

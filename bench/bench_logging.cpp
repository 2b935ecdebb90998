// One million info lines through the logging facade into a file, against the same lines through a
// bare spdlog file logger with the same pattern. The facade flushes every line; the bare logger is
// measured flushing every line too (like for like) and with spdlog's default buffering.

#include <kestrun/logging/Configuration.h>
#include <kestrun/logging/LogFunction.h>

#include <benchmark/benchmark.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace kestrun::logging;

// Each benchmark below is registered with exactly this many iterations, and main divides each
// total in seconds by it to get nanoseconds per line, so the two must stay equal.
constexpr int kLines = 1'000'000;

// Whole-loop totals in seconds, written by the benchmarks and read by main after all runs. A total
// stays 0 if its benchmark did not run, and main then skips the summary.
double gFacadeSeconds = 0;
double gBareFlushedSeconds = 0;
double gBareBufferedSeconds = 0;

// Set by main before any benchmark runs; log_path builds every log file's path from it.
std::string gFolder;

std::string log_path(const char* name) {
    return gFolder + "/" + name;
}

template <typename Body>
double timed(benchmark::State& state, Body body) {
    const auto start = std::chrono::steady_clock::now();
    int i = 0;
    for (auto _ : state) {
        body(i++);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FacadeInfoLines(benchmark::State& state) {
    // Truncate makes each run start from an empty facade.txt.
    configure_default_loggers(make_logger_setting_list(LoggerSetting::File, log_path("facade.txt"),
                                                       LoggerSetting::Truncate, true));
    gFacadeSeconds = timed(state, [](int i) {
        // A new LogLine in every iteration, so building and destroying one line through the facade
        // both fall inside each timed step.
        LogLine line = log_default(LogLevel::info);
        line << "request handled in " << i << " ms";
    });
    // Empty settings after timing, so the facade's file setting does not carry into later
    // benchmarks.
    configure_default_loggers(LoggerSettings{});
}

std::shared_ptr<spdlog::logger> bare_logger(const char* name, bool flushEveryLine) {
    // The logger name is also the file name. spdlog registers it, and a second logger with the
    // same name would throw, so each benchmark drops its logger at the end. true truncates the
    // file.
    auto logger = spdlog::basic_logger_mt(name, log_path(name), true);
    // Same pattern as the facade's default, local time and "\n" line ends, so both sides format
    // the same text.
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        kDefaultLogPattern, spdlog::pattern_time_type::local, std::string("\n")));
    if (flushEveryLine) {
        // Flushing at trace level and above flushes every message, matching the facade.
        logger->flush_on(spdlog::level::trace);
    }
    return logger;
}

void BM_BareSpdlogFlushedInfoLines(benchmark::State& state) {
    auto logger = bare_logger("bare-flushed.txt", true);
    gBareFlushedSeconds = timed(state, [&](int i) { logger->info("request handled in {} ms", i); });
    spdlog::drop("bare-flushed.txt");
}

void BM_BareSpdlogBufferedInfoLines(benchmark::State& state) {
    auto logger = bare_logger("bare-buffered.txt", false);
    gBareBufferedSeconds =
        timed(state, [&](int i) { logger->info("request handled in {} ms", i); });
    // The buffered tail is flushed only after timing, so the buffered figure leaves out that last
    // write.
    logger->flush();
    spdlog::drop("bare-buffered.txt");
}

BENCHMARK(BM_FacadeInfoLines)->Iterations(kLines)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_BareSpdlogFlushedInfoLines)->Iterations(kLines)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_BareSpdlogBufferedInfoLines)->Iterations(kLines)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv) {
    std::string folder = (std::filesystem::temp_directory_path() / "bench-logging-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so it needs the string's own writable buffer.
    if (!::mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    gFolder = folder;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed only when all three benchmarks ran, for example not under a filter that left one
    // out.
    if (gFacadeSeconds > 0 && gBareFlushedSeconds > 0 && gBareBufferedSeconds > 0) {
        std::printf(
            "facade %.0f ns/line, bare spdlog flushed %.0f ns/line, buffered %.0f ns/line\n",
            gFacadeSeconds * 1e9 / kLines, gBareFlushedSeconds * 1e9 / kLines,
            gBareBufferedSeconds * 1e9 / kLines);
        std::printf("ratio facade / bare spdlog (both flush every line): %.2f (target <= 1.30)\n",
                    gFacadeSeconds / gBareFlushedSeconds);
        std::printf("ratio facade / bare spdlog (buffered): %.2f\n",
                    gFacadeSeconds / gBareBufferedSeconds);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}

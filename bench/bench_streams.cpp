// A 256 MiB file digested (MD5, SHA-1) and gzip-compressed through the stream devices, against
// the same work on the bare libraries, both in the same run and in alternating order:
// - digest: LFile read + TDigestAlgorithm::DigestStream, against read(2) (64 KiB and 4 KiB
//   blocks) + EVP_Digest*;
// - gzip: LFile read + LZipFile write (a safe save), against read(2) + gzwrite on a gzFile;
//   two rounds, so that each side once goes first.
// The counters give the best wall-clock time of each side, the ratio device / bare of those, and
// the ratio of the processor times summed over the iterations.

#include <quarnix/AFile.h>
#include <quarnix/TDigestAlgorithm.h>
#include <quarnix/ZipFile.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kFileSize = int64_t{256} << 20;
// What a caller of the bare calls would read at a time.
constexpr size_t kBareBlock = 65536;
// The block in which DigestStream reads its device.
constexpr size_t kDigestStreamBlock = 4096;
// Pieces in which the source is read and handed to the compressor, on either side.
constexpr int32_t kCopyPiece = 65536;

// The source file, made once and removed when the program ends.
class SourceFile {
public:
    SourceFile() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") +
                              "/kestrun-bench-streams-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        mFolder = pattern;
        mPath = mFolder + "/source.bin";
        // Lines drawn at random from a pool of 256 made of words and numbers: random enough to
        // give deflate work, repetitive enough for it to find long matches, as in a log or a
        // listing.
        static const char* const kWords[] = {
            "alpha ",  "bravo ",   "charlie ", "delta ",  "echo ",   "foxtrot ", "golf ",
            "hotel ",  "india ",   "juliet ",  "kilo ",   "lima ",   "mike ",    "november ",
            "oscar ",  "papa ",    "quebec ",  "romeo ",  "sierra ", "tango ",   "uniform ",
            "victor ", "whiskey ", "xray ",    "yankee ", "zulu "};
        constexpr uint32_t kWordCount = sizeof kWords / sizeof kWords[0];
        uint64_t seed = 0x9E3779B97F4A7C15ULL;
        auto next = [&seed] {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return seed;
        };
        std::vector<std::string> lines(256);
        for (std::string& line : lines) {
            const uint64_t words = 4 + next() % 12;
            for (uint64_t w = 0; w < words; ++w) {
                line += kWords[next() % kWordCount];
            }
            line += std::to_string(next() % 1000000);
            line += '\n';
        }
        std::ofstream out(mPath, std::ios::binary);
        std::string chunk;
        int64_t written = 0;
        while (written < kFileSize) {
            chunk.clear();
            while (chunk.size() < (1u << 20)) {
                chunk += lines[next() % lines.size()];
            }
            const auto part = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(chunk.size()), kFileSize - written));
            out.write(chunk.data(), static_cast<std::streamsize>(part));
            written += static_cast<int64_t>(part);
        }
        if (!out) {
            throw std::runtime_error("cannot write the source file");
        }
    }
    ~SourceFile() {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    const std::string& Path() const { return mPath; }
    std::string Output(const char* name) const { return mFolder + "/" + name; }

private:
    std::string mFolder;
    std::string mPath;
};

const SourceFile& Source() {
    static const SourceFile source;
    return source;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of the process (single-threaded here): unlike the wall-clock time, it does not
// grow while other programs hold the processor.
double CpuSecondsSince(std::clock_t start) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// ---- Digests ----------------------------------------------------------------------------------

std::string DeviceDigest(int32_t algorithm) {
    TPtr<AFile> file = AFile::Create();
    file->SetPath(Source().Path());
    file->Open(AStreamDevice::KOpenRead);
    TPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(algorithm);
    digest->DigestStream(*file, file->Size());
    file->Close();
    return digest->DigestHex().ToStdString();
}

std::string BareDigest(int32_t algorithm, size_t blockSize) {
    const int descriptor = ::open(Source().Path().c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw std::runtime_error("open failed");
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, algorithm == TDigestAlgorithm::KMD5 ? EVP_md5() : EVP_sha1(),
                      nullptr);
    std::vector<char> block(blockSize);
    ssize_t read;
    while ((read = ::read(descriptor, block.data(), block.size())) > 0) {
        EVP_DigestUpdate(context, block.data(), static_cast<size_t>(read));
    }
    ::close(descriptor);
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context, bytes, &size);
    EVP_MD_CTX_free(context);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 0x0F];
    }
    return hex;
}

void BM_Digest(benchmark::State& state) {
    const auto algorithm = static_cast<int32_t>(state.range(0));
    Source();
    // The best time of each side: other work on the machine only ever adds time.
    double best[3] = {1e9, 1e9, 1e9};
    double cpu[3] = {};
    int round = 0;
    for (auto _ : state) {
        std::string results[3];
        double seconds[3] = {};
        // The three sides in a rotating order.
        for (int side = 0; side < 3; ++side) {
            const int which = (side + round) % 3;
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpuStart = std::clock();
            results[which] = which == 0   ? DeviceDigest(algorithm)
                             : which == 1 ? BareDigest(algorithm, kBareBlock)
                                          : BareDigest(algorithm, kDigestStreamBlock);
            seconds[which] = SecondsSince(start);
            cpu[which] += CpuSecondsSince(cpuStart);
            best[which] = std::min(best[which], seconds[which]);
        }
        if (results[0] != results[1] || results[0] != results[2]) {
            state.SkipWithError("the digests differ");
            return;
        }
        ++round;
        state.SetIterationTime(seconds[0]);
    }
    state.counters["device_ms"] = 1000.0 * best[0];
    state.counters["bare_ms"] = 1000.0 * best[1];
    state.counters["ratio"] = best[0] / best[1];
    // The bare calls reading in the digest's own 4096-byte blocks: what the block size costs.
    state.counters["bare_4096_ms"] = 1000.0 * best[2];
    state.counters["ratio_4096"] = best[0] / best[2];
    state.counters["cpu_ratio"] = cpu[0] / cpu[1];
    state.SetLabel(algorithm == TDigestAlgorithm::KMD5 ? "MD5" : "SHA-1");
}
BENCHMARK(BM_Digest)
    ->Arg(TDigestAlgorithm::KMD5)
    ->Arg(TDigestAlgorithm::KSHA1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- gzip -------------------------------------------------------------------------------------

int64_t DeviceGzip(const std::string& target) {
    TPtr<AFile> source = AFile::Create();
    source->SetPath(Source().Path());
    source->Open(AStreamDevice::KOpenRead);
    TPtr<AFile> inner = AFile::Create();
    inner->SetPath(target);
    TPtr<LZipFile> zip = LZipFile::Create(inner);
    zip->Open(AStreamDevice::KOpenWrite);
    std::vector<char> piece(kCopyPiece);
    for (;;) {
        int32_t read = 0;
        source->Read(piece.data(), kCopyPiece, &read);
        if (read <= 0) {
            break;
        }
        zip->Write(piece.data(), read);
    }
    zip->Close();
    source->Close();
    return std::filesystem::file_size(target);
}

int64_t BareGzip(const std::string& target) {
    const int descriptor = ::open(Source().Path().c_str(), O_RDONLY | O_CLOEXEC);
    gzFile out = gzopen(target.c_str(), "wb");
    if (descriptor < 0 || out == nullptr) {
        throw std::runtime_error("open failed");
    }
    std::vector<char> piece(kCopyPiece);
    ssize_t read;
    while ((read = ::read(descriptor, piece.data(), piece.size())) > 0) {
        if (gzwrite(out, piece.data(), static_cast<unsigned>(read)) != read) {
            throw std::runtime_error("gzwrite failed");
        }
    }
    ::close(descriptor);
    if (gzclose(out) != Z_OK) {
        throw std::runtime_error("gzclose failed");
    }
    return std::filesystem::file_size(target);
}

void BM_GzipCompress(benchmark::State& state) {
    Source();
    const std::string deviceTarget = Source().Output("device.gz");
    const std::string bareTarget = Source().Output("bare.gz");
    double best[2] = {1e9, 1e9};
    double cpu[2] = {};
    int round = 0;
    int64_t sizes[2] = {};
    for (auto _ : state) {
        double seconds[2] = {};
        for (int side = 0; side < 2; ++side) {
            const int which = (side + round) % 2;
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpuStart = std::clock();
            sizes[which] = which == 0 ? DeviceGzip(deviceTarget) : BareGzip(bareTarget);
            seconds[which] = SecondsSince(start);
            cpu[which] += CpuSecondsSince(cpuStart);
            best[which] = std::min(best[which], seconds[which]);
        }
        // The same zlib settings on both sides give the same stream.
        if (sizes[0] != sizes[1]) {
            state.SkipWithError("the compressed sizes differ");
            return;
        }
        std::filesystem::remove(deviceTarget);
        std::filesystem::remove(bareTarget);
        ++round;
        state.SetIterationTime(seconds[0]);
    }
    state.counters["device_ms"] = 1000.0 * best[0];
    state.counters["bare_ms"] = 1000.0 * best[1];
    state.counters["ratio"] = best[0] / best[1];
    state.counters["cpu_ratio"] = cpu[0] / cpu[1];
    state.counters["compressed_MiB"] = static_cast<double>(sizes[0]) / (1 << 20);
}
BENCHMARK(BM_GzipCompress)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

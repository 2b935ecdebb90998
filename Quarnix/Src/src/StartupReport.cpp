/*
 * Writes the startup report to the log and computes executable checksums. HostStartupFacts gathers
 * version, OS, process, CPU topology and memory facts into a TStartupFacts, and WriteStartupReport
 * turns them into one log line each, deriving core counts and binary processor masks from the
 * topology. ImageChecksums hashes the executable three ways with MD5: the whole file, its image
 * sections read from the file, and the loaded module's sections read from memory.
 * CachedImageChecksums runs that once per process and keeps the result.
 */
#include <quarnix/StartupReport.h>

#include <quarnix/AFile.h>
#include <quarnix/RawMemory.h>
#include <quarnix/TDigestAlgorithm.h>

#include <core/TException.h>
#include <core/TStringLogLine.h>
#include <kestrun/logging/LogFunction.h>
#include <platform/SystemFacts.h>
#include <system/BuildInfo.h>
#include <system/ExecutablePath.h>
#include <system/ImageDevice.h>
#include <system/ModuleImage.h>
#include <system/ProcessQueries.h>
#include <system/WindowsVersion.h>

#include <bit>

namespace fs = kestrun::filesystem;
using kestrun::logging::LogLine;

namespace {

constexpr char KBuildType[] = "Release";
constexpr int KPointerBits = 64;

LogLine InitLine() {
    return kestrun::logging::log_at(kestrun::logging::LogLevel::info, "default");
}

// Counts the processors of one group as the set bits in the union of its efficiency and
// performance masks; a group missing from the topology counts 0.
std::int32_t ProcessorsInGroup(const std::vector<ProcessorGroupCores>& topology,
                               std::int32_t group) {
    for (const ProcessorGroupCores& cores : topology) {
        if (cores.group == group) {
            return std::popcount(cores.efficiencyCoreMask | cores.performanceCoreMask);
        }
    }
    return 0;
}

// The image reader reads through its own device interface; this lets it read a file device.
class TStreamImageDevice final : public AImageDevice {
public:
    // Holds only a reference: the wrapped device must outlive this object, as the file does in
    // ImageChecksums.
    explicit TStreamImageDevice(AStreamDevice& device) : mDevice(device) {}

    int64_t Tell() const override { return mDevice.Tell(); }
    void Seek(int64_t position) override { mDevice.Seek(position); }
    bool Read(void* buffer, int32_t count, int32_t* countRead) override {
        return mDevice.Read(buffer, count, countRead);
    }

private:
    AStreamDevice& mDevice;
};

TPtr<AFile> OpenForReading(const fs::path& file) {
    TPtr<AFile> device = AFile::Create();
    device->SetPath(file);
    device->Open(AStreamDevice::KOpenRead);
    return device;
}

void LogChecksum(int number, const TString& text) {
    KESTRUN_LOG(kestrun::logging::LogLevel::info, "uncond-default")
        << "Init: Checksum " << number << ": " << text;
}

} // namespace

void StartupReport() {
    NStartupReportDetail::WriteStartupReport(NStartupReportDetail::HostStartupFacts());
}

TExeChecksums CachedImageChecksums() {
    // A function-local static, so the checksums are computed on the first call only, with
    // initialisation done once even under concurrent first calls, and copied out on every call.
    static const TExeChecksums checksums =
        NStartupReportDetail::ImageChecksums(GetExecutablePath());
    return checksums;
}

void ReportGraphicsDevices() {
    for (const TString& name : GraphicsDeviceNames()) {
        KESTRUN_LOG(kestrun::logging::LogLevel::info, "uncond-default")
            << "Init: GraphicsDevice: '" << name << "'";
    }
}

TString HardwareModelText() {
    // Trim drops the joining space when a value is empty: an empty manufacturer and model give an
    // empty text, which WriteStartupReport then does not log.
    return (ReadOemInformationValue("Manufacturer") + TString(" ") +
            ReadOemInformationValue("Model"))
        .Trim();
}

TString CpuBrandString() {
    return TString::FromUtf8(platform::ReadCpuInfo().brand);
}

std::int32_t ProcessorCountFromRegistry() {
    return platform::ReadCpuInfo().logicalProcessorCount;
}

std::vector<TString> GraphicsDeviceNames() {
    // Returns no names, so ReportGraphicsDevices writes no lines.
    return {};
}

TString ReadOemInformationValue(const char* valueName) {
    return TString::FromUtf8(platform::ReadHardwareDescription(valueName));
}

std::string ProcessorMaskText(const GroupProcessorMask& mask) {
    // Calls ProcessorTopology on every call to decide how many digits of the mask to keep.
    return NStartupReportDetail::ProcessorMaskText(mask, ProcessorTopology());
}

std::vector<TString> FormatProcessorMasks(const std::vector<GroupProcessorMask>& masks) {
    std::vector<TString> texts;
    texts.reserve(masks.size());
    for (const GroupProcessorMask& mask : masks) {
        texts.push_back(TString::FromUtf8(ProcessorMaskText(mask)));
    }
    return texts;
}

TString JoinProcessorMasks(const std::vector<GroupProcessorMask>& masks) {
    return NStartupReportDetail::JoinProcessorMasks(masks, ProcessorTopology());
}

std::vector<GroupProcessorMask> MergeProcessorGroupMasks(const std::vector<GroupProcessorMask>& a,
                                                         const std::vector<GroupProcessorMask>& b) {
    // The result always has the length and group numbers of a; masks of b are ORed in by position,
    // and entries of b past the end of a are dropped. Example: a = {g0: 0b0011}, b = {g0: 0b1100,
    // g1: 0b1} gives {g0: 0b1111}.
    std::vector<GroupProcessorMask> merged;
    merged.reserve(a.size());
    // Both lists come from one topology in one order; a shorter b pairs only what it has.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const uint64_t other = i < b.size() ? b[i].mask : 0;
        merged.push_back({a[i].group, a[i].mask | other});
    }
    return merged;
}

namespace NStartupReportDetail {

TStartupFacts HostStartupFacts() {
    TStartupFacts facts;
    facts.fullVersionText = GetFullVersionText();
    facts.packedVersion = GetVersionBcd();
    // A record made afresh from the compiled-in values, whatever the process-wide one says.
    facts.compiledCommit = BuildInfo(KVelmApplicationName, KVelmShortVersion).GetCommitId();
    facts.commitId = GetCommitId();
    facts.osText = WindowsVersionText();
    facts.processId = CurrentProcessId();
    facts.hardwareModel = HardwareModelText();
    facts.cpuBrand = CpuBrandString();
    // Taken from the CPU info, not from the topology that the core counts below are derived from.
    facts.cpuCount = ProcessorCountFromRegistry();
    facts.topology = ProcessorTopology();
    const platform::MemoryTotals memory = platform::ReadMemoryTotals();
    facts.physicalMemory = memory.physicalBytes;
    facts.addressSpace = memory.addressSpaceBytes;
    return facts;
}

void WriteStartupReport(const TStartupFacts& facts) {
    // Splits the topology into one performance and one efficiency mask per group, kept in topology
    // order so MergeProcessorGroupMasks can pair them by index, and sums their set bits into the
    // two core counts.
    std::vector<GroupProcessorMask> performance;
    std::vector<GroupProcessorMask> efficiency;
    std::int32_t performanceCount = 0;
    std::int32_t efficiencyCount = 0;
    for (const ProcessorGroupCores& cores : facts.topology) {
        performance.push_back({cores.group, cores.performanceCoreMask});
        efficiency.push_back({cores.group, cores.efficiencyCoreMask});
        performanceCount += std::popcount(cores.performanceCoreMask);
        efficiencyCount += std::popcount(cores.efficiencyCoreMask);
    }

    {
        // Each line sits in its own block so its LogLine is destroyed before the next one is made.
        LogLine line = InitLine();
        line << "Init: Version: '" << facts.fullVersionText << "' " << facts.packedVersion;
    }
    {
        LogLine line = InitLine();
        line << "Init: BuildRevisions: " << facts.compiledCommit;
    }
    {
        LogLine line = InitLine();
        line << "Init: Commit ID: '" << facts.commitId << "'";
    }
    {
        LogLine line = InitLine();
        line << "Init: OS: '" << facts.osText << "'";
    }
    {
        LogLine line = InitLine();
        line << "Init: BuildType: '" << KBuildType << "'";
    }
    {
        LogLine line = InitLine();
        line << "Init: Pid: " << static_cast<unsigned int>(facts.processId);
    }
    // The hardware model line is the only one skipped, and only when its text is empty.
    if (facts.hardwareModel.Length() > 0) {
        LogLine line = InitLine();
        line << "Init: Hardware Model: '" << facts.hardwareModel << "'";
    }
    {
        LogLine line = InitLine();
        line << "Init: CPU Brand String: '" << facts.cpuBrand << "'";
    }
    {
        LogLine line = InitLine();
        line << "Init: CPU Count: " << facts.cpuCount;
    }
    {
        LogLine line = InitLine();
        line << "Init: Logical High-Performance Core Count: " << performanceCount;
    }
    {
        LogLine line = InitLine();
        line << "Init: Logical Power-Efficient Core Count: " << efficiencyCount;
    }
    {
        LogLine line = InitLine();
        line << "Init: High-Performance Cores Processor Mask(s): "
             << JoinProcessorMasks(performance, facts.topology);
    }
    {
        LogLine line = InitLine();
        // All cores is the per-group union of the performance and efficiency masks.
        line << "Init: All Cores Processor Mask(s): "
             << JoinProcessorMasks(MergeProcessorGroupMasks(performance, efficiency),
                                   facts.topology);
    }
    {
        LogLine line = InitLine();
        line << "Init: Physical RAM: " << static_cast<unsigned long long>(facts.physicalMemory)
             << " B";
    }
    {
        LogLine line = InitLine();
        line << "Init: Address Space: " << static_cast<unsigned long long>(facts.addressSpace)
             << " B";
    }
    {
        LogLine line = InitLine();
        line << "Init: " << KPointerBits << "-bit Edition";
    }
}

std::string ProcessorMaskText(const GroupProcessorMask& mask,
                              const std::vector<ProcessorGroupCores>& topology) {
    // Builds all 64 digits most significant first, so bit 63 lands at index 0 and bit 0 at index
    // 63, then keeps the last count digits, one per processor in the group. Example: mask 0b0110
    // in a group of 4 processors gives "0110"; a group not in the topology keeps no digits and
    // gives an empty text.
    std::string bits(64, '0');
    for (int bit = 0; bit < 64; ++bit) {
        if ((mask.mask >> bit) & 1) {
            bits[static_cast<std::size_t>(63 - bit)] = '1';
        }
    }
    const std::int32_t count = std::min<std::int32_t>(ProcessorsInGroup(topology, mask.group), 64);
    return bits.substr(static_cast<std::size_t>(64 - count));
}

TString JoinProcessorMasks(const std::vector<GroupProcessorMask>& masks,
                           const std::vector<ProcessorGroupCores>& topology) {
    std::vector<TString> texts;
    texts.reserve(masks.size());
    for (const GroupProcessorMask& mask : masks) {
        texts.push_back(TString::FromUtf8(ProcessorMaskText(mask, topology)));
    }
    // Masks are comma-separated in input order; an empty list gives an empty text.
    return texts.empty() ? TString() : SJoinStrings(texts, TString(","));
}

TExeChecksums ImageChecksums(const fs::path& executable) {
    TExeChecksums result;
    // Any TException from any of the three passes resets all three checksums to their defaults, so
    // no partial result is returned, though checksums already computed have been logged.
    try {
        {
            TPtr<AFile> file = OpenForReading(executable);
            TPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(TDigestAlgorithm::KMD5);
            // The first pass hashes the whole file, from its first byte up to the size it reports.
            digest->DigestStream(*file, file->Size());
            file->Close();
            result.checksum1 = digest->DigestHex();
            LogChecksum(1, result.checksum1);
        }
        {
            TPtr<AFile> file = OpenForReading(executable);
            TStreamImageDevice image(*file);
            // The second pass hashes only the sections the image reader finds, seeking to each and
            // reading its size, in the order returned.
            const std::vector<ImageSection> sections = ReadFileImageSections(image);
            TPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(TDigestAlgorithm::KMD5);
            for (const ImageSection& section : sections) {
                file->Seek(section.start);
                digest->DigestStream(*file, section.size);
            }
            file->Close();
            result.checksum2 = digest->DigestHex();
            LogChecksum(2, result.checksum2);
        }
        {
            const std::vector<ImageSection> sections = ReadModuleImage();
            TPtr<LRawMemory> memory = LRawMemory::Create();
            // The third pass reads the running module from memory: with the whole address space
            // mapped from a null base, a section start used as a position is an absolute address.
            memory->MapAllMemory();
            memory->Open(AStreamDevice::KOpenRead);
            TPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(TDigestAlgorithm::KMD5);
            for (const ImageSection& section : sections) {
                memory->Seek(section.start);
                digest->DigestStream(*memory, section.size);
            }
            memory->Close();
            result.checksum3 = digest->DigestHex();
            LogChecksum(3, result.checksum3);
        }
    } catch (const TException& e) {
        {
            // Logged and swallowed here, so startup goes on without checksums.
            KESTRUN_LOG(kestrun::logging::LogLevel::error, "default")
                << "Init: Failed to compute checksum: " << e.GetText();
        }
        result = TExeChecksums();
    }
    return result;
}

} // namespace NStartupReportDetail

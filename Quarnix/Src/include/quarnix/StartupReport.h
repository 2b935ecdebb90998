#pragma once
// The "Init: " lines with which a log starts: the build, the operating system, the machine's
// processors and memory, and three digests of the program's own executable. The report only
// writes; nothing reads these values back.

#include <core/TString.h>
#include <diagnostics/ProcessorTopology.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <string>
#include <vector>

// MD5 digests as hexadecimal text: of the whole executable file, of its code section as stored
// in the file, and of the code section as present in memory.
struct TExeChecksums {
    TString checksum1;
    TString checksum2;
    TString checksum3;
};

// Writes the report lines (level info, category "default"). Once, during the OS-layer start-up.
void StartupReport();

// The process-wide digests; the first call computes and logs them.
TExeChecksums CachedImageChecksums();

// One line per graphics adapter attached to the desktop.
void ReportGraphicsDevices();

// The firmware's maker and model, trimmed; empty when neither is known.
TString HardwareModelText();
TString CpuBrandString();
// The logical processors the system lists; 0 when they cannot be read.
std::int32_t ProcessorCountFromRegistry();
// This host has no list of display devices: always empty.
std::vector<TString> GraphicsDeviceNames();
// "Manufacturer" or "Model" of the firmware tables; empty for anything else or when unknown.
TString ReadOemInformationValue(const char* valueName);

// The mask's last n bits as "0"/"1", the highest first, n the processors of its group.
std::string ProcessorMaskText(const GroupProcessorMask& mask);
std::vector<TString> FormatProcessorMasks(const std::vector<GroupProcessorMask>& masks);
// Joined with ","; empty for no masks.
TString JoinProcessorMasks(const std::vector<GroupProcessorMask>& masks);
// Paired by position: {a[i].group, a[i].mask | b[i].mask}; b is at least as long as a.
std::vector<GroupProcessorMask> MergeProcessorGroupMasks(const std::vector<GroupProcessorMask>& a,
                                                         const std::vector<GroupProcessorMask>& b);

namespace NStartupReportDetail {

// What the report says, gathered from the host by HostStartupFacts.
struct TStartupFacts {
    std::string fullVersionText;
    std::int32_t packedVersion = 0;
    std::string compiledCommit;
    std::string commitId;
    std::string osText;
    std::uint32_t processId = 0;
    TString hardwareModel;
    TString cpuBrand;
    std::int32_t cpuCount = 0;
    std::vector<ProcessorGroupCores> topology;
    std::uint64_t physicalMemory = 0;
    std::uint64_t addressSpace = 0;
};

TStartupFacts HostStartupFacts();
void WriteStartupReport(const TStartupFacts& facts);

// ProcessorMaskText and JoinProcessorMasks against a given topology.
std::string ProcessorMaskText(const GroupProcessorMask& mask,
                              const std::vector<ProcessorGroupCores>& topology);
TString JoinProcessorMasks(const std::vector<GroupProcessorMask>& masks,
                           const std::vector<ProcessorGroupCores>& topology);

// The digests of that executable file and of the running program's code in memory, logging
// each; on a TException the failure line and three empty texts.
TExeChecksums ImageChecksums(const kestrun::filesystem::path& executable);

} // namespace NStartupReportDetail

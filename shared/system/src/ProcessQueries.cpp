#include <system/ProcessQueries.h>

#include <core/Fatal.h>
#include <platform/Processes.h>

#include <algorithm>
#include <string>

kestrun::estd::optional<TProcessIdList>
RunningProcessesByName(const kestrun::filesystem::path& exeName) {
    std::optional<std::vector<platform::ProcessEntry>> snapshot = platform::TakeProcessSnapshot();
    if (!snapshot) {
        return {};
    }
    // A list without this very process was not read at all (no /proc, or one that hides
    // processes): it cannot tell whether a process runs.
    const std::uint32_t own = platform::GetCurrentProcessId();
    if (std::none_of(snapshot->begin(), snapshot->end(),
                     [own](const platform::ProcessEntry& entry) { return entry.pid == own; })) {
        return {};
    }
    TProcessIdList ids;
    const std::string& name = exeName.native();
    for (const platform::ProcessEntry& entry : *snapshot) {
        // Image names never hold a '/', so a name with a folder part matches nothing.
        if (entry.imageName.size() == name.size() &&
            CompareNoCaseC(entry.imageName.c_str(), name.c_str()) == 0) {
            ids.push_back(entry.pid);
        }
    }
    return ids;
}

kestrun::estd::variant<bool, TString> IsProcessRunning(const TString& exeName) {
    kestrun::estd::optional<TProcessIdList> ids =
        RunningProcessesByName(kestrun::filesystem::path(exeName.wstring()));
    if (!ids.has_value()) {
        return kestrun::estd::variant<bool, TString>(
            kestrun::estd::in_place_index<1>, TString("Error calling RunningProcessesByName()"));
    }
    return kestrun::estd::variant<bool, TString>(kestrun::estd::in_place_index<0>, !ids->empty());
}

TString VelmExecutableName() {
    return TString("Velm.exe");
}

bool ParentProcessHasExited() {
    // The recorded parent is looked up by itself: a listing of every process reads a few /proc
    // files per process, which polled ten times a second keeps a few per cent of a core busy.
    // The answer is the one the listing gives: that pid with that start time, not exited.
    if (const std::optional<platform::ProcessIdentity> parent = platform::RecordedParentProcess()) {
        const std::optional<std::uint64_t> start = platform::ProcessStartTime(parent->pid);
        return !start || *start != parent->startTime;
    }
    // Asked afresh rather than cached: a forked child must look for its own entry.
    const uint32_t own = platform::GetCurrentProcessId();
    uint32_t parent = 0;
    std::vector<uint32_t> ids;
    if (std::optional<std::vector<platform::ProcessEntry>> snapshot =
            platform::TakeProcessSnapshot()) {
        for (const platform::ProcessEntry& entry : *snapshot) {
            ids.push_back(entry.pid);
            if (entry.pid == own) {
                parent = entry.parentPid;
            }
        }
    }
    return std::find(ids.begin(), ids.end(), parent) == ids.end();
}

uint32_t CurrentProcessId() {
    static const uint32_t id = platform::GetCurrentProcessId();
    return id;
}

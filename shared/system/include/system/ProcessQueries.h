#pragma once
// Questions about running processes: whether an image runs, whether the parent has gone, and
// this process's id.

#include <core/TString.h>
#include <kestrun/estd/optional.h>
#include <kestrun/estd/variant.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <vector>

using TProcessIdList = std::vector<uint32_t>;

// The ids of the processes whose image file name equals the text of `exeName` without regard
// to ASCII case, in list order. Empty when the process list cannot be read (also when it does not
// even show this process).
kestrun::estd::optional<TProcessIdList>
RunningProcessesByName(const kestrun::filesystem::path& exeName);

// Alternative 0: whether a process with that image name runs; alternative 1: the error text.
kestrun::estd::variant<bool, TString> IsProcessRunning(const TString& exeName);

// "Velm.exe"
TString VelmExecutableName();

// True once the recorded parent no longer runs (see platform::RecordParentProcess), also when
// the process list cannot be read.
bool ParentProcessHasExited();

// Taken on first use and kept.
uint32_t CurrentProcessId();

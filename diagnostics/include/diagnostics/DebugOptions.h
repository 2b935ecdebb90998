#pragma once
// Debug options: named switches and values read once at start-up from Options.txt (or the files
// named by VELMDEBUGOPTIONS and ADDITIONALVELMDEBUGOPTIONS) into a process-wide store. Names
// compare without regard to ASCII case. The store, the run mode and the memory-leaks file name
// are written on the main thread during start-up and only read afterwards, without locks.

#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace boost::program_options {
class variables_map;
}

// One option as read: the name as written after the leading "-", the whole text after the first
// "=", and that text split at commas.
struct DebugOptionEntry {
    DebugOptionEntry() = default;
    // A null value counts as "".
    DebugOptionEntry(const char* name, const char* value);

    std::string name;
    std::string value;
    std::vector<std::string> values;
};

// The entries in the order they were added; the newest of a name is the one found.
class DebugOptionSet {
public:
    std::vector<DebugOptionEntry> entries;
    // Carried along with the set; nothing reads them.
    bool reservedFlag1 = false;
    bool reservedFlag2 = false;

    // Removes every entry of that name (ASCII case ignored); the others keep their order.
    void Remove(const char* name);
    DebugOptionSet WithRemoved(const char* name) const;

    // Appends at the end after removing the older entries of the same name.
    void Append(const DebugOptionEntry& entry);
    DebugOptionSet WithAppended(const DebugOptionEntry& entry) const;

    // Removes the older entries of every name of `added`, then appends them in order; entries of
    // one name inside `added` all stay.
    void Append(const std::vector<DebugOptionEntry>& added);
    DebugOptionSet WithAppended(const std::vector<DebugOptionEntry>& added) const;
};

// The store: lookups and changes work on the front set.
using DebugOptions = std::list<DebugOptionSet>;

// `entry` is valid only when `found`. A present option with an empty value is found.
struct DebugOptionLookup {
    const DebugOptionEntry* entry = nullptr;
    bool found = false;
};

// Reads and parses the option files once per process; later calls return at once. A missing
// file is logged and leaves the options empty.
void LoadDebugOptions();
DebugOptions& GetDebugOptions();
bool AreDebugOptionsLoaded();

// The newest entry of that name in `set`.
DebugOptionLookup FindDebugOption(const DebugOptionSet& set, const char* name);
// The same on the front set; not found while the options are not loaded or the store is empty.
DebugOptionLookup FindLoadedDebugOption(const char* name);

// The first value of the loaded option; "" when not loaded, absent or without values.
const char* GetDebugOptionFirstValue(const char* name);
// True for a first value "true", false for "false" (ASCII case ignored); else `defaultValue`.
bool GetDebugOptionBool(const DebugOptionLookup& lookup, bool defaultValue);
// The index-th value counting from 1; "" when not found or out of range.
const char* GetDebugOptionValue(const DebugOptionLookup& lookup, int32_t index);

// Replaces or adds one option in the front set (adding a set when the store has none).
void SetDebugOption(const DebugOptionEntry& entry);

// ",a,,b," gives "", "a", "", "b": a trailing comma adds nothing; null or "" gives no values.
std::vector<std::string> SplitAtCommas(const char* text);

// The process-wide memory-leaks file name, at most 260 characters.
void SetMemoryLeaksFileName(const char* name);
const char* GetMemoryLeaksFileName();

// The process-wide run mode: AcceptanceTests suppresses user interaction.
struct RunMode {
    static constexpr int32_t Normal = 0;
    static constexpr int32_t AcceptanceTests = 2;
};

// On when `vm` holds "acceptancetests" = true or the option "AcceptanceTestsRun" is present.
// Switching on always wins; switching off only decides a mode that is not yet decided.
void InitAcceptanceTestMode(const boost::program_options::variables_map& vm);
int32_t GetRunMode();

namespace TestEnv {
// The "_TestFiles" option's value as a path (empty, with an error line, when it has no value);
// without the option "products/velm/test-files" of the development tree, or empty.
kestrun::filesystem::path TestFilesFolder();
} // namespace TestEnv

namespace NDebugOptionsDetail {
// The entries of one option text, in text order (the text is tokenized in a copy).
std::vector<DebugOptionEntry> ParseDebugOptionText(std::string text);
// The default Options.txt of the process-wide build information; empty when the per-user
// configuration folder is unknown.
kestrun::filesystem::path DefaultDebugOptionsPath();
} // namespace NDebugOptionsDetail

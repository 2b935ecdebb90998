// The text of a debug options file: tokenized into entries, merged into a set, and every entry
// looked up again with its values.

#include <diagnostics/DebugOptions.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<DebugOptionEntry> entries = NDebugOptionsDetail::ParseDebugOptionText(text);
    DebugOptionSet set;
    set.Append(entries);
    for (const DebugOptionEntry& entry : entries) {
        const DebugOptionLookup lookup = FindDebugOption(set, entry.name.c_str());
        if (!lookup.found) {
            std::abort();
        }
        GetDebugOptionBool(lookup, false);
        for (int32_t index = 0; index <= static_cast<int32_t>(lookup.entry->values.size()) + 1;
             ++index) {
            GetDebugOptionValue(lookup, index);
        }
        SplitAtCommas(entry.value.c_str());
    }
    if (!entries.empty()) {
        set.Remove(entries.front().name.c_str());
    }
    SplitAtCommas(text.c_str());
    return 0;
}

/*
 * Reads the debug options files once per process, splits them into name/value entries and answers
 * lookups over the first option set held by GetDebugOptions. LoadDebugOptions reads the file named
 * by VELMDEBUGOPTIONS or else the per-user default, adds a file named by
 * ADDITIONALVELMDEBUGOPTIONS, tokenizes the text, and then switches on debug keys and stores the
 * memory-leaks file name from the loaded options. Within a set a later entry of a name replaces
 * earlier ones and lookups search from the back, so the last occurrence wins. The run mode and the
 * test files folder are also derived here from options.
 */
#include <diagnostics/DebugOptions.h>

#include <diagnostics/DebugKeys.h>

#include <core/Fatal.h>
#include <kestrun/filesystem/File.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/FilesystemError.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/logging/LogFunction.h>
#include <system/BuildInfo.h>
#include <system/ExecutablePath.h>

#include <boost/program_options/variables_map.hpp>

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace {

constexpr std::size_t KMemoryLeaksFileNameChars = 260;

struct DebugOptionsState {
    // The raw text of all option files, kept for the life of the process.
    std::string optionText;
    bool loaded = false;
    char memoryLeaksFileName[KMemoryLeaksFileNameChars + 1] = {};
    int32_t runMode = RunMode::Normal;
    // Tells InitAcceptanceTestMode whether runMode has been chosen yet, so a later call cannot
    // turn acceptance-test mode back to Normal.
    bool runModeDecided = false;
    // Nothing registers a listener for option changes; the slot keeps SetDebugOption's contract.
    struct ChangedHook {
        std::uintptr_t registered = 0;
        void (*function)(void*) = [](void*) {};
        void* argument = nullptr;
    } changedHook;
};

DebugOptionsState& State() {
    static DebugOptionsState state;
    return state;
}

bool SameName(const std::string& a, const char* b) {
    return CompareNoCaseC(a.c_str(), b) == 0;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Splits the text into tokens in place: each token is terminated by a NUL written over its end.
std::vector<char*> Tokenize(char* text) {
    std::vector<char*> tokens;
    char* p = text;
    // Three fixed leading bytes are stepped over; the checks stop at the first mismatch, so a text
    // shorter than three bytes is never read past its NUL.
    if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
        static_cast<unsigned char>(p[2]) == 0xBF) {
        p += 3;
    }
    for (;;) {
        while (IsBlank(*p)) {
            ++p;
        }
        // A # starts a comment only where a token would start; inside a token it is an ordinary
        // character.
        if (*p == '#') {
            while (*p != '\0' && *p != '\n' && *p != '\r') {
                ++p;
            }
            while (*p == '\n' || *p == '\r') {
                ++p;
            }
            continue;
        }
        if (*p == '\0') {
            return tokens;
        }
        // A quote counts only at the start of a token, so a value with spaces needs the whole
        // option quoted, as in "-Name=a b"; the closing quote also ends the token, so "ab"c gives
        // ab and then c.
        if (*p == '"' || *p == '\'') {
            const char quote = *p;
            char* start = p + 1;
            char* end = std::strchr(start, quote);
            if (end == nullptr) {
                // An unclosed quote ends the parse; the tokens before it stay.
                return tokens;
            }
            *end = '\0';
            tokens.push_back(start);
            p = end + 1;
            continue;
        }
        char* start = p;
        while (*p != '\0' && !IsBlank(*p)) {
            ++p;
        }
        tokens.push_back(start);
        // The last unquoted token already ends at the text's own NUL, so nothing needs writing.
        if (*p == '\0') {
            return tokens;
        }
        *p = '\0';
        ++p;
    }
}

// `mayBeMissing`: the file is the per-user default, which most users never write; its absence
// is no error. A file named by the environment must be there.
std::string ReadOptionFile(const kestrun::filesystem::path& file, bool mayBeMissing) {
    std::error_code code;
    // Only the may-be-missing case checks existence first; a required file that is absent fails in
    // read_file and is logged below.
    if (mayBeMissing && kestrun::filesystem::status(file, code).type() ==
                            kestrun::filesystem::file_type::not_found) {
        return std::string();
    }
    try {
        return kestrun::filesystem::read_file(file);
    } catch (const kestrun::filesystem::filesystem_error& error) {
        const char* what = error.what();
        kestrun::logging::LogLine line =
            kestrun::logging::log_default(kestrun::logging::LogLevel::error);
        line << "LOptionsHelper::FillOptionBuffer failed: " << (what != nullptr ? what : "(null)");
        return std::string();
    }
}

// Switches on the debug key prefix + value for each value, up to the first empty one.
void EnableKeysOfOption(const char* name, const char* prefix) {
    // Example: -Trace=Audio,Midi enables Trace::Audio and Trace::Midi, while -Trace=Audio,,Midi
    // enables only Trace::Audio because the empty value stops the loop.
    const DebugOptionLookup lookup = FindLoadedDebugOption(name);
    if (!lookup.found) {
        return;
    }
    for (const std::string& value : lookup.entry->values) {
        if (value.empty()) {
            break;
        }
        EnableDebugKey((prefix + value).c_str());
    }
}

} // namespace

// values is split from the raw pointer, so a null value gives no values while value becomes an
// empty string.
DebugOptionEntry::DebugOptionEntry(const char* name, const char* value)
    : name(name != nullptr ? name : ""), value(value != nullptr ? value : ""),
      values(SplitAtCommas(value)) {}

void DebugOptionSet::Remove(const char* name) {
    // Removes every entry whose name matches, not just the first.
    std::erase_if(entries, [name](const DebugOptionEntry& e) { return SameName(e.name, name); });
}

DebugOptionSet DebugOptionSet::WithRemoved(const char* name) const {
    DebugOptionSet copy(*this);
    copy.Remove(name);
    return copy;
}

void DebugOptionSet::Append(const DebugOptionEntry& entry) {
    // Copied first: `entry` may be one of ours.
    DebugOptionEntry added(entry);
    // Removing before the push leaves exactly one entry of that name, placed last.
    Remove(added.name.c_str());
    entries.push_back(std::move(added));
}

DebugOptionSet DebugOptionSet::WithAppended(const DebugOptionEntry& entry) const {
    DebugOptionSet copy(*this);
    copy.Append(entry);
    return copy;
}

void DebugOptionSet::Append(const std::vector<DebugOptionEntry>& added) {
    // The copy guards against `added` referring to our own entries, which Remove changes. Repeats
    // inside `added` are all kept in order, so a lookup from the back sees the last of them.
    const std::vector<DebugOptionEntry> copy(added);
    for (const DebugOptionEntry& entry : copy) {
        Remove(entry.name.c_str());
    }
    entries.insert(entries.end(), copy.begin(), copy.end());
}

DebugOptionSet DebugOptionSet::WithAppended(const std::vector<DebugOptionEntry>& added) const {
    DebugOptionSet copy(*this);
    copy.Append(added);
    return copy;
}

std::vector<std::string> SplitAtCommas(const char* text) {
    std::vector<std::string> values;
    if (text == nullptr) {
        return values;
    }
    const char* rest = text;
    // Example: "a,,b" gives a, an empty value and b; "a,b," gives a and b because the loop ends at
    // the NUL after the last comma; "" gives no values.
    while (*rest != '\0') {
        const char* comma = std::strchr(rest, ',');
        if (comma == nullptr) {
            values.emplace_back(rest);
            break;
        }
        values.emplace_back(rest, comma);
        rest = comma + 1;
    }
    return values;
}

namespace NDebugOptionsDetail {

// Takes the text by value so tokenizing can write NULs into its own copy; the entries copy their
// strings, so nothing points into that buffer after return.
std::vector<DebugOptionEntry> ParseDebugOptionText(std::string text) {
    std::vector<DebugOptionEntry> entries;
    for (char* token : Tokenize(text.data())) {
        // Tokens without a leading dash, a lone dash, and a dash followed directly by = are all
        // skipped.
        if (*token != '-') {
            continue;
        }
        ++token;
        if (*token == '\0' || *token == '=') {
            continue;
        }
        // Only the first = splits, so -Name=a=b stores the value a=b.
        char* equals = std::strchr(token, '=');
        const char* value = "";
        if (equals != nullptr) {
            *equals = '\0';
            value = equals + 1;
        }
        entries.emplace_back(token, value);
    }
    return entries;
}

kestrun::filesystem::path DefaultDebugOptionsPath() {
    std::error_code code;
    kestrun::filesystem::path folder = kestrun::filesystem::roaming_app_data_path(code);
    // Any failure to find the roaming folder gives an empty path instead of a bare relative
    // Options.txt.
    if (code || folder.empty()) {
        return kestrun::filesystem::path();
    }
    folder /= kestrun::filesystem::path(GetMakerName());
    folder /= kestrun::filesystem::path(GetNameAndVersion());
    folder /= kestrun::filesystem::path("Preferences");
    folder /= kestrun::filesystem::path("Options.txt");
    return folder;
}

} // namespace NDebugOptionsDetail

DebugOptions& GetDebugOptions() {
    static DebugOptions options;
    return options;
}

bool AreDebugOptionsLoaded() {
    return State().loaded;
}

void LoadDebugOptions() {
    DebugOptionsState& state = State();
    if (state.loaded) {
        return;
    }
    // Set before the work, so a repeated call returns at once and the FindLoadedDebugOption calls
    // below, which require the flag, see the options.
    state.loaded = true;
    DebugOptions& options = GetDebugOptions();
    // Every lookup reads this first set.
    options.emplace_back();

    const char* mainFile = std::getenv("VELMDEBUGOPTIONS");
    state.optionText = mainFile != nullptr
                           ? ReadOptionFile(kestrun::filesystem::path(mainFile), false)
                           : ReadOptionFile(NDebugOptionsDetail::DefaultDebugOptionsPath(), true);
    if (const char* additionalFile = std::getenv("ADDITIONALVELMDEBUGOPTIONS")) {
        // The newline keeps the first file's last token from running into this file's first token;
        // because later entries replace earlier ones, this file's options win.
        state.optionText += '\n';
        state.optionText += ReadOptionFile(kestrun::filesystem::path(additionalFile), false);
    }

    options.front().Append(NDebugOptionsDetail::ParseDebugOptionText(state.optionText));

    EnableKeysOfOption("Trace", "Trace::");
    EnableKeysOfOption("DebugKeys", "");
    // Without a MemoryLeaksFile option this stores an empty name.
    SetMemoryLeaksFileName(GetDebugOptionFirstValue("MemoryLeaksFile"));
}

DebugOptionLookup FindDebugOption(const DebugOptionSet& set, const char* name) {
    for (auto it = set.entries.rbegin(); it != set.entries.rend(); ++it) {
        if (SameName(it->name, name)) {
            // The pointer points into set.entries and stays good only until the set is changed.
            return {&*it, true};
        }
    }
    return {};
}

DebugOptionLookup FindLoadedDebugOption(const char* name) {
    if (!AreDebugOptionsLoaded() || GetDebugOptions().empty()) {
        return {};
    }
    return FindDebugOption(GetDebugOptions().front(), name);
}

const char* GetDebugOptionFirstValue(const char* name) {
    const DebugOptionLookup lookup = FindLoadedDebugOption(name);
    // An option given without a value has an empty value list and so yields an empty string.
    if (!lookup.found || lookup.entry->values.empty()) {
        return "";
    }
    return lookup.entry->values.front().c_str();
}

bool GetDebugOptionBool(const DebugOptionLookup& lookup, bool defaultValue) {
    // Only true or false, through CompareNoCaseC, change the result; a bare -Name has no values
    // and gives defaultValue, as does any other word.
    if (!lookup.found || lookup.entry->values.empty()) {
        return defaultValue;
    }
    const char* first = lookup.entry->values.front().c_str();
    if (CompareNoCaseC(first, "true") == 0) {
        return true;
    }
    if (CompareNoCaseC(first, "false") == 0) {
        return false;
    }
    return defaultValue;
}

const char* GetDebugOptionValue(const DebugOptionLookup& lookup, int32_t index) {
    // index counts from 1: for -X=a,b index 1 gives a and 2 gives b, while 0 or 3 give an empty
    // string.
    if (!lookup.found || index < 1 ||
        static_cast<std::size_t>(index) > lookup.entry->values.size()) {
        return "";
    }
    return lookup.entry->values[static_cast<std::size_t>(index - 1)].c_str();
}

void SetDebugOption(const DebugOptionEntry& entry) {
    DebugOptions& options = GetDebugOptions();
    if (options.empty()) {
        options.emplace_back();
    }
    options.front().Append(entry);
    const DebugOptionsState::ChangedHook& hook = State().changedHook;
    if (hook.registered != 0) {
        hook.function(hook.argument);
    }
}

void SetMemoryLeaksFileName(const char* name) {
    char* buffer = State().memoryLeaksFileName;
    // Names longer than KMemoryLeaksFileNameChars are cut to that length, and the buffer's extra
    // byte holds the NUL. A null name stores an empty string.
    const std::size_t length = name != nullptr ? strnlen(name, KMemoryLeaksFileNameChars) : 0;
    std::memcpy(buffer, name != nullptr ? name : "", length);
    buffer[length] = '\0';
}

const char* GetMemoryLeaksFileName() {
    return State().memoryLeaksFileName;
}

void InitAcceptanceTestMode(const boost::program_options::variables_map& vm) {
    bool on = false;
    const boost::program_options::variable_value& variable = vm["acceptancetests"];
    if (!variable.empty()) {
        on = variable.as<bool>();
    }
    if (!on) {
        // Any AcceptanceTestsRun entry counts, whatever its value.
        on = FindLoadedDebugOption("AcceptanceTestsRun").found;
    }
    DebugOptionsState& state = State();
    // Acceptance-test mode, once set, is never undone by a later call; Normal is set only when
    // nothing was decided yet.
    if (on) {
        state.runMode = RunMode::AcceptanceTests;
        state.runModeDecided = true;
    } else if (!state.runModeDecided) {
        state.runMode = RunMode::Normal;
        state.runModeDecided = true;
    }
}

int32_t GetRunMode() {
    return State().runMode;
}

namespace TestEnv {

kestrun::filesystem::path TestFilesFolder() {
    const DebugOptionLookup lookup = FindLoadedDebugOption("_TestFiles");
    if (lookup.found) {
        // The whole raw value is used, commas included, not its first split value.
        if (lookup.entry->value.empty()) {
            kestrun::logging::LogLine line =
                kestrun::logging::log_default(kestrun::logging::LogLevel::error);
            line << "TestEnv: '_TestFiles' option without parameter";
            return kestrun::filesystem::path();
        }
        return kestrun::filesystem::path(lookup.entry->value);
    }
    // Without the option the folder comes from the development tree holding the executable;
    // outside such a tree an empty path is returned.
    const kestrun::filesystem::path root = FindDevelopmentTreeRoot(GetExecutablePath());
    if (root.empty()) {
        return root;
    }
    kestrun::filesystem::path folder = root;
    folder /= kestrun::filesystem::path("products/velm/test-files");
    return kestrun::filesystem::normalize(folder);
}

} // namespace TestEnv

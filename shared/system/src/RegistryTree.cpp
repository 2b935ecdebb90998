/*
 * Emulates registry reads over a folder tree. Each hive is a folder under a root directory, each
 * key is a sub-folder, and a key's values live in a values.json file in its folder. Key paths are
 * resolved by walking folder listings with an exact, then case-blind, name match. Values are
 * decoded from JSON into REG_* type codes and raw byte buffers, and REG_EXPAND_SZ text is expanded
 * on request. Opened keys are heap objects that RegCloseKey frees; the two hive handles are
 * static. A change event wraps a directory watch: RegNotifyChangeKeyValue adds a key's folder, and
 * the event stays signalled from the first values-file change or overflow until
 * ResetRegistryEvent.
 */
#include <system/RegistryTree.h>

#include <system/BoundedJson.h>

#include <kestrun/string/conversion.h>
#include <platform/DirectoryWatch.h>
#include <platform/FolderListing.h>
#include <platform/KnownFolders.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

// A predefined hive (its folder is looked up below the root at each use) or an opened key.
class TRegistryKeyHandle {
public:
    // A non-null name marks a predefined hive; opened keys pass null, and IsHive relies on that.
    explicit constexpr TRegistryKeyHandle(const char* hiveName) noexcept : mHiveName(hiveName) {}

    bool IsHive() const noexcept { return mHiveName != nullptr; }
    const char* HiveName() const noexcept { return mHiveName; }

private:
    // Not owned; for the two hives it points at a string literal.
    const char* mHiveName;
};

namespace {

// The folder found when the key was opened.
class TOpenedRegistryKey : public TRegistryKeyHandle {
public:
    // Holds the resolved folder path, so later lookups through this key start from it instead of
    // the hive root.
    explicit TOpenedRegistryKey(std::string folder)
        : TRegistryKeyHandle(nullptr), mFolder(std::move(folder)) {}
    const std::string& Folder() const noexcept { return mFolder; }

private:
    std::string mFolder;
};

} // namespace

// The object an event HANDLE points at: a directory watch plus a sticky flag that stays set from
// the first relevant change until ResetRegistryEvent.
class TRegistryEvent {
public:
    platform::DirectoryWatch watch;
    bool signalled = false;
};

namespace {

// Constant-initialised, so that readers work during any unit's start-up.
constinit TRegistryKeyHandle gCurrentUser("HKEY_CURRENT_USER");
constinit TRegistryKeyHandle gLocalMachine("HKEY_LOCAL_MACHINE");

// Each key's values sit in a JSON file with this name in the key's folder; the change watch looks
// for the same name.
constexpr char kValuesFileName[] = "values.json";

std::error_code Error(std::errc code) {
    return std::make_error_code(code);
}

bool IsAsciiUpper(unsigned char unit) {
    return unit >= 'A' && unit <= 'Z';
}

// ASCII-only case fold, so bytes at or above 0x80 must match exactly. Names of different lengths
// never match, because the four-iterator std::equal compares lengths.
bool EqualsNoCase(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](unsigned char a, unsigned char b) {
                          // Adding 32 maps 'A'..'Z' onto 'a'..'z'.
                          return (IsAsciiUpper(a) ? a + 32 : a) == (IsAsciiUpper(b) ? b + 32 : b);
                      });
}

std::string ToUtf8(std::u16string_view text) {
    return kestrun::string::utf16_to_utf8(text.data(), text.data() + text.size());
}

// The sub-folder of `folder` named `name`: an exact match, else the first case-blind match in
// byte order, so that the answer does not depend on the listing order.
std::error_code FindSubFolder(const std::string& folder, std::string_view name,
                              std::string& result) {
    std::error_code error;
    const std::vector<platform::FolderEntry> entries = platform::ListFolder(folder, error);
    if (error) {
        return error;
    }
    const platform::FolderEntry* found = nullptr;
    for (const platform::FolderEntry& entry : entries) {
        // Only folders count as keys; files such as values.json are skipped.
        if (!entry.isFolder) {
            continue;
        }
        // An exact match ends the search at once and overrides any case-blind candidate found
        // earlier.
        if (entry.name == name) {
            found = &entry;
            break;
        }
        // Among case-blind matches the byte-wise smallest name is kept. For example, looking up
        // "Foo" among "foo" and "FOO" picks "FOO", since 'O' < 'o'.
        if (EqualsNoCase(entry.name, name) && (found == nullptr || entry.name < found->name)) {
            found = &entry;
        }
    }
    if (found == nullptr) {
        return Error(std::errc::no_such_file_or_directory);
    }
    // The path uses the on-disk spelling of the name, not the caller's.
    result = folder + "/" + found->name;
    return {};
}

// The folder of `subKey` below `key`. Names come from the folder listings, never from the
// caller, so no name can leave the tree.
std::error_code ResolveKeyFolder(HKEY key, std::u16string_view subKey, std::string& folder) {
    // A null key is reported like a closed handle.
    if (key == nullptr) {
        return Error(std::errc::bad_file_descriptor);
    }
    if (key->IsHive()) {
        const std::string root = RegistryRootFolder();
        // An empty root means neither the override nor the app-data folder is available, so no
        // tree exists.
        if (root.empty()) {
            return Error(std::errc::no_such_file_or_directory);
        }
        if (const std::error_code error = FindSubFolder(root, key->HiveName(), folder)) {
            return error;
        }
    } else {
        // Non-hive handles are created by RegOpenKeyEx as TOpenedRegistryKey, which is what this
        // cast relies on.
        folder = static_cast<const TOpenedRegistryKey*>(key)->Folder();
    }
    // Descends one folder per backslash-separated component; "Software" then "Vendor" for
    // "Software\Vendor". Empty components from leading, trailing or doubled backslashes are
    // skipped.
    while (!subKey.empty()) {
        const std::size_t end = subKey.find(u'\\');
        const std::u16string_view name = subKey.substr(0, end);
        // With no backslash left, the whole rest is consumed and the loop ends.
        subKey.remove_prefix(end == std::u16string_view::npos ? subKey.size() : end + 1);
        if (name.empty()) {
            continue;
        }
        std::string next;
        // Any missing component fails the whole lookup.
        if (const std::error_code error = FindSubFolder(folder, ToUtf8(name), next)) {
            return error;
        }
        folder = std::move(next);
    }
    return {};
}

// A decoded value: its REG_* type code and the data bytes handed back to callers.
struct Value {
    uint32_t type = REG_NONE;
    std::vector<unsigned char> bytes;
};

// Appends the UTF-16 code units in host byte order, then one NUL unit (two zero bytes). For
// example, u"ab" adds 6 bytes.
void AppendText(std::vector<unsigned char>& bytes, std::u16string_view text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    bytes.insert(bytes.end(), begin, begin + text.size() * sizeof(char16_t));
    bytes.insert(bytes.end(), sizeof(char16_t), 0);
}

std::u16string JsonText(const rapidjson::Value& text) {
    return kestrun::string::utf8_to_utf16(text.GetString(),
                                          text.GetString() + text.GetStringLength());
}

// Returns -1 for any non-hex character, so the caller can reject the whole value.
int HexDigit(char unit) {
    if (unit >= '0' && unit <= '9') {
        return unit - '0';
    }
    if (unit >= 'a' && unit <= 'f') {
        return unit - 'a' + 10;
    }
    if (unit >= 'A' && unit <= 'F') {
        return unit - 'A' + 10;
    }
    return -1;
}

// %NAME% references with a value in the environment are replaced; others stay as written.
std::u16string ExpandEnvironmentReferences(std::u16string_view text) {
    std::u16string result;
    std::size_t index = 0;
    while (index < text.size()) {
        if (text[index] != u'%') {
            result.push_back(text[index++]);
            continue;
        }
        const std::size_t close = text.find(u'%', index + 1);
        // An unmatched '%' copies the rest unchanged, so "50%" stays "50%".
        if (close == std::u16string_view::npos) {
            result.append(text.substr(index));
            break;
        }
        const std::u16string_view name = text.substr(index + 1, close - index - 1);
        // An empty name, as in "%%", is never looked up and falls to the else branch, so the text
        // stays as written.
        const char* value = name.empty() ? nullptr : std::getenv(ToUtf8(name).c_str());
        if (value != nullptr) {
            result.append(kestrun::string::utf8_to_utf16(value));
            index = close + 1;
        } else {
            // The closing '%' may open the next reference.
            result.append(text.substr(index, close - index));
            // For example, in "%NOPE%HOME%" with NOPE unset, "%NOPE" is copied and scanning
            // resumes at the second '%', so %HOME% still expands.
            index = close;
        }
    }
    return result;
}

// Expects an object {"type": name, "data": ...} and appends to value.bytes, so the caller passes a
// fresh Value. An unknown type name, or data of the wrong JSON kind, gives bad_message.
std::error_code DecodeValue(const rapidjson::Value& member, Value& value) {
    if (!member.IsObject()) {
        return Error(std::errc::bad_message);
    }
    const auto typeMember = member.FindMember("type");
    const auto dataMember = member.FindMember("data");
    if (typeMember == member.MemberEnd() || !typeMember->value.IsString() ||
        dataMember == member.MemberEnd()) {
        return Error(std::errc::bad_message);
    }
    const std::string_view typeName(typeMember->value.GetString(),
                                    typeMember->value.GetStringLength());
    const rapidjson::Value& data = dataMember->value;
    if (typeName == "REG_SZ" || typeName == "REG_EXPAND_SZ") {
        if (!data.IsString()) {
            return Error(std::errc::bad_message);
        }
        value.type = typeName == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
        AppendText(value.bytes, JsonText(data));
    } else if (typeName == "REG_MULTI_SZ") {
        if (!data.IsArray()) {
            return Error(std::errc::bad_message);
        }
        value.type = REG_MULTI_SZ;
        // Each string gets its own terminator. An empty array yields just the final terminator, 2
        // bytes.
        for (const rapidjson::Value& element : data.GetArray()) {
            if (!element.IsString()) {
                return Error(std::errc::bad_message);
            }
            AppendText(value.bytes, JsonText(element));
        }
        // The list ends with an empty string.
        AppendText(value.bytes, u"");
    } else if (typeName == "REG_DWORD") {
        // IsUint rejects negative numbers and numbers above 32 bits, so nothing is truncated.
        if (!data.IsUint()) {
            return Error(std::errc::bad_message);
        }
        value.type = REG_DWORD;
        const uint32_t number = data.GetUint();
        value.bytes.resize(sizeof number);
        // Stored as 4 bytes in host byte order.
        std::memcpy(value.bytes.data(), &number, sizeof number);
    } else if (typeName == "REG_QWORD") {
        if (!data.IsUint64()) {
            return Error(std::errc::bad_message);
        }
        value.type = REG_QWORD;
        const uint64_t number = data.GetUint64();
        value.bytes.resize(sizeof number);
        std::memcpy(value.bytes.data(), &number, sizeof number);
    } else if (typeName == "REG_BINARY") {
        // Hex text with two digits per byte, in either case. For example, "0aFF" gives 0x0A, 0xFF;
        // an odd length is rejected before any decoding.
        if (!data.IsString() || data.GetStringLength() % 2 != 0) {
            return Error(std::errc::bad_message);
        }
        value.type = REG_BINARY;
        const char* digits = data.GetString();
        for (rapidjson::SizeType index = 0; index < data.GetStringLength(); index += 2) {
            const int high = HexDigit(digits[index]);
            const int low = HexDigit(digits[index + 1]);
            if (high < 0 || low < 0) {
                return Error(std::errc::bad_message);
            }
            value.bytes.push_back(static_cast<unsigned char>(high * 16 + low));
        }
    } else {
        return Error(std::errc::bad_message);
    }
    return {};
}

// Reads and parses the key's whole values file on every call. Nothing is cached, so an edit shows
// up on the next read.
std::error_code ReadValue(const std::string& folder, std::u16string_view valueName, Value& value) {
    std::ifstream file(folder + "/" + kValuesFileName, std::ios::binary);
    if (!file) {
        return Error(std::errc::no_such_file_or_directory);
    }
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // Only a hard stream error counts; reaching end of file is expected.
    if (file.bad()) {
        return Error(std::errc::io_error);
    }
    rapidjson::Document document;
    // The file must hold a single JSON object whose member names are value names.
    if (!kestrun::json::ParseBounded(text.data(), text.size(), document) || !document.IsObject()) {
        return Error(std::errc::bad_message);
    }
    const std::string name = ToUtf8(valueName);
    const rapidjson::Value* found = nullptr;
    std::string_view foundName;
    // Const iterators: comparing two mutable ones is ambiguous under C++20's reversed operators.
    for (const auto& member : std::as_const(document).GetObject()) {
        const std::string_view memberName(member.name.GetString(), member.name.GetStringLength());
        // Same rule as FindSubFolder: an exact name wins, else the byte-wise smallest case-blind
        // match.
        if (memberName == name) {
            found = &member.value;
            break;
        }
        if (EqualsNoCase(memberName, name) && (found == nullptr || memberName < foundName)) {
            found = &member.value;
            foundName = memberName;
        }
    }
    if (found == nullptr) {
        return Error(std::errc::no_such_file_or_directory);
    }
    // Only the chosen member is decoded, so malformed neighbours do not affect this read.
    return DecodeValue(*found, value);
}

// Maps a type code to its RRF_RT_* bit for checking against the caller's flags. An unknown type
// gives 0, which no mask accepts.
uint32_t TypeRestriction(uint32_t type) {
    switch (type) {
    case REG_NONE:
        return RRF_RT_REG_NONE;
    case REG_SZ:
        return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ:
        return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY:
        return RRF_RT_REG_BINARY;
    case REG_DWORD:
        return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ:
        return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD:
        return RRF_RT_REG_QWORD;
    default:
        return 0;
    }
}

} // namespace

// The public hive handles point at the constant-initialised objects, so RegCloseKey leaves them
// alone.
const HKEY HKEY_CURRENT_USER = &gCurrentUser;
const HKEY HKEY_LOCAL_MACHINE = &gLocalMachine;

// The environment variable, when set and non-empty, overrides the default folder under roaming app
// data. An empty result means no tree.
std::string RegistryRootFolder() {
    const char* configured = std::getenv("KESTRUN_REGISTRY_DIR");
    if (configured != nullptr && configured[0] != '\0') {
        return configured;
    }
    std::error_code error;
    const std::string configHome =
        platform::KnownFolderPath(platform::KnownFolder::RoamingAppData, error);
    if (error || configHome.empty()) {
        return {};
    }
    return configHome + "/Kestrun/Registry";
}

// The access argument is ignored. The result is nulled first, so a failed open leaves no stale
// handle; a returned key must go to RegCloseKey.
std::error_code RegOpenKeyEx(HKEY parent, std::u16string_view subKey, uint32_t /*access*/,
                             HKEY* result) {
    *result = nullptr;
    std::string folder;
    if (const std::error_code error = ResolveKeyFolder(parent, subKey, folder)) {
        return error;
    }
    *result = new TOpenedRegistryKey(std::move(folder));
    return {};
}

// Resolves key plus subKey, reads the value, optionally expands it, checks its type, then follows
// the size protocol. With data null, only the needed size is stored. With a buffer too small, the
// needed size is stored and value_too_large is returned.
std::error_code RegGetValue(HKEY key, std::u16string_view subKey, std::u16string_view valueName,
                            uint32_t flags, uint32_t* type, void* data, uint32_t* size) {
    // A mask with no type bit, or a buffer without a size, is rejected before any disk access.
    if ((flags & RRF_RT_ANY) == 0 || (data != nullptr && size == nullptr)) {
        return Error(std::errc::invalid_argument);
    }
    std::string folder;
    if (const std::error_code error = ResolveKeyFolder(key, subKey, folder)) {
        return error;
    }
    Value value;
    if (const std::error_code error = ReadValue(folder, valueName, value)) {
        return error;
    }
    // Expansion turns the value into REG_SZ before the type check. So a mask of only
    // RRF_RT_REG_EXPAND_SZ matches such a value only when RRF_NOEXPAND is also set.
    if (value.type == REG_EXPAND_SZ && (flags & RRF_NOEXPAND) == 0) {
        const std::u16string_view text(reinterpret_cast<const char16_t*>(value.bytes.data()),
                                       value.bytes.size() / sizeof(char16_t) - 1);
        const std::u16string expanded = ExpandEnvironmentReferences(text);
        value.type = REG_SZ;
        value.bytes.clear();
        AppendText(value.bytes, expanded);
    }
    if ((flags & TypeRestriction(value.type)) == 0) {
        return Error(std::errc::not_supported);
    }
    if (type != nullptr) {
        *type = value.type;
    }
    // Sizes are in bytes with terminators included; REG_SZ "ab" needs 6.
    const auto needed = static_cast<uint32_t>(value.bytes.size());
    if (data == nullptr) {
        if (size != nullptr) {
            *size = needed;
        }
        return {};
    }
    if (*size < needed) {
        *size = needed;
        return Error(std::errc::value_too_large);
    }
    std::memcpy(data, value.bytes.data(), needed);
    *size = needed;
    return {};
}

// Counts the sub-folders of the key's folder, that is, its sub-keys; files are not counted. The
// count is zeroed first, so it is defined on failure.
std::error_code RegQueryInfoKey(HKEY key, uint32_t* subKeyCount) {
    *subKeyCount = 0;
    std::string folder;
    if (const std::error_code error = ResolveKeyFolder(key, {}, folder)) {
        return error;
    }
    std::error_code error;
    const std::vector<platform::FolderEntry> entries = platform::ListFolder(folder, error);
    if (error) {
        return error;
    }
    *subKeyCount = static_cast<uint32_t>(
        std::count_if(entries.begin(), entries.end(),
                      [](const platform::FolderEntry& entry) { return entry.isFolder; }));
    return {};
}

std::error_code RegCloseKey(HKEY key) {
    if (key == nullptr) {
        return Error(std::errc::bad_file_descriptor);
    }
    if (!key->IsHive()) {
        delete static_cast<TOpenedRegistryKey*>(key);
    }
    return {};
}

// The unique_ptr frees the event if the watch fails to open. The caller receives it only on
// success and releases it with CloseRegistryEvent.
std::error_code CreateRegistryEvent(HANDLE* event) {
    *event = nullptr;
    auto created = std::make_unique<TRegistryEvent>();
    std::error_code error;
    created->watch.Open(error);
    if (error) {
        return error;
    }
    *event = created.release();
    return {};
}

// Polls without blocking. It drains queued changes and signals on an overflow or on any change to
// a file named values.json; other file or folder changes do not signal. Once signalled, later
// changes stay queued until ResetRegistryEvent.
bool IsRegistryEventSignalled(HANDLE event) {
    if (event == nullptr) {
        return false;
    }
    if (!event->signalled) {
        std::error_code error;
        const platform::DirectoryChanges changes = event->watch.TakeChanges(error);
        event->signalled = changes.overflowed ||
                           std::find(changes.names.begin(), changes.names.end(), kValuesFileName) !=
                               changes.names.end();
    }
    return event->signalled;
}

void ResetRegistryEvent(HANDLE event) {
    if (event == nullptr) {
        return;
    }
    // Changes already queued belong to the signal being cleared.
    std::error_code error;
    event->watch.TakeChanges(error);
    event->signalled = false;
}

// The watch's close error is returned, but the event is freed either way, so the handle is dead
// afterwards.
std::error_code CloseRegistryEvent(HANDLE event) {
    if (event == nullptr) {
        return Error(std::errc::bad_file_descriptor);
    }
    std::error_code error;
    event->watch.Close(error);
    delete event;
    return error;
}

// Adds the key's folder to the event's watch, so several keys can share one event. A null key
// fails in ResolveKeyFolder.
std::error_code RegNotifyChangeKeyValue(HKEY key, HANDLE event) {
    if (event == nullptr) {
        return Error(std::errc::bad_file_descriptor);
    }
    std::string folder;
    if (const std::error_code error = ResolveKeyFolder(key, {}, folder)) {
        return error;
    }
    std::error_code error;
    event->watch.Add(folder, error);
    return error;
}

/*
 * Registers SQL functions and one collation on an SQLite connection through the ISqliteApi table.
 * The same table is passed as each function's user data, and every callback reads it back with
 * ApiOf. The functions convert between four-character codes and integers, look up metadata keys by
 * name or id, and give sorting weights and file type short names. Each function checks its
 * argument count first and reports a mismatch as an SQL error. FileKindFunction exposes the
 * file-kind mapping as a TDbIntFunction.
 */
#include <filedb/SqlFunctions.h>

#include <filedb/FileDatabaseSqliteApi.h>

#include <kestrun/database/SqlFunctionRegistration.h>
#include <kestrun/string/natural_compare.h>
#include <kestrun/velm_library/FileTypeOrderings.h>
#include <kestrun/velm_library/MetadataKeys.h>

#include <cstring>
#include <string_view>

namespace {

using kestrun::velm_library::MetadataKey;
using kestrun::velm_library::MetadataKeyId;
using kestrun::velm_library::metadataKeyTable;
using kestrun::velm_library::MetadataValueType;

constexpr char KWrongArgumentCount[] = "wrong number of arguments";
constexpr char KWrongArgumentCountOfTwo[] = "wrong number of arguments (2 expected)";
constexpr char KNotAFourCharText[] = "argument must be a 4-char long string";

ISqliteApi& ApiOf(sqlite3_context* context) {
    // The table is the user data, so it is read from SQLite directly.
    return *static_cast<ISqliteApi*>(::sqlite3_user_data(context));
}

// Argument values through SQLite's conversions: NULL reads as 0, a real is truncated, a text
// is read as the number it starts with.
int64_t IntegerArgument(ISqliteApi& api, sqlite3_value* value) {
    return api.sqlite3_value_int64(value);
}

// Keeps the low 32 bits of the integer, so -1 gives 0xFFFFFFFF.
uint32_t CodeArgument(ISqliteApi& api, sqlite3_value* value) {
    return static_cast<uint32_t>(IntegerArgument(api, value));
}

// The UTF-8 bytes of an argument; NULL gives no bytes.
std::string_view TextArgument(ISqliteApi& api, sqlite3_value* value) {
    // The text is read before the byte count, so the count is the length of that UTF-8 form.
    const unsigned char* text = api.sqlite3_value_text(value);
    if (text == nullptr) {
        return {};
    }
    return {reinterpret_cast<const char*>(text),
            static_cast<size_t>(api.sqlite3_value_bytes(value))};
}

// Never NULL: an empty view still gives the empty text.
void ResultText(ISqliteApi& api, sqlite3_context* context, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since callers pass views of local buffers.
    api.sqlite3_result_text(context, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT);
}

bool CheckArgumentCount(ISqliteApi& api, sqlite3_context* context, int count, int expected,
                        const char* message = KWrongArgumentCount) {
    if (count == expected) {
        return true;
    }
    // -1 lets SQLite read the message up to its terminating zero.
    api.sqlite3_result_error(context, message, -1);
    return false;
}

void Str2FourCC(sqlite3_context* context, int count, sqlite3_value** values) {
    ISqliteApi& api = ApiOf(context);
    if (!CheckArgumentCount(api, context, count, 1)) {
        return;
    }
    const std::string_view text = TextArgument(api, values[0]);
    // Any length but four bytes is an error, NULL included, because NULL reads as empty.
    if (text.size() != 4) {
        api.sqlite3_result_error(context, KNotAFourCharText, -1);
        return;
    }
    uint32_t code = 0;
    for (const char byte : text) {
        // Packs the bytes high first: "abcd" gives 0x61626364. The result is stored as signed, so
        // a first byte of 0x80 or more gives a negative code.
        code = (code << 8) | static_cast<unsigned char>(byte);
    }
    api.sqlite3_result_int(context, static_cast<int32_t>(code));
}

void FourCC2Str(sqlite3_context* context, int count, sqlite3_value** values) {
    ISqliteApi& api = ApiOf(context);
    if (!CheckArgumentCount(api, context, count, 1)) {
        return;
    }
    // Unpacks the low 32 bits high byte first.
    const uint32_t code = CodeArgument(api, values[0]);
    char text[4];
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(code >> (8 * (3 - i)));
        // A byte below 32 or above 127 becomes a space, so 0x61626364 gives "abcd" and 0 gives
        // four spaces.
        text[i] = byte < 32 || byte > 127 ? ' ' : static_cast<char>(byte);
    }
    ResultText(api, context, std::string_view(text, sizeof(text)));
}

void MetadataKeyIdOfName(sqlite3_context* context, int count, sqlite3_value** values) {
    ISqliteApi& api = ApiOf(context);
    if (!CheckArgumentCount(api, context, count, 1)) {
        return;
    }
    // NULL, like every name the table lacks, leaves the result NULL.
    if (api.sqlite3_value_text(values[0]) == nullptr) {
        return;
    }
    const MetadataKey& key = metadataKeyTable().keyForName(TextArgument(api, values[0]));
    if (key) {
        api.sqlite3_result_int(context, static_cast<int32_t>(key.mId));
    }
}

const MetadataKey& KeyArgument(ISqliteApi& api, sqlite3_value* value) {
    return metadataKeyTable().keyForId(static_cast<MetadataKeyId>(CodeArgument(api, value)));
}

void MetadataKeyTypeOfId(sqlite3_context* context, int count, sqlite3_value** values) {
    ISqliteApi& api = ApiOf(context);
    if (!CheckArgumentCount(api, context, count, 1)) {
        return;
    }
    // An unknown id gives the empty text. A known key of any type other than integer or string
    // leaves the result NULL.
    const MetadataKey& key = KeyArgument(api, values[0]);
    if (!key) {
        ResultText(api, context, "");
        return;
    }
    switch (key.mType) {
    case MetadataValueType::Integer:
        ResultText(api, context, "int");
        break;
    case MetadataValueType::String:
        ResultText(api, context, "string");
        break;
    default:
        break;
    }
}

void MetadataKeyNameOfId(sqlite3_context* context, int count, sqlite3_value** values) {
    ISqliteApi& api = ApiOf(context);
    if (!CheckArgumentCount(api, context, count, 1)) {
        return;
    }
    const MetadataKey& key = KeyArgument(api, values[0]);
    // An unknown id gives the empty text rather than NULL.
    ResultText(api, context, key ? std::string_view(key.mName) : std::string_view(""));
}

void MetadataKeyIsTransient(sqlite3_context* context, int count, sqlite3_value** values) {
    ISqliteApi& api = ApiOf(context);
    if (!CheckArgumentCount(api, context, count, 1)) {
        return;
    }
    const MetadataKey& key = KeyArgument(api, values[0]);
    // An unknown id counts as not transient.
    api.sqlite3_result_int(context, key && key.mTransient ? 1 : 0);
}

// Compares the raw UTF-8 bytes of both sides by natural order. SQLite passes the lengths, and the
// bytes aren't zero-terminated.
int CompareLogical(void*, int lengthA, const void* a, int lengthB, const void* b) {
    return kestrun::string::natural_compare(
        std::string_view(static_cast<const char*>(a), static_cast<size_t>(lengthA)),
        std::string_view(static_cast<const char*>(b), static_cast<size_t>(lengthB)));
}

void SortingWeightDefault(sqlite3_context* context, int count, sqlite3_value** values) {
    ISqliteApi& api = ApiOf(context);
    if (!CheckArgumentCount(api, context, count, 2, KWrongArgumentCountOfTwo)) {
        return;
    }
    const uint32_t type = CodeArgument(api, values[0]);
    // Read like the other weights' subtype, but this weight does not depend on it.
    (void)CodeArgument(api, values[1]);
    api.sqlite3_result_int(context, sortingWeight_default(type));
}

void SortingWeightDrumsLabel(sqlite3_context* context, int count, sqlite3_value** values) {
    ISqliteApi& api = ApiOf(context);
    if (!CheckArgumentCount(api, context, count, 2, KWrongArgumentCountOfTwo)) {
        return;
    }
    api.sqlite3_result_int(context, sortingWeight_drumsLabel(CodeArgument(api, values[0]),
                                                             CodeArgument(api, values[1])));
}

void SortingWeightOxelLabel(sqlite3_context* context, int count, sqlite3_value** values) {
    ISqliteApi& api = ApiOf(context);
    if (!CheckArgumentCount(api, context, count, 2, KWrongArgumentCountOfTwo)) {
        return;
    }
    api.sqlite3_result_int(context, sortingWeight_oxelLabel(CodeArgument(api, values[0]),
                                                            CodeArgument(api, values[1])));
}

void FileTypeShortName(sqlite3_context* context, int count, sqlite3_value** values) {
    ISqliteApi& api = ApiOf(context);
    if (!CheckArgumentCount(api, context, count, 3)) {
        return;
    }
    const uint32_t type = CodeArgument(api, values[0]);
    const uint32_t subtype = CodeArgument(api, values[1]);
    // The format goes through the same 32-bit truncation and is then taken as signed.
    const auto format = static_cast<int32_t>(CodeArgument(api, values[2]));
    ResultText(api, context, fileTypeShortName(type, subtype, format));
}

void Register(ISqliteApi& api, sqlite3* connection, const char* name, int arguments,
              ISqliteApi::FunctionCallback function) {
    // Every function is registered for UTF-8 and as deterministic, which lets SQLite use it in
    // indexed expressions. The api table is the user data, so it must outlive the connection.
    api.sqlite3_create_function_v2(connection, name, arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   &api, function, nullptr, nullptr, nullptr);
}

// FileKindOfFileType is its one non-null member.
const TDbIntFunction KFileKindRecord{nullptr, &FileKindOfFileType, nullptr};

} // namespace

void RegisterSqlFunctions(sqlite3* connection) {
    ISqliteApi& api = FileDatabaseSqliteApi();
    Register(api, connection, "str2fourcc", 1, &Str2FourCC);
    Register(api, connection, "fourcc2str", 1, &FourCC2Str);
    Register(api, connection, "metadatakeyid", 1, &MetadataKeyIdOfName);
    Register(api, connection, "metadatakeytype", 1, &MetadataKeyTypeOfId);
    Register(api, connection, "metadatakeyname", 1, &MetadataKeyNameOfId);
    Register(api, connection, "metadatakeyistransient", 1, &MetadataKeyIsTransient);
    // The collation gets no user data; CompareLogical ignores its first parameter.
    api.sqlite3_create_collation(connection, "cmp_logical", SQLITE_UTF8, nullptr, &CompareLogical);
    Register(api, connection, "sortingWeight_default", 2, &SortingWeightDefault);
    Register(api, connection, "sortingWeight_drumsLabel", 2, &SortingWeightDrumsLabel);
    Register(api, connection, "sortingWeight_oxelLabel", 2, &SortingWeightOxelLabel);
    Register(api, connection, "fileTypeShortName", 3, &FileTypeShortName);
}

void InstallSqlFunctionRegistration() {
    SetSqlFunctionRegistration(&RegisterSqlFunctions);
}

// The 64-bit argument is cut to its low 32 bits before the lookup.
int32_t FileKindOfFileType(void*, int64_t fileType) {
    return fileKindForFileType(static_cast<uint32_t>(fileType));
}

const TDbIntFunction* FileKindFunction() {
    return &KFileKindRecord;
}

// Schema description files from outside (a development tree's dump folder, files handed to the
// check), read as a text, or as a file when it starts with a byte-order mark. A described
// schema is written again and reads back equal.

#include <kestrun/database/SchemaJson.h>
#include <kestrun/database/TextFiles.h>

#include <core/TException.h>

#include <kestrun_fuzz/ProcessTempFolder.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TString text = TString::FromUtf8(bytes);
    // Through a file only where the file layer adds a rule of its own (a leading byte-order
    // mark is skipped): writing every input would slow the run down a hundredfold.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        const std::string file = kestrun_fuzz::ProcessTempFolder() + "/Schema-1.txt";
        kestrun_fuzz::WriteInputFile(file, bytes);
        try {
            text = SReadTextFile(kestrun::filesystem::path(file));
        } catch (const TException&) {
            std::abort();
        }
    }
    TPtr<NDbSchema::TSchema> schema = NDbSchema::ReadSchemaJson(text);
    if (!schema) {
        return 0;
    }
    schema->Sort();
    const TString written = NDbSchema::WriteSchemaJson(*schema);
    TPtr<NDbSchema::TSchema> again = NDbSchema::ReadSchemaJson(written);
    if (!again) {
        std::abort();
    }
    again->Sort();
    if (!again->Equals(*schema)) {
        std::abort();
    }
    return 0;
}

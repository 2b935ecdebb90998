// The user keywords file, a text file the user edits by hand, read as the keyword clean-up reads
// it: every path it keeps is a valid keyword path that does not start with a space, and reading
// the same bytes again gives the same paths.

#include <filedb/UserKeywordsFile.h>

#include <kestrun/velm_library/KeywordPath.h>

#include <kestrun_fuzz/ProcessTempFolder.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string file = kestrun_fuzz::ProcessTempFolder() + "/UserKeywords.txt";
    kestrun_fuzz::WriteInputFile(file, bytes);
    const std::vector<TString> paths = LoadUserKeywordsFile(kestrun::filesystem::path(file));
    for (const TString& path : paths) {
        if (!NKeywordPath::IsValid(path) || (!path.View().empty() && path.View().front() == u' ')) {
            std::abort();
        }
    }
    if (LoadUserKeywordsFile(kestrun::filesystem::path(file)) != paths) {
        std::abort();
    }
    return 0;
}

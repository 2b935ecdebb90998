/*
 * Reads a keywords file into the keyword paths it lists; a missing or non-regular file gives an
 * empty list without logging.
 */
#include <filedb/UserKeywordsFile.h>

#include <core/TException.h>
#include <core/TStringLogLine.h>
#include <kestrun/database/TextFiles.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/logging/LogFunction.h>
#include <kestrun/velm_library/KeywordPath.h>

#include <system_error>

std::vector<TString> LoadUserKeywordsFile(const kestrun::filesystem::path& file) {
    std::vector<TString> paths;
    std::error_code error;
    if (!kestrun::filesystem::is_regular_file(file, error)) {
        return paths;
    }
    try {
        for (TString& line : SReadTextFileLines(file, false)) {
            // A line starting with a space is skipped; an empty line still goes on to the validity
            // check.
            if (!line.View().empty() && line.View().front() == u' ') {
                continue;
            }
            if (NKeywordPath::IsValid(line)) {
                paths.push_back(std::move(line));
            }
        }
    } catch (const TException& exception) {
        kestrun::logging::LogLine line =
            kestrun::logging::log_default(kestrun::logging::LogLevel::error);
        line << "Database: Couldn't load user keywords file: " << exception.GetText();
        // A read error is logged and discards any paths already gathered, so callers get all or
        // nothing.
        paths.clear();
    }
    return paths;
}

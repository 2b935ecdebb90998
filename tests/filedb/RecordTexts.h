#pragma once
// What the file database tests compare: names of records and lists of strings as UTF-8.

#include <filedb/FileRecords.h>

#include <core/TString.h>

#include <string>
#include <vector>

namespace filedb_test {

inline std::vector<std::string> Names(const std::vector<FileDataRecord>& records) {
    std::vector<std::string> names;
    for (const FileDataRecord& record : records) {
        names.push_back(record.mName.ToStdString());
    }
    return names;
}

inline std::vector<std::string> Texts(const std::vector<TString>& texts) {
    std::vector<std::string> out;
    for (const TString& text : texts) {
        out.push_back(text.ToStdString());
    }
    return out;
}

} // namespace filedb_test

/*
 * Registers the two project-template statements and lists the songs of project templates through
 * TLabelQuery, which receives the plain and filtered statements and the caller's search text.
 */
#include <filedb/TTemplatesLabelDbComponent.h>

#include <filedb/LabelQuery.h>
#include <filedb/RowReaders.h>
#include <filedb/TFileDatabase.h>
#include <filedb/TemplatesLabelStatements.h>

#include <array>

namespace {

const auto KTemplatesLabelStatements = std::to_array<TNamedStatement>({
    {"KAllSongsFromProjectTemplatesFilteredQuery", KAllSongsFromProjectTemplatesFilteredQuery},
    {"KAllSongsFromProjectTemplatesQuery", KAllSongsFromProjectTemplatesQuery},
});

} // namespace

void TTemplatesLabelDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KTemplatesLabelStatements);
}

std::vector<FileDataRecord>
TTemplatesLabelDbComponent::AllSongsFromProjectTemplates(const std::string& searchText) {
    TLabelQuery query(*mDatabase, searchText, KAllSongsFromProjectTemplatesQuery,
                      KAllSongsFromProjectTemplatesFilteredQuery);
    // Rows become FileDataRecord values through SQueryToFileDataVector.
    return query.Read(SQueryToFileDataVector);
}

/*
 * Runs the by-file-type label lookup. RegisterStatements adds the component's two named statements
 * to the database. AllFilesOrFoldersForMask builds a label query from them, binds the file-kind
 * mask and reads the rows as file records.
 */
#include <filedb/TByFileTypeLabelDbComponent.h>

#include <filedb/ByFileTypeLabelStatements.h>
#include <filedb/LabelQuery.h>
#include <filedb/RowReaders.h>
#include <filedb/TFileDatabase.h>
#include <filedb/THotSwapFilter.h>

#include <array>

namespace {

const auto KByFileTypeLabelStatements = std::to_array<TNamedStatement>({
    {"KAllFilesOrFoldersForMaskFilteredQuery", KAllFilesOrFoldersForMaskFilteredQuery},
    {"KAllFilesOrFoldersForMaskQuery", KAllFilesOrFoldersForMaskQuery},
});

} // namespace

void TByFileTypeLabelDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KByFileTypeLabelStatements);
}

std::vector<FileDataRecord>
TByFileTypeLabelDbComponent::AllFilesOrFoldersForMask(const std::string& searchText,
                                                      std::int32_t fileKindMask) {
    TLabelQuery query(*mDatabase, searchText, KAllFilesOrFoldersForMaskQuery,
                      KAllFilesOrFoldersForMaskFilteredQuery);
    // The caller's mask goes through SExcludeFileKinds before binding, so the statement never sees
    // the raw mask.
    query->Bind(":filekind", SExcludeFileKinds(fileKindMask));
    return query.Read(SQueryToFileDataVector);
}

/*
 * Registers the statements that list the children of a parent file and runs one of them for a
 * hot-swap filter and search text. The filter picks a plain and a search form of one statement and
 * says which extra parameters it takes. The search text then decides which form TLabelQuery runs,
 * and the rows come back as file data records.
 */
#include <filedb/TMatchFilesDbComponent.h>

#include <filedb/LabelQuery.h>
#include <filedb/RowReaders.h>
#include <filedb/TFileDatabase.h>

#include <array>

namespace {

// Each statement is registered under its own name, so it can be looked up by that name later.
const std::array<TNamedStatement, 10> KMatchFilesStatements{{
    {"KAllChildrenHotSwapByDeviceTypeAndSearchQuery",
     KAllChildrenHotSwapByDeviceTypeAndSearchQuery},
    {"KAllChildrenHotSwapByDeviceTypeQuery", KAllChildrenHotSwapByDeviceTypeQuery},
    {"KAllChildrenHotSwapByFileTypeAndSearchQuery", KAllChildrenHotSwapByFileTypeAndSearchQuery},
    {"KAllChildrenHotSwapByFileTypeQuery", KAllChildrenHotSwapByFileTypeQuery},
    {"KAllChildrenHotSwapChainInRackAndSearchQuery", KAllChildrenHotSwapChainInRackAndSearchQuery},
    {"KAllChildrenHotSwapChainInRackQuery", KAllChildrenHotSwapChainInRackQuery},
    {"KAllChildrenHotSwapInstrumentAndSearchQuery", KAllChildrenHotSwapInstrumentAndSearchQuery},
    {"KAllChildrenHotSwapInstrumentQuery", KAllChildrenHotSwapInstrumentQuery},
    {"KAllChildrenSearchQuery", KAllChildrenSearchQuery},
    {"KAllChildrenWithFileDataQuery", KAllChildrenWithFileDataQuery},
}};

// The file-kind value bound when no valid filter narrows the kinds.
constexpr std::int32_t KAnyFileKindMask = SExcludeFileKinds(0x7FFF);

// The plain and search form for a filter, and the parameters besides :fileid and :searchstring
// they take.
struct TChildrenStatements {
    const char* plain;
    const char* search;
    bool deviceType;
    bool fileKind;
};

// An unset filter or a kind outside 0 to 3 gets the general statements. Kind 1 gets the
// chain-in-rack pair and kinds 2 and 3 the file-type pair. Kind 0 picks by device type: device
// type 1 gets the instrument pair and any other device type the by-device-type pair, the one
// choice that takes no :filekind.
TChildrenStatements ChooseChildrenStatements(const THotSwapFilter& filter) {
    if (!filter.IsSet() || filter.mKind < 0 || filter.mKind > 3) {
        return {KAllChildrenWithFileDataQuery, KAllChildrenSearchQuery, false, true};
    }
    switch (filter.mKind) {
    case 1:
        return {KAllChildrenHotSwapChainInRackQuery, KAllChildrenHotSwapChainInRackAndSearchQuery,
                true, true};
    case 2:
    case 3:
        return {KAllChildrenHotSwapByFileTypeQuery, KAllChildrenHotSwapByFileTypeAndSearchQuery,
                false, true};
    default:
        if (filter.mDeviceType == 1) {
            return {KAllChildrenHotSwapInstrumentQuery, KAllChildrenHotSwapInstrumentAndSearchQuery,
                    true, true};
        }
        return {KAllChildrenHotSwapByDeviceTypeQuery, KAllChildrenHotSwapByDeviceTypeAndSearchQuery,
                true, false};
    }
}

} // namespace

void TMatchFilesDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KMatchFilesStatements);
}

std::vector<FileDataRecord>
TMatchFilesDbComponent::GetHotSwapChildren(std::int32_t parentId, const std::string& searchText,
                                           const THotSwapFilter& filter) {
    const TChildrenStatements statements = ChooseChildrenStatements(filter);
    // The last argument names the parameter that receives the search text when the search form is
    // chosen.
    TLabelQuery query(*mDatabase, searchText, statements.plain, statements.search, ":searchstring");
    query->Bind(":fileid", parentId);
    if (statements.deviceType) {
        // The statement takes the device type's display name, not its number.
        query->Bind(":devicetype", SDeviceTypeDisplayName(filter.mDeviceType));
    }
    if (statements.fileKind) {
        // This repeats the fallback test of ChooseChildrenStatements: a fallback filter has no
        // usable mask, so it binds the any-kind mask, while a valid filter binds its own mask.
        query->Bind(":filekind", filter.IsSet() && filter.mKind >= 0 && filter.mKind <= 3
                                     ? SExcludeFileKinds(filter.mFileKindMask)
                                     : KAnyFileKindMask);
    }
    return query.Read(SQueryToFileDataVector);
}

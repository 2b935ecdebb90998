/*
 * Lists the grandchildren of one crate entry, choosing a plain, hot-swap or search statement and
 * binding the grandparent id and a file-kind mask. Nothing is queried for a grandparent id below
 * 1, or for a set filter other than kind 2 or device type 1.
 */
#include <filedb/TCrateDbComponent.h>

#include <filedb/LabelQuery.h>
#include <filedb/RowReaders.h>
#include <filedb/TFileDatabase.h>

#include <array>

namespace {

const std::array<TNamedStatement, 3> KCrateStatements{{
    {"KAllGrandChildrenHotSwapQuery", KAllGrandChildrenHotSwapQuery},
    {"KAllGrandChildrenSearchQuery", KAllGrandChildrenSearchQuery},
    {"KAllGrandChildrenWithFileDataQuery", KAllGrandChildrenWithFileDataQuery},
}};

// Every kind a mask can name, less the excluded ones.
constexpr std::int32_t KAnyFileKindMask = SExcludeFileKinds(0x7FFF);

} // namespace

void TCrateDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KCrateStatements);
}

std::vector<FileDataRecord> TCrateDbComponent::SearchGrandChildren(std::int32_t grandparentId,
                                                                   const std::string& searchText,
                                                                   const THotSwapFilter& filter) {
    if (grandparentId < 1) {
        return {};
    }
    const bool filtered = filter.IsSet();
    if (filtered && filter.mKind != 2 && filter.mDeviceType != 1) {
        return {};
    }
    TLabelQuery query(*mDatabase, searchText,
                      filtered ? KAllGrandChildrenHotSwapQuery : KAllGrandChildrenWithFileDataQuery,
                      KAllGrandChildrenSearchQuery, ":searchstring");
    query->Bind(":grandparentid", grandparentId)
        ->Bind(":filekind", filtered ? SExcludeFileKinds(filter.mFileKindMask) : KAnyFileKindMask);
    return query.Read(SQueryToFileDataVector);
}

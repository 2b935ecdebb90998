/*
 * Picks the pack-listing statements for a hot-swap filter and binds the filter's parameters. It
 * also synchronises the stored available or unavailable packs with a given list inside one
 * transaction. Given packs are matched to stored ones by name; new or changed packs are written
 * with AddOrUpdatePack. Stored packs whose file id no given pack matched have their file tree
 * deleted.
 */
#include <filedb/TPackLabelDbComponent.h>

#include <filedb/LabelQuery.h>
#include <filedb/RowReaders.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/database/Transaction.h>

#include <array>
#include <unordered_map>
#include <unordered_set>

using kestrun::database::Transaction;

namespace {

// Each statement is registered under its own name, so it can be looked up by that name later.
const std::array<TNamedStatement, 12> KPackLabelStatements{{
    {"KLoadAllAvailablePacksQuery", KLoadAllAvailablePacksQuery},
    {"KLoadAllPacksQuery", KLoadAllPacksQuery},
    {"KLoadAllPacksQuery_FilterByFileTypeQuery", KLoadAllPacksQuery_FilterByFileTypeQuery},
    {"KLoadAllPacks_ChainInInstrumentHotswapQuery", KLoadAllPacks_ChainInInstrumentHotswapQuery},
    {"KLoadAllPacks_ChainInInstrumentSearchHotswapQuery",
     KLoadAllPacks_ChainInInstrumentSearchHotswapQuery},
    {"KLoadAllPacks_HotswapQuery", KLoadAllPacks_HotswapQuery},
    {"KLoadAllPacks_InstrumentHotswapQuery", KLoadAllPacks_InstrumentHotswapQuery},
    {"KLoadAllPacks_InstrumentSearchHotswapQuery", KLoadAllPacks_InstrumentSearchHotswapQuery},
    {"KLoadAllPacks_SearchAndFilterByFileTypeQuery", KLoadAllPacks_SearchAndFilterByFileTypeQuery},
    {"KLoadAllPacks_SearchHotswapQuery", KLoadAllPacks_SearchHotswapQuery},
    {"KLoadAllPacks_SearchQuery", KLoadAllPacks_SearchQuery},
    {"KLoadAllUnavailablePacksQuery", KLoadAllUnavailablePacksQuery},
}};

// The plain and search form for a filter, and the parameters besides :pattern they take.
struct TPackStatements {
    const char* plain;
    const char* search;
    bool deviceType;
    bool fileKind;
};

// Unlike the children statements, the fallback for an unset or out-of-range filter binds neither
// parameter. Kind 0 with device type 1 and kind 1 bind both parameters, kinds 2 and 3 bind only
// the file kind, and any other device type binds only the device type.
TPackStatements ChoosePackStatements(const THotSwapFilter& filter) {
    if (!filter.IsSet() || filter.mKind < 0 || filter.mKind > 3) {
        return {KLoadAllPacksQuery, KLoadAllPacks_SearchQuery, false, false};
    }
    switch (filter.mKind) {
    case 1:
        return {KLoadAllPacks_ChainInInstrumentHotswapQuery,
                KLoadAllPacks_ChainInInstrumentSearchHotswapQuery, true, true};
    case 2:
    case 3:
        return {KLoadAllPacksQuery_FilterByFileTypeQuery,
                KLoadAllPacks_SearchAndFilterByFileTypeQuery, false, true};
    default:
        if (filter.mDeviceType == 1) {
            return {KLoadAllPacks_InstrumentHotswapQuery,
                    KLoadAllPacks_InstrumentSearchHotswapQuery, true, true};
        }
        return {KLoadAllPacks_HotswapQuery, KLoadAllPacks_SearchHotswapQuery, true, false};
    }
}

// Must be given the same filter that chose the statements, since the flags only say which
// parameters to bind. The device type is bound here as its number, not its display name.
void BindPackFilter(TLabelQuery& query, const TPackStatements& statements,
                    const THotSwapFilter& filter) {
    if (statements.deviceType) {
        query->Bind(":devicetype", filter.mDeviceType);
    }
    if (statements.fileKind) {
        query->Bind(":filekind", SExcludeFileKinds(filter.mFileKindMask));
    }
}

// The stored packs by name: h = (h << 1) ^ unit over the UTF-16 units.
struct TPackNameHash {
    // Each step shifts earlier units left out of the 32-bit value, so only the final 48 units can
    // affect the hash. Equal names still compare by value in the map.
    std::size_t operator()(const TString& name) const noexcept {
        std::uint32_t h = 0;
        for (const char16_t unit : name.View()) {
            h = (h << 1) ^ unit;
        }
        return h;
    }
};

// HasAuthority is compared as well, so an empty authority and no authority count as different
// addresses.
bool SameAddress(const TUri& a, const TUri& b) {
    return a.Scheme() == b.Scheme() && a.Authority() == b.Authority() && a.Path() == b.Path() &&
           a.Query() == b.Query() && a.Fragment() == b.Fragment() &&
           a.HasAuthority() == b.HasAuthority();
}

} // namespace

// Any single differing field, the two addresses included, makes the stored pack count as changed.
bool SPackDiffers(const TPackInfo& given, const TPackInfo& stored) {
    return given.mFileId != stored.mFileId || given.mUniqueId != stored.mUniqueId ||
           given.mName != stored.mName || given.mVendor != stored.mVendor ||
           given.mAnnotation != stored.mAnnotation || given.mVersion != stored.mVersion ||
           given.mFileType != stored.mFileType || given.mDownloadSize != stored.mDownloadSize ||
           given.mInstallationSize != stored.mInstallationSize ||
           !SameAddress(given.mDownloadUrl, stored.mDownloadUrl) ||
           !SameAddress(given.mPageUrl, stored.mPageUrl) ||
           given.mDirectMatch != stored.mDirectMatch;
}

void TPackLabelDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KPackLabelStatements);
}

void TPackLabelDbComponent::SynchronizePacks(const char* storedPacksSql,
                                             const std::vector<TPackInfo>& packs) {
    Transaction guard;
    // All reads, writes and deletes below belong to this one transaction, committed only by
    // CommitTransactionOrThrow at the end.
    mDatabase->BeginTransaction(guard, true);
    std::unordered_map<TString, TPackInfo, TPackNameHash> stored;
    {
        TLabelQuery query(*mDatabase, storedPacksSql);
        for (TPackInfo& pack : query.Read(SQueryToPackInfoVector)) {
            const TString name = pack.mName;
            // try_emplace keeps the first stored pack of a name. Later ones with the same name
            // never enter the map, so the loop below does not delete them.
            stored.try_emplace(name, std::move(pack));
        }
    }
    std::unordered_set<std::int32_t> kept;
    for (const TPackInfo& pack : packs) {
        const auto found = stored.find(pack.mName);
        // An unknown name is written as a new pack. It is not in the stored map, so the deletion
        // pass cannot touch it.
        if (found == stored.end()) {
            mDatabase->AddOrUpdatePack(pack);
            continue;
        }
        if (SPackDiffers(pack, found->second)) {
            mDatabase->AddOrUpdatePack(pack);
        }
        // The stored id is kept even when the pack is unchanged; two given packs of one name keep
        // the same id, and both may be written.
        kept.insert(found->second.mFileId);
    }
    // Stored packs not matched by any given pack have their whole file tree deleted.
    for (const auto& entry : stored) {
        if (!kept.contains(entry.second.mFileId)) {
            mDatabase->DeleteFileTree(entry.second.mFileId);
        }
    }
    CommitTransactionOrThrow(guard);
}

void TPackLabelDbComponent::SynchronizeAvailablePacks(const std::vector<TPackInfo>& packs) {
    // Compares the given list only against the packs stored as available, so unavailable ones are
    // neither matched nor deleted here.
    SynchronizePacks(KLoadAllAvailablePacksQuery, packs);
}

void TPackLabelDbComponent::SynchronizeUnavailablePacks(const std::vector<TPackInfo>& packs) {
    SynchronizePacks(KLoadAllUnavailablePacksQuery, packs);
}

TPtr<TDbStatement> TPackLabelDbComponent::LoadPacks(const std::string& searchText,
                                                    const THotSwapFilter& filter) {
    const TPackStatements statements = ChoosePackStatements(filter);
    TLabelQuery query(*mDatabase, searchText, statements.plain, statements.search);
    BindPackFilter(query, statements, filter);
    // The bound statement is handed to the caller unread, for it to step through itself.
    return query.TakeStatement();
}

std::vector<TPackInfo> TPackLabelDbComponent::LoadPackInfos(const std::string& searchText,
                                                            const THotSwapFilter& filter) {
    const TPackStatements statements = ChoosePackStatements(filter);
    TLabelQuery query(*mDatabase, searchText, statements.plain, statements.search);
    BindPackFilter(query, statements, filter);
    return query.Read(SQueryToPackInfoVector);
}

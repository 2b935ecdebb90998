#pragma once
// The component of the file database that lists packs and keeps the stored pack rows in step with
// the packs the caller knows of. The available and unavailable packs are pack files below the
// "<packs>" root; the pack folders are shown places of kind 0 or 6, listed for a filter or a
// search when a shown file of their place fits.

#include <filedb/FileRecords.h>
#include <filedb/PackLabelStatements.h>
#include <filedb/THotSwapFilter.h>
#include <filedb/TLabelDbComponent.h>

#include <kestrun/database/TDbStatement.h>

#include <core/TPtr.h>

#include <string>
#include <vector>

class TPackLabelDbComponent final : public TLabelDbComponent {
public:
    using TLabelDbComponent::TLabelDbComponent;

    void RegisterStatements() override;

    // In one transaction: every given pack that is not stored under its name, or differs from the
    // stored one, is written; every stored pack of the statement (KLoadAllAvailablePacksQuery or
    // KLoadAllUnavailablePacksQuery) that no given pack names is deleted with its tree. Of two
    // stored packs of one name only the first is considered. All or nothing.
    void SynchronizePacks(const char* storedPacksSql, const std::vector<TPackInfo>& packs);
    void SynchronizeAvailablePacks(const std::vector<TPackInfo>& packs);
    void SynchronizeUnavailablePacks(const std::vector<TPackInfo>& packs);

    // The pack statement that fits the filter and the search text, bound; the caller reads it with
    // SQueryToPackInfoVector.
    TPtr<TDbStatement> LoadPacks(const std::string& searchText, const THotSwapFilter& filter);
    // LoadPacks read; a search text that is no valid full-text query gives no packs.
    std::vector<TPackInfo> LoadPackInfos(const std::string& searchText,
                                         const THotSwapFilter& filter);
};

// Whether the synchronisation must write `given` over `stored`: the ids, texts and type, then the
// sizes, the two addresses (their parts and whether an authority was written) and direct_match.
bool SPackDiffers(const TPackInfo& given, const TPackInfo& stored);

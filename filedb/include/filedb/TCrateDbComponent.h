#pragma once
// The component of the file database that lists the shown grandchildren of a folder, as the
// crate listing of the browser shows them.

#include <filedb/CrateStatements.h>
#include <filedb/FileRecords.h>
#include <filedb/THotSwapFilter.h>
#include <filedb/TLabelDbComponent.h>

#include <cstdint>
#include <string>
#include <vector>

class TCrateDbComponent final : public TLabelDbComponent {
public:
    using TLabelDbComponent::TLabelDbComponent;

    void RegisterStatements() override;

    // Without a filter, the grandchildren of every kind but the excluded ones; with a filter, only
    // for a file-kind filter (kind 2) or an instrument (device type 1), else nothing. A search
    // text that SearchTextWeight accepts lists the matching grandchildren and the grandchild
    // folders that hold a match; one that is no valid full-text query lists nothing. Nothing for
    // an id below 1.
    std::vector<FileDataRecord> SearchGrandChildren(std::int32_t grandparentId,
                                                    const std::string& searchText,
                                                    const THotSwapFilter& filter);
};

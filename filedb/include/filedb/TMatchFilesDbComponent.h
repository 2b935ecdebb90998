#pragma once
// The component of the file database that lists the shown children of a folder that fit a
// hot-swap target: by themselves or through a shown descendant.

#include <filedb/FileRecords.h>
#include <filedb/MatchFilesStatements.h>
#include <filedb/THotSwapFilter.h>
#include <filedb/TLabelDbComponent.h>

#include <cstdint>
#include <string>
#include <vector>

class TMatchFilesDbComponent final : public TLabelDbComponent {
public:
    using TLabelDbComponent::TLabelDbComponent;

    void RegisterStatements() override;

    // The statement by the filter: unset (and kinds other than 0 to 3), an instrument, another
    // device type (by its display name; the empty text for a type without one), a device chain in
    // an instrument (drum kits and the drum group left out), or file kinds (kind 2 or 3); each in
    // its search form when SearchTextWeight accepts the text. A search text that is no valid
    // full-text query lists nothing.
    std::vector<FileDataRecord> GetHotSwapChildren(std::int32_t parentId,
                                                   const std::string& searchText,
                                                   const THotSwapFilter& filter);
};

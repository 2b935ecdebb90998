#pragma once
// The file-kind label: the library's files and folders whose file kind meets a mask.

#include <filedb/FileRecords.h>
#include <filedb/TLabelDbComponent.h>

#include <cstdint>
#include <string>
#include <vector>

class TByFileTypeLabelDbComponent final : public TLabelDbComponent {
public:
    using TLabelDbComponent::TLabelDbComponent;
    TByFileTypeLabelDbComponent(const TByFileTypeLabelDbComponent&) = delete;
    TByFileTypeLabelDbComponent& operator=(const TByFileTypeLabelDbComponent&) = delete;

    void RegisterStatements() override;

    // The visible files below the library of a kind in the mask, without the excluded kinds.
    // The search form lists a file once per library place above it.
    std::vector<FileDataRecord> AllFilesOrFoldersForMask(const std::string& searchText,
                                                         std::int32_t fileKindMask);
};

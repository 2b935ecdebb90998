#pragma once
// The templates label: the sets kept below templates folders.

#include <filedb/FileRecords.h>
#include <filedb/TLabelDbComponent.h>

#include <string>
#include <vector>

class TTemplatesLabelDbComponent final : public TLabelDbComponent {
public:
    using TLabelDbComponent::TLabelDbComponent;
    TTemplatesLabelDbComponent(const TTemplatesLabelDbComponent&) = delete;
    TTemplatesLabelDbComponent& operator=(const TTemplatesLabelDbComponent&) = delete;

    void RegisterStatements() override;

    // The sets below a templates folder that lie under a place, hidden ones included.
    std::vector<FileDataRecord> AllSongsFromProjectTemplates(const std::string& searchText);
};

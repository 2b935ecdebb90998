#pragma once
// Device files of the hosted device environment by subtype, optionally of one product.

#include <filedb/TLabelDbComponent.h>

#include <cstdint>
#include <optional>
#include <vector>

class TO4VCommonDbComponent final : public TLabelDbComponent {
public:
    using TLabelDbComponent::TLabelDbComponent;
    TO4VCommonDbComponent(const TO4VCommonDbComponent&) = delete;
    TO4VCommonDbComponent& operator=(const TO4VCommonDbComponent&) = delete;

    void RegisterStatements() override;

    // The ids of the visible device files of the subtype in a library place (or one of kind 2),
    // in row order; with a product id only those listing it among their product ids.
    std::vector<std::int32_t> FilesWithSubtype(std::int32_t subtype,
                                               std::optional<std::int32_t> productId);
};

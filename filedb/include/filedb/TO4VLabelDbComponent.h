#pragma once
// The hosted device environment's label: which of its device kinds have patches to show, the
// patches of a kind or its bare shell devices, the presets that use a device file, and the patch
// a preset refers to.

#include <filedb/FileRecords.h>
#include <filedb/THotSwapFilter.h>
#include <filedb/TLabelDbComponent.h>

#include <core/TString.h>

#include <cstdint>
#include <string>
#include <vector>

// The patch a preset refers to: its name and the id of its device file.
struct TPatchRef {
    TString mPatchName;
    std::int32_t mPatchFileId = 0;
};

class TO4VLabelDbComponent final : public TLabelDbComponent {
public:
    using TLabelDbComponent::TLabelDbComponent;
    TO4VLabelDbComponent(const TO4VLabelDbComponent&) = delete;
    TO4VLabelDbComponent& operator=(const TO4VLabelDbComponent&) = delete;

    void RegisterStatements() override;

    // The kind names (instrument, audio effect, MIDI effect, in this order) that have patches to
    // show. An unset filter (or kind 3) with a search text too short to search with lists all
    // three without a query; a filter of kind 0 or 1 asks for its device type's kind only.
    std::vector<TString> CountTagFolders(const std::string& searchText,
                                         const THotSwapFilter& filter);
    // The visible presets that use the device file.
    std::vector<FileDataRecord> KoxdPresets(std::int32_t deviceFileId,
                                            const std::string& searchText);
    // The patches of the kind, or with `bareDevices` the files of the kind's shell device (an
    // empty device id for a name that is no kind).
    std::vector<FileDataRecord>
    PatchesOrBareDevices(const TString& kindName, const std::string& searchText, bool bareDevices);
    // The empty reference, without a query, for an id below 1.
    TPatchRef GetPatchRefByFileId(std::int32_t fileId);

private:
    std::vector<TString> CountTagFolderOfKind(const std::string& searchText,
                                              const THotSwapFilter& filter);
};

/*
 * Registers the statements behind device-kind tag folders, patches, bare devices, presets and
 * patch references, and answers each with a TLabelQuery. The query runs a plain form or a search
 * form depending on the search text. CountTagFolders returns the names of the device-kind folders
 * that have matches: with no search it returns all three names without a query. With a kind filter
 * it hands off to CountTagFolderOfKind, and with a search it reads three counts from one row.
 * GetPatchRefByFileId runs two separate queries for a patch's id and name.
 */
#include <filedb/TO4VLabelDbComponent.h>

#include "LabelRows.h"

#include <filedb/DeviceEnvironmentLabelStatements.h>
#include <filedb/DeviceEnvironmentNames.h>
#include <filedb/LabelQuery.h>
#include <filedb/RowReaders.h>
#include <filedb/SearchText.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/velm_library/LibraryLabels.h>

#include <array>

namespace {

const auto KO4VLabelStatements = std::to_array<TNamedStatement>({
    {"KCountO4VTagFolder_FileSearch_Query", KCountO4VTagFolder_FileSearch_Query},
    {"KCountO4VTagFolder_ForDevice_Query", KCountO4VTagFolder_ForDevice_Query},
    {"KCountO4VTagFolders_FileSearch_Query", KCountO4VTagFolders_FileSearch_Query},
    {"KGetPatchNameByFileIdQuery", KGetPatchNameByFileIdQuery},
    {"KGetPatchRefByFileIdQuery", KGetPatchRefByFileIdQuery},
    {"KO4VBareDevicesQuery", KO4VBareDevicesQuery},
    {"KO4VBareDevices_FileSearch_Query", KO4VBareDevices_FileSearch_Query},
    {"KO4VPatchesQuery", KO4VPatchesQuery},
    {"KO4VPatches_FileSearch_Query", KO4VPatches_FileSearch_Query},
    {"KO4vKoxdPresetWithSearchQuery", KO4vKoxdPresetWithSearchQuery},
    {"KO4vKoxdPresetsQuery", KO4vKoxdPresetsQuery},
});

// The three counts of instruments, MIDI effects and audio effects; none without a row.
struct TKindCounts {
    bool found = false;
    std::array<std::int32_t, 3> counts{};
};

// Only the first row is read. The statement is released whether or not a row came, and with no row
// found stays false and every count stays 0.
TKindCounts ReadKindCounts(TPtr<TDbStatement> statement) {
    TKindCounts result;
    if (statement->Step()) {
        statement->RequireColumns(3);
        result.found = true;
        for (int column = 0; column < 3; ++column) {
            statement->GetColumn(column, result.counts[static_cast<std::size_t>(column)]);
        }
    }
    SReleaseStatement(statement);
    return result;
}

} // namespace

void TO4VLabelDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KO4VLabelStatements);
}

std::vector<TString> TO4VLabelDbComponent::CountTagFolders(const std::string& searchText,
                                                           const THotSwapFilter& filter) {
    // Any set filter other than kind 3 counts only that filter's own device kind.
    if (filter.IsSet() && filter.mKind != 3) {
        return CountTagFolderOfKind(searchText, filter);
    }
    // A search text with zero weight means no search, so every folder is listed without touching
    // the database.
    if (!SearchTextWeight(searchText)) {
        return {KOxelInstrumentName(), KOxelAudioEffectName(), KOxelMidiEffectName()};
    }
    // The statement has no plain form; named as both, it runs as a search form (binding
    // :pattern, and answering nothing for a text SQLite cannot parse).
    TLabelQuery query(*mDatabase, searchText, KCountO4VTagFolders_FileSearch_Query,
                      KCountO4VTagFolders_FileSearch_Query);
    const TKindCounts kinds = query.Read(ReadKindCounts);
    std::vector<TString> names;
    if (!kinds.found) {
        return names;
    }
    // The columns are instrument, MIDI effect, audio effect; the list keeps the kinds' order.
    if (kinds.counts[0] > 0) {
        names.push_back(KOxelInstrumentName());
    }
    if (kinds.counts[2] > 0) {
        names.push_back(KOxelAudioEffectName());
    }
    if (kinds.counts[1] > 0) {
        names.push_back(KOxelMidiEffectName());
    }
    return names;
}

std::vector<TString> TO4VLabelDbComponent::CountTagFolderOfKind(const std::string& searchText,
                                                                const THotSwapFilter& filter) {
    // Only kinds 0 and 1 have a device-kind folder; every other kind yields an empty list.
    if (filter.mKind != 0 && filter.mKind != 1) {
        return {};
    }
    const TString name = SO4VDeviceKindName(filter.mDeviceType);
    TLabelQuery query(*mDatabase, searchText, KCountO4VTagFolder_ForDevice_Query,
                      KCountO4VTagFolder_FileSearch_Query);
    query->Bind(":devicename", name);
    // A missing row and a count of 0 both give an empty list; a positive count returns the single
    // kind name.
    const std::optional<std::int32_t> count = query.Read(SQueryToFirstInt);
    if (count && *count > 0) {
        return {name};
    }
    return {};
}

std::vector<FileDataRecord> TO4VLabelDbComponent::KoxdPresets(std::int32_t deviceFileId,
                                                              const std::string& searchText) {
    TLabelQuery query(*mDatabase, searchText, KO4vKoxdPresetsQuery, KO4vKoxdPresetWithSearchQuery);
    query->Bind(":fileid", deviceFileId);
    return query.Read(SQueryToFileDataVector);
}

std::vector<FileDataRecord>
TO4VLabelDbComponent::PatchesOrBareDevices(const TString& kindName, const std::string& searchText,
                                           bool bareDevices) {
    // Bare devices are matched by the shell device id derived from the kind name, and patches by
    // the kind name itself.
    if (bareDevices) {
        TLabelQuery query(*mDatabase, searchText, KO4VBareDevicesQuery,
                          KO4VBareDevices_FileSearch_Query);
        query->Bind(":deviceid", SO4VShellDeviceId(kindName));
        return query.Read(SQueryToFileDataVector);
    }
    TLabelQuery query(*mDatabase, searchText, KO4VPatchesQuery, KO4VPatches_FileSearch_Query);
    query->Bind(":devicename", kindName);
    return query.Read(SQueryToFileDataVector);
}

TPatchRef TO4VLabelDbComponent::GetPatchRefByFileId(std::int32_t fileId) {
    TPatchRef reference;
    // Ids below 1 return the default reference without querying.
    if (fileId < 1) {
        return reference;
    }
    {
        TLabelQuery query(*mDatabase, KGetPatchRefByFileIdQuery);
        query->Bind(":fileid", fileId);
        // A missing row stores 0 as the patch file id.
        reference.mPatchFileId = query.Read(SQueryToFirstInt).value_or(0);
    }
    TLabelQuery query(*mDatabase, KGetPatchNameByFileIdQuery);
    query->Bind(":fileid", fileId);
    reference.mPatchName = query.Read(SQueryToFirstText);
    return reference;
}

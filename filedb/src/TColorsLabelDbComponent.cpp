/*
 * Answers the colours label: for one colour index it collects file and folder rows matching that
 * index's colour mask, device rows whose presets match a search, and plug-in rows.
 * ColorsLabelQuery drives it. ColourStatement picks and binds one statement from the filter and
 * search text, and ReadRows runs it. When there is search text, HotSwapDeviceRows or three
 * DevicesOfTypeWithMatchingPresets calls add device rows, and MergeByFileId folds duplicates.
 * PluginStatement's rows are appended last. All statements come from the named list that
 * RegisterStatements adds to the database.
 */
#include <filedb/TColorsLabelDbComponent.h>

#include <filedb/ColorsLabelStatements.h>
#include <filedb/LabelQuery.h>
#include <filedb/RowReaders.h>
#include <filedb/SearchText.h>
#include <filedb/TFileDatabase.h>
#include <filedb/TPluginsLabelDbComponent.h>

#include <kestrun/velm_library/ColorUtils.h>

#include <quarnix/FileTypes.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// Names and SQL of every statement this component binds; RegisterStatements registers each entry
// under its name.
const auto KColorsLabelStatements = std::to_array<TNamedStatement>({
    {"KAllFilesOrFoldersForColorsAndMaskQuery", KAllFilesOrFoldersForColorsAndMaskQuery},
    {"KAllFilesOrFoldersForColorsAndMask_FilteredQuery",
     KAllFilesOrFoldersForColorsAndMask_FilteredQuery},
    {"KDevicesOfTypeWithMatchingPresetsInVirtualFolders",
     KDevicesOfTypeWithMatchingPresetsInVirtualFolders},
    {"KHotSwapByFileTypeColorsQuery", KHotSwapByFileTypeColorsQuery},
    {"KHotSwapByFileTypeColors_FilteredQuery", KHotSwapByFileTypeColors_FilteredQuery},
    {"KHotSwapDevicesColorsQuery", KHotSwapDevicesColorsQuery},
    {"KHotSwapDevicesColors_FilteredQuery", KHotSwapDevicesColors_FilteredQuery},
    {"KHotSwapDevicesInInstrumentChainColorsQuery", KHotSwapDevicesInInstrumentChainColorsQuery},
    {"KHotSwapDevicesInInstrumentChainColors_FilteredQuery",
     KHotSwapDevicesInInstrumentChainColors_FilteredQuery},
    {"KHotSwapDevicesInInstrumentColors_FilteredQuery",
     KHotSwapDevicesInInstrumentColors_FilteredQuery},
    {"KHotSwapDevicesInInstrumentQuery", KHotSwapDevicesInInstrumentQuery},
    {"KLoadEnabledColorsPluginsQuery", KLoadEnabledColorsPluginsQuery},
    {"KLoadEnabledColorsPlugins_FilterSearchQuery", KLoadEnabledColorsPlugins_FilterSearchQuery},
    {"KLoadEnabledColorsPlugins_HotswapQuery", KLoadEnabledColorsPlugins_HotswapQuery},
    {"KLoadEnabledColorsPlugins_SearchHotswapQuery", KLoadEnabledColorsPlugins_SearchHotswapQuery},
});

// Rows of the file-type table.
constexpr AFileTypes::TFileType KDevicePresetType = 16;
constexpr AFileTypes::TFileType KDeviceGroupPresetType = 17;
constexpr AFileTypes::TFileType KDeviceFolderType = 73;

// The virtual-folder groups of the preset categories of each device type.
constexpr std::int32_t KInstrumentPresetGroup = 2;
constexpr std::int32_t KAudioEffectPresetGroup = 5;
constexpr std::int32_t KMidiEffectPresetGroup = 6;

// The starting mask of FileKindsOfFilter. It is kept when no filter is set and for any filter kind
// not handled otherwise.
constexpr std::int32_t KAllFileKinds = 0x7FFF;
// Plug-ins and folders are never the kind a filter of a file kind asks for.
constexpr std::int32_t KPluginAndFolderKinds = 0x8200;
// The kinds FileKindsOfFilter uses for filter kind 1, in place of the filter's own mask.
constexpr std::int32_t KDrumChainFileKinds = 0x38C4;

// Binds the four-character codes of the device preset, device group preset and device folder
// types. It is called only for statements that take all three of these parameters.
void BindFileTypeCodes(TLabelQuery& query) {
    query->Bind(":kdvfileid", AFileTypes::FourCCOfFileType(KDevicePresetType))
        ->Bind(":kdgfileid", AFileTypes::FourCCOfFileType(KDeviceGroupPresetType))
        ->Bind(":devfolderid", AFileTypes::FourCCOfFileType(KDeviceFolderType));
}

// The records of a statement; a search text SQLite cannot parse lists nothing.
template <class Reader>
std::vector<FileDataRecord> ReadRows(TPtr<TDbStatement> statement, Reader reader) {
    // A null statement stands for a case that lists nothing, such as ColourStatement's filter kind
    // 3 with search text.
    if (!statement) {
        return {};
    }
    try {
        return reader(std::move(statement));
    } catch (const TException& exception) {
        // Every other exception still reaches the caller; only search-text errors turn into an
        // empty list.
        if (!SIsSearchTextError(exception)) {
            throw;
        }
        return {};
    }
}

void Append(std::vector<FileDataRecord>& to, std::vector<FileDataRecord>&& rows) {
    // Moves the records out of rows, leaving them valid but unspecified; every call here passes a
    // temporary.
    to.insert(to.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

// Ascending file ids, one record per file: a direct match wins over an indirect one.
void MergeByFileId(std::vector<FileDataRecord>& records) {
    // Worked example: ids 5 (indirect), 3 (direct), 5 (direct) sort to 3d, 5d, 5i. std::unique
    // keeps the first of each run of equal ids, so 3d and 5d remain.
    std::stable_sort(records.begin(), records.end(),
                     [](const FileDataRecord& a, const FileDataRecord& b) {
                         if (a.mFileId != b.mFileId) {
                             return a.mFileId < b.mFileId;
                         }
                         // A direct match orders before an indirect one with the same id; two of
                         // the same kind compare equal, and the stable sort keeps their input
                         // order.
                         return a.mDirectMatch && !b.mDirectMatch;
                     });
    records.erase(std::unique(records.begin(), records.end(),
                              [](const FileDataRecord& a, const FileDataRecord& b) {
                                  return a.mFileId == b.mFileId;
                              }),
                  records.end());
}

} // namespace

void TColorsLabelDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KColorsLabelStatements);
}

// Maps the filter to a file-kind mask. An unset filter keeps every kind. Kinds 2 and 3, or device
// type 1, take the filter's own mask less plug-ins and folders. Kind 1 takes the drum-chain kinds,
// and any other kind keeps every kind. The chosen mask then goes through SExcludeFileKinds.
std::int32_t TColorsLabelDbComponent::FileKindsOfFilter(const THotSwapFilter& filter) {
    std::int32_t kinds = KAllFileKinds;
    if (!filter.IsSet()) {
        kinds = KAllFileKinds;
    } else if (filter.mKind == 2 || filter.mKind == 3 || filter.mDeviceType == 1) {
        kinds = filter.mFileKindMask & ~KPluginAndFolderKinds;
    } else if (filter.mKind == 1) {
        kinds = KDrumChainFileKinds;
    }
    return SExcludeFileKinds(kinds);
}

// Builds the statement for the colour rows without running it; the caller owns it and hands it to
// ReadRows. The cases are: unset filter with or without search text, then set filters split by
// kind 1 or device type 1, kind 2, kind 3 and the rest.
TPtr<TDbStatement> TColorsLabelDbComponent::ColourStatement(std::int32_t colorIndex,
                                                            const std::string& searchText,
                                                            const THotSwapFilter& filter) {
    const std::int32_t mask = ColorUtils::ColorMaskOfIndex(colorIndex);
    const std::int32_t kinds = FileKindsOfFilter(filter);
    // SearchTextWeight is taken as a bool; any nonzero weight chooses the statements that bind
    // :pattern.
    const bool search = SearchTextWeight(searchText);
    if (!filter.IsSet()) {
        if (search) {
            TLabelQuery query(*mDatabase, KAllFilesOrFoldersForColorsAndMask_FilteredQuery);
            query->Bind(":pattern", searchText)->Bind(":colormask", mask)->Bind(":filekind", kinds);
            BindFileTypeCodes(query);
            return query.TakeStatement();
        }
        TLabelQuery query(*mDatabase, KAllFilesOrFoldersForColorsAndMaskQuery);
        query->Bind(":colormask", mask)->Bind(":filekind", kinds);
        return query.TakeStatement();
    }
    if (search) {
        // When both kind 1 and device type 1 hold, kind 1 wins and the chain statement is chosen.
        if (filter.mKind == 1 || filter.mDeviceType == 1) {
            TLabelQuery query(*mDatabase, filter.mKind == 1
                                              ? KHotSwapDevicesInInstrumentChainColors_FilteredQuery
                                              : KHotSwapDevicesInInstrumentColors_FilteredQuery);
            query->Bind(":devicetype", filter.mDeviceType)
                ->Bind(":colormask", mask)
                ->Bind(":pattern", searchText)
                ->Bind(":filekind", kinds);
            BindFileTypeCodes(query);
            return query.TakeStatement();
        }
        if (filter.mKind == 2) {
            TLabelQuery query(*mDatabase, KHotSwapByFileTypeColors_FilteredQuery);
            query->Bind(":pattern", searchText)->Bind(":colormask", mask)->Bind(":filekind", kinds);
            return query.TakeStatement();
        }
        // Kind 3 with search text lists no colour rows; the null statement makes ReadRows return
        // an empty list.
        if (filter.mKind == 3) {
            return {};
        }
        // This fallback statement binds no :filekind, so the filter's kinds play no part here.
        TLabelQuery query(*mDatabase, KHotSwapDevicesColors_FilteredQuery);
        query->Bind(":devicetype", filter.mDeviceType)
            ->Bind(":colormask", mask)
            ->Bind(":pattern", searchText);
        BindFileTypeCodes(query);
        return query.TakeStatement();
    }
    if (filter.mKind == 1 || filter.mDeviceType == 1) {
        TLabelQuery query(*mDatabase, filter.mKind == 1
                                          ? KHotSwapDevicesInInstrumentChainColorsQuery
                                          : KHotSwapDevicesInInstrumentQuery);
        query->Bind(":devicetype", filter.mDeviceType)
            ->Bind(":colormask", mask)
            ->Bind(":filekind", kinds);
        return query.TakeStatement();
    }
    // Without search text, kind 3 shares the by-file-type statement with kind 2, unlike the search
    // branch above.
    if (filter.mKind == 2 || filter.mKind == 3) {
        TLabelQuery query(*mDatabase, KHotSwapByFileTypeColorsQuery);
        query->Bind(":colormask", mask)->Bind(":filekind", kinds);
        return query.TakeStatement();
    }
    // Only the device type and the colour mask narrow this statement.
    TLabelQuery query(*mDatabase, KHotSwapDevicesColorsQuery);
    query->Bind(":devicetype", filter.mDeviceType)->Bind(":colormask", mask);
    return query.TakeStatement();
}

// An unset filter and kind 3 read plug-ins without a device type; every other set filter binds the
// filter's device type. With search text, the preset kinds of the plug-ins label are bound as
// well.
TPtr<TDbStatement> TColorsLabelDbComponent::PluginStatement(std::int32_t colorIndex,
                                                            const std::string& searchText,
                                                            const THotSwapFilter& filter) {
    const std::int32_t mask = ColorUtils::ColorMaskOfIndex(colorIndex);
    const bool search = SearchTextWeight(searchText);
    if (!filter.IsSet() || filter.mKind == 3) {
        if (search) {
            TLabelQuery query(*mDatabase, KLoadEnabledColorsPlugins_FilterSearchQuery);
            query->Bind(":pattern", searchText)
                ->Bind(":colormask", mask)
                ->Bind(":presetfilekind", TPluginsLabelDbComponent::KPresetFileKinds);
            return query.TakeStatement();
        }
        TLabelQuery query(*mDatabase, KLoadEnabledColorsPluginsQuery);
        query->Bind(":colormask", mask);
        return query.TakeStatement();
    }
    if (search) {
        TLabelQuery query(*mDatabase, KLoadEnabledColorsPlugins_SearchHotswapQuery);
        query->Bind(":pattern", searchText)
            ->Bind(":devicetype", filter.mDeviceType)
            ->Bind(":colormask", mask)
            ->Bind(":presetfilekind", TPluginsLabelDbComponent::KPresetFileKinds);
        return query.TakeStatement();
    }
    TLabelQuery query(*mDatabase, KLoadEnabledColorsPlugins_HotswapQuery);
    query->Bind(":devicetype", filter.mDeviceType)->Bind(":colormask", mask);
    return query.TakeStatement();
}

// Always runs the statement that binds :pattern, so it is only reached when there is search text.
// A search text SQLite cannot parse gives an empty list through ReadRows.
std::vector<FileDataRecord> TColorsLabelDbComponent::DevicesOfTypeWithMatchingPresets(
    std::int32_t colorIndex, const std::string& searchText, std::int32_t deviceType,
    std::int32_t groupId) {
    const std::int32_t mask = ColorUtils::ColorMaskOfIndex(colorIndex);
    TLabelQuery query(*mDatabase, KDevicesOfTypeWithMatchingPresetsInVirtualFolders);
    query->Bind(":pattern", searchText)
        ->Bind(":colormask", mask)
        ->Bind(":devicetype", deviceType)
        ->Bind(":groupid", groupId);
    BindFileTypeCodes(query);
    return ReadRows(query.TakeStatement(), SQueryToFileDataVector);
}

// Device rows for a set filter. Kind 1 lists type-1 devices from the instrument preset group, less
// the record named Thumpkit. Otherwise the device type picks the group: 0 lists nothing, 2 uses
// the audio-effect group, 4 the MIDI-effect group, and any other type the instrument group.
std::vector<FileDataRecord>
TColorsLabelDbComponent::HotSwapDeviceRows(std::int32_t colorIndex, const std::string& searchText,
                                           const THotSwapFilter& filter) {
    ColorUtils::ColorMaskOfIndex(colorIndex);
    if (filter.mKind == 1) {
        std::vector<FileDataRecord> rows =
            DevicesOfTypeWithMatchingPresets(colorIndex, searchText, 1, KInstrumentPresetGroup);
        // The whole name is compared, so only an exact, case-sensitive match is dropped.
        std::erase_if(rows, [](const FileDataRecord& record) {
            return record.mName.View() == std::u16string_view(u"Thumpkit");
        });
        return rows;
    }
    switch (filter.mDeviceType) {
    case 0:
        return {};
    case 2:
        return DevicesOfTypeWithMatchingPresets(colorIndex, searchText, 2, KAudioEffectPresetGroup);
    case 4:
        return DevicesOfTypeWithMatchingPresets(colorIndex, searchText, 4, KMidiEffectPresetGroup);
    default:
        return DevicesOfTypeWithMatchingPresets(colorIndex, searchText, filter.mDeviceType,
                                                KInstrumentPresetGroup);
    }
}

// Colour rows come first. With search text, the device rows join them, and MergeByFileId sorts by
// file id and keeps one record per id. Plug-in rows are appended after the merge and take no part
// in it.
std::vector<FileDataRecord>
TColorsLabelDbComponent::ColorsLabelQuery(std::int32_t colorIndex, const std::string& searchText,
                                          const THotSwapFilter& filter) {
    ColorUtils::ColorMaskOfIndex(colorIndex);
    std::vector<FileDataRecord> result =
        ReadRows(ColourStatement(colorIndex, searchText, filter), SQueryToFileDataVector);
    if (SearchTextWeight(searchText)) {
        if (filter.IsSet()) {
            Append(result, HotSwapDeviceRows(colorIndex, searchText, filter));
        } else {
            // With no filter, all three device types are searched, each in its own preset group.
            Append(result, DevicesOfTypeWithMatchingPresets(colorIndex, searchText, 1,
                                                            KInstrumentPresetGroup));
            Append(result, DevicesOfTypeWithMatchingPresets(colorIndex, searchText, 2,
                                                            KAudioEffectPresetGroup));
            Append(result, DevicesOfTypeWithMatchingPresets(colorIndex, searchText, 4,
                                                            KMidiEffectPresetGroup));
        }
        MergeByFileId(result);
    }
    // A set filter of kind 2 lists no plug-ins.
    if (!filter.IsSet() || filter.mKind != 2) {
        Append(result, ReadRows(PluginStatement(colorIndex, searchText, filter),
                                SQueryToPluginFileDataVector));
    }
    return result;
}

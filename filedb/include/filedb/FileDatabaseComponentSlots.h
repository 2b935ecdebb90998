#pragma once
// The nineteen places of the file database's components, in the order in which every hook runs.
// A component takes its place when it is built; until then its place stays empty and the hooks
// pass it by.

#include <cstddef>

enum class TFileDatabaseComponentSlot : std::size_t {
    Metadata,
    Cleanup,
    SoundsLabel,
    DevicesLabel,
    ByFileTypeLabel,
    Crate,
    TemplatesLabel,
    MatchFiles,
    DeviceEnvironmentLabel,
    DeviceEnvironmentCommon,
    DrumsLabel,
    PluginsLabel,
    PluginsScan,
    FetchUserFolder,
    OptimizerStats,
    ColorsLabel,
    ImportExport,
    PackLabel,
    SoundAnalysis,
};

inline constexpr std::size_t KFileDatabaseComponentCount = 19;

#pragma once
// What the file database's queries need of a file type's four-character code: a sorting weight
// for each kind of browser label, a short display name and the file-kind bit stored with each
// file. Fixed decisions over the code; a code that is no case is logged ("Unknown file typeId: ")
// and answered by the fallback: 99, the empty text, 0.

#include <cstdint>

std::int32_t sortingWeight_default(std::uint32_t fileType);
std::int32_t sortingWeight_drumsLabel(std::uint32_t fileType, std::uint32_t subtype);
std::int32_t sortingWeight_oxelLabel(std::uint32_t fileType, std::uint32_t subtype);
// Static text, never null. Clips, sets and hosted-environment devices by subtype, plug-ins by
// their kestrun::velm_library::PluginFormat.
const char* fileTypeShortName(std::uint32_t fileType, std::uint32_t subtype,
                              std::int32_t pluginFormat);
// One bit per kind, so that a query tests a set of kinds with one mask; 0 for other types.
std::int32_t fileKindForFileType(std::uint32_t fileType);

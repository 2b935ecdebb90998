#pragma once
// The two texts of a file's search row: `sys` (name, type short name and the device texts) and
// `tags` (the descriptive values). Each value is appended after one blank, keys in ascending key
// order; the tokenizer does the splitting into words.

#include <kestrun/velm_library/Metadata.h>
#include <kestrun/velm_library/MetadataKeys.h>

#include <core/TString.h>

#include <optional>
#include <set>
#include <string>

// The keys whose values are appended to `sys`: 'DvCN', 'DvAN', 'DvTy', 'DvVP'. Built once, also
// when several threads ask first at the same time.
const std::set<kestrun::velm_library::MetadataKeyId>& SSearchSysKeys();
// The keys whose values make up `tags`: author, title, album, artist, description, location,
// year, vendor, genre, annotation and the two pack keys 'PaSr' and 'PaVn'.
const std::set<kestrun::velm_library::MetadataKeyId>& SSearchTagKeys();

// The name; a blank and the short name when there is one; then the values of the sys keys.
TString SSearchSysText(const TString& name, const char* typeShortName,
                       const std::optional<kestrun::velm_library::Metadata>& metadata);
// The values of the tag keys; the empty text without any.
TString SSearchTagsText(const std::optional<kestrun::velm_library::Metadata>& metadata);
// Appends a blank and each value of the keys in the set: integers in decimal, texts converted
// from UTF-8.
void SAppendSearchValues(std::u16string& builder,
                         const std::optional<kestrun::velm_library::Metadata>& metadata,
                         const std::set<kestrun::velm_library::MetadataKeyId>& keys);

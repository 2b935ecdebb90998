/*
 * Builds the texts a search indexes from a file's name, its type short name and the metadata
 * values under two fixed key sets, the system keys and the tag keys. Both builders go through
 * SAppendSearchValues, which appends each matching value after a single space, writing integers in
 * decimal and converting texts from UTF-8.
 */
#include <filedb/SearchAggregationText.h>

#include <kestrun/estd/variant.h>

#include <cstdint>
#include <string>

using kestrun::velm_library::makeMetadataKeyId;
using kestrun::velm_library::Metadata;
using kestrun::velm_library::MetadataKeyId;

// A function-local static, built on the first call and shared by every later one.
const std::set<MetadataKeyId>& SSearchSysKeys() {
    static const std::set<MetadataKeyId> keys{makeMetadataKeyId("DvCN"), makeMetadataKeyId("DvAN"),
                                              makeMetadataKeyId("DvTy"), makeMetadataKeyId("DvVP")};
    return keys;
}

const std::set<MetadataKeyId>& SSearchTagKeys() {
    static const std::set<MetadataKeyId> keys{
        makeMetadataKeyId("auth"), makeMetadataKeyId("titl"), makeMetadataKeyId("albm"),
        makeMetadataKeyId("arts"), makeMetadataKeyId("desc"), makeMetadataKeyId("loct"),
        makeMetadataKeyId("year"), makeMetadataKeyId("vend"), makeMetadataKeyId("genr"),
        makeMetadataKeyId("Anno"), makeMetadataKeyId("PaSr"), makeMetadataKeyId("PaVn")};
    return keys;
}

void SAppendSearchValues(std::u16string& builder, const std::optional<Metadata>& metadata,
                         const std::set<MetadataKeyId>& keys) {
    if (!metadata) {
        return;
    }
    // Values come in mValues' own key order, not the key set's order. A value set that holds
    // neither integers nor texts adds nothing; integers {3, 12} append " 3 12".
    for (const auto& [key, values] : metadata->mValues) {
        if (!keys.contains(key)) {
            continue;
        }
        if (const auto* integers = kestrun::estd::get_if<std::set<std::int64_t>>(&values)) {
            for (const std::int64_t value : *integers) {
                builder += u' ';
                builder += TString::FromInt64(value).View();
            }
        } else if (const auto* texts = kestrun::estd::get_if<std::set<std::string>>(&values)) {
            for (const std::string& value : *texts) {
                builder += u' ';
                builder += TString::FromUtf8(value).View();
            }
        }
    }
}

TString SSearchSysText(const TString& name, const char* typeShortName,
                       const std::optional<Metadata>& metadata) {
    // The name comes first with no leading space, so an empty name leaves the text starting with a
    // space before any value.
    std::u16string builder(name.View());
    // A null type name adds nothing.
    if (typeShortName != nullptr) {
        builder += u' ';
        builder += TString::FromUtf8(typeShortName).View();
    }
    SAppendSearchValues(builder, metadata, SSearchSysKeys());
    return TString(builder);
}

TString SSearchTagsText(const std::optional<Metadata>& metadata) {
    std::u16string builder;
    SAppendSearchValues(builder, metadata, SSearchTagKeys());
    return TString(builder);
}

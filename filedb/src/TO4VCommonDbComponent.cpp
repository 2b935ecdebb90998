/*
 * Registers the two subtype statements and returns the ids of files with a given subtype. When a
 * product id is given, the statement narrows the match by that product id as well.
 */
#include <filedb/TO4VCommonDbComponent.h>

#include <filedb/DeviceEnvironmentLabelStatements.h>
#include <filedb/LabelQuery.h>
#include <filedb/RowReaders.h>
#include <filedb/TFileDatabase.h>

#include <array>

namespace {

const auto KO4VCommonStatements = std::to_array<TNamedStatement>({
    {"KO4VSubtypeQuery", KO4VSubtypeQuery},
    {"KO4VSubtypeWithProductIdQuery", KO4VSubtypeWithProductIdQuery},
});

} // namespace

void TO4VCommonDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KO4VCommonStatements);
}

std::vector<std::int32_t>
TO4VCommonDbComponent::FilesWithSubtype(std::int32_t subtype,
                                        std::optional<std::int32_t> productId) {
    // With a product id present, the statement that also binds :productid runs; otherwise only
    // :subtype is bound.
    if (productId) {
        TLabelQuery query(*mDatabase, KO4VSubtypeWithProductIdQuery);
        query->Bind(":subtype", subtype)->Bind(":productid", *productId);
        return query.Read(SQueryToFileIdVector);
    }
    TLabelQuery query(*mDatabase, KO4VSubtypeQuery);
    query->Bind(":subtype", subtype);
    return query.Read(SQueryToFileIdVector);
}

#pragma once
// The sounds label: instruments grouped by the category folders that the virtual folders of
// group 1 name (tag folders).

#include <filedb/FileRecords.h>
#include <filedb/THotSwapFilter.h>
#include <filedb/TLabelDbComponent.h>

#include <core/TString.h>

#include <string>
#include <vector>

class TSoundsLabelDbComponent final : public TLabelDbComponent {
public:
    using TLabelDbComponent::TLabelDbComponent;
    TSoundsLabelDbComponent(const TSoundsLabelDbComponent&) = delete;
    TSoundsLabelDbComponent& operator=(const TSoundsLabelDbComponent&) = delete;

    void RegisterStatements() override;

    // The names of the tag folders that hold instruments, in table order. Empty, without a
    // query, unless the filter is unset, asks for instruments or is of kind 3.
    std::vector<TString> FindTagFolders(const std::string& searchText,
                                        const THotSwapFilter& filter);
    // The instruments in the folders that the tag folder names.
    std::vector<FileDataRecord> FindFilesForTagFolder(const TString& virtualFolderName,
                                                      const std::string& searchText);
};

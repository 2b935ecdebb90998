#pragma once
// Stand-ins for what the host and the browser's facade register: a properties reader that
// answers from a table of files, and a facade that answers from tables of stored locations and
// metadata. Each guard installs its stand-in and empties the slot again.

#include <kestrun/velm_library/BrowserFacade.h>
#include <kestrun/velm_library/FolderKinds.h>
#include <kestrun/velm_library/FolderProperties.h>

#include <core/TException.h>
#include <core/TLocalizedText.h>
#include <core/TPtr.h>
#include <kestrun/filesystem/Path.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace velm_test {

namespace kfs = kestrun::filesystem;

// Reads the records set for properties files; a file without a record fails the read.
class StubPropertiesReader final : public IFolderPropertiesReader {
public:
    bool Read(const kfs::path& file, TFolderProperties& properties) override {
        reads.push_back(file);
        if (throws) {
            throw TException(TLocalizedText("Properties file damaged"));
        }
        const auto found = records.find(file);
        if (found == records.end()) {
            // A failing reader may have touched the record already.
            properties.mTemplates = true;
            return false;
        }
        properties = found->second;
        return true;
    }

    std::map<kfs::path, TFolderProperties> records;
    std::vector<kfs::path> reads;
    bool throws = false;
};

class ScopedPropertiesReader {
public:
    ScopedPropertiesReader() : mReader(new StubPropertiesReader()) {
        SSetFolderPropertiesReader(mReader);
    }
    ~ScopedPropertiesReader() { SSetFolderPropertiesReader(nullptr); }
    ScopedPropertiesReader(const ScopedPropertiesReader&) = delete;
    ScopedPropertiesReader& operator=(const ScopedPropertiesReader&) = delete;

    StubPropertiesReader* operator->() const { return mReader.Get(); }

private:
    TPtr<StubPropertiesReader> mReader;
};

// The facade's look-ups from tables; its folder properties read through the library and turn
// a record into a fixed change set that names the record's device identifier.
class StubFileSystem final : public TFileSystem, public IFolderProperties {
public:
    TFileLocation FindOrResolveFile(const kfs::path& path) override {
        const auto found = locations.find(path);
        return found != locations.end() ? found->second : TFileLocation();
    }
    kestrun::estd::optional<kestrun::velm_library::Metadata>
    GetFileInfoWithMetadata(const kfs::path& path) override {
        const auto found = metadata.find(path);
        if (found == metadata.end()) {
            return kestrun::estd::nullopt;
        }
        return found->second;
    }
    TInterfacePtr<IFolderProperties> AsFolderProperties2() override {
        return TInterfacePtr<IFolderProperties>(this);
    }

    TFolderProperties GetFolderProperties(const kfs::path& folder) override {
        return SGetFolderProperties(this, folder);
    }
    bool ReadFolderProperties(const kfs::path& folder, TFolderProperties& properties) override {
        if (throwsOnRead) {
            throw TException(TLocalizedText("Folder vanished"));
        }
        return SReadFolderProperties(folder, properties);
    }
    void UpdateFolderMetadata(const kfs::path&) override {}
    kestrun::velm_library::MetadataChanges
    MetadataChangesForFolderProperties(const kfs::path& folder,
                                       const TFolderProperties& properties) override {
        using kestrun::velm_library::makeMetadataKeyId;
        kestrun::velm_library::MetadataChanges changes;
        changes.deleteAllForKey(makeMetadataKeyId("FoPr"));
        if (!properties.mDeviceIdentifier.View().empty()) {
            changes.deleteAllForKey(makeMetadataKeyId("DvId"));
            changes.addValue(makeMetadataKeyId("DvId"), properties.mDeviceIdentifier.ToStdString());
        }
        changes.mFileType = SFolderFileTypeFromProperties(folder, properties);
        return changes;
    }

    std::map<kfs::path, TFileLocation> locations;
    std::map<kfs::path, kestrun::velm_library::Metadata> metadata;
    bool throwsOnRead = false;
};

class ScopedFileSystem {
public:
    ScopedFileSystem() : mFileSystem(new StubFileSystem()) {
        Current() = mFileSystem.Get();
        SSetFileSystemProvider([]() -> TFileSystem* { return Current(); });
    }
    ~ScopedFileSystem() {
        SSetFileSystemProvider(nullptr);
        Current() = nullptr;
    }
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

    StubFileSystem* operator->() const { return mFileSystem.Get(); }
    StubFileSystem* Get() const { return mFileSystem.Get(); }

private:
    static StubFileSystem*& Current() {
        static StubFileSystem* current = nullptr;
        return current;
    }

    TPtr<StubFileSystem> mFileSystem;
};

inline void MakeFile(const std::filesystem::path& path, const std::string& content = "") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A folder with both information files inside "Kestrun Folder Info".
inline void MakeInfoFiles(const std::filesystem::path& folder) {
    MakeFile(folder / "Kestrun Folder Info" / "Properties.cfg", "properties");
    MakeFile(folder / "Kestrun Folder Info" / "Metadata.cfg", "metadata");
}

inline void MakeProject(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "Kestrun Project Info");
}

} // namespace velm_test

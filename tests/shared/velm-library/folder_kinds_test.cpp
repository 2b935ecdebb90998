/*
 * Checks how folders are classified by names, information files and folder properties. After the
 * name constants are checked as texts, tests build small trees in a temporary directory. They
 * query property and metadata files, folder kinds, and properties read through the reader that
 * velm_test::ScopedPropertiesReader installs for its scope; that reader answers from records keyed
 * by properties file path. SGetFolderProperties is also tested against metadata stored in a
 * ScopedFileSystem facade, which it uses only while the stored time matches the file.
 * SFolderPropertiesFromMetadata is checked key by key.
 */
#include "folder_test_support.h"

#include <kestrun/velm_library/FolderKinds.h>

#include <kestrun_test/TempDir.h>

#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathString.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kfs = kestrun::filesystem;
namespace kv = kestrun::velm_library;
using velm_test::MakeFile;
using velm_test::MakeInfoFiles;
using velm_test::MakeProject;

namespace {

// Each path constant must hold exactly this text, because it decides which files on disk are
// found.
TEST(FolderNames, Texts) {
    const struct {
        const kfs::path& name;
        const char* text;
    } cases[] = {
        {KPropertiesFileName, "Properties.cfg"},
        {KFolderInfoFolderName, "Kestrun Folder Info"},
        {KMetadataFileName, "Metadata.cfg"},
        {KProjectInfoFolderName, "Kestrun Project Info"},
        {KProjectInfoFileName, "Kestrun Project Info.cfg"},
        {KPresetInfoName, ".KestrunPresetInfo"},
        {KBackupFolderName, "Backup"},
        {KTemplatesFolderName, "Templates"},
        {KLegacyPackDataFolderName, "Legacy Pack Data"},
        {KPreviewsFolderName, "Previews"},
        {KDefaultPluginConfigFileName, "Default.kppc"},
        {KDefaultsFolderName, "Defaults"},
        {KLessonsFolderName, "Lessons"},
        {KTuningsFolderName, "Tunings"},
        {KVirtualFoldersFileName, "VirtualFolders.cfg"},
        {KCacheFileName, "Cache.cfg"},
        {KFeaturesFileName, "Features.json"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.name.native(), c.text);
    }
}

// Each TString twin must equal its path as converted by StringFromPath, so path text built from
// the twins reaches the same files.
TEST(FolderNames, TextTwinsEqualTheirPaths) {
    const struct {
        const TString& text;
        const kfs::path& name;
    } cases[] = {
        {KProjectInfoFolderNameText, KProjectInfoFolderName},
        {KFolderInfoFolderNameText, KFolderInfoFolderName},
        {KLegacyPackDataFolderNameText, KLegacyPackDataFolderName},
        {KPreviewsFolderNameText, KPreviewsFolderName},
        {KPropertiesFileNameText, KPropertiesFileName},
        {KPresetInfoNameText, KPresetInfoName},
        {KMetadataFileNameText, KMetadataFileName},
        {KVirtualFoldersFileNameText, KVirtualFoldersFileName},
        {KLessonsFolderNameText, KLessonsFolderName},
        {KDefaultsFolderNameText, KDefaultsFolderName},
        {KBackupFolderNameText, KBackupFolderName},
        {KTemplatesFolderNameText, KTemplatesFolderName},
        {KDefaultPluginConfigFileNameText, KDefaultPluginConfigFileName},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kfs::StringFromPath(c.name), c.text) << c.name.native();
    }
}

class FolderKindTree : public testing::Test {
protected:
    // P and Std name the same place under the temporary root. Std is for building the tree with
    // std::filesystem, and P is for the library calls, which take kfs::path.
    kfs::path P(const std::string& relative) const { return kfs::path(mDir.file(relative)); }
    std::filesystem::path Std(const std::string& relative) const { return mDir.root() / relative; }

    kestrun_test::TempDir mDir{"folderkinds"};
};

TEST_F(FolderKindTree, InformationFiles) {
    std::filesystem::create_directories(Std("plain"));
    MakeInfoFiles(Std("both"));
    // onlyProperties has no metadata file, and in folderAsFile the name Properties.cfg is a
    // directory. So neither folder counts as having information files.
    MakeFile(Std("onlyProperties/Kestrun Folder Info/Properties.cfg"));
    std::filesystem::create_directories(Std("folderAsFile/Kestrun Folder Info/Properties.cfg"));
    MakeFile(Std("folderAsFile/Kestrun Folder Info/Metadata.cfg"));

    // Each lookup returns the file's full path when the file exists and an empty path otherwise.
    // SHasFolderInfoFiles needs both files, and a directory with a file's name does not count.
    EXPECT_EQ(SFolderPropertiesFile(P("both")),
              P("both") / "Kestrun Folder Info" / "Properties.cfg");
    EXPECT_EQ(SFolderMetadataFile(P("both")), P("both") / "Kestrun Folder Info" / "Metadata.cfg");
    EXPECT_TRUE(SHasFolderInfoFiles(P("both")));

    EXPECT_TRUE(SFolderPropertiesFile(P("plain")).empty());
    EXPECT_FALSE(SHasFolderInfoFiles(P("plain")));
    EXPECT_FALSE(SFolderPropertiesFile(P("onlyProperties")).empty());
    EXPECT_TRUE(SFolderMetadataFile(P("onlyProperties")).empty());
    EXPECT_FALSE(SHasFolderInfoFiles(P("onlyProperties")));
    EXPECT_TRUE(SFolderPropertiesFile(P("folderAsFile")).empty());
    EXPECT_FALSE(SHasFolderInfoFiles(P("folderAsFile")));
    EXPECT_FALSE(SHasFolderInfoFiles(P("missing")));

    // A path text built from the text names reaches the same files.
    TString info = kfs::StringFromPath(P("both"));
    // Text joined with AppendBackslash between names and turned back by PathFromString must equal
    // the path-built result.
    info.AppendBackslash() += KFolderInfoFolderNameText;
    info.AppendBackslash();
    EXPECT_EQ(kfs::PathFromString(info + KPropertiesFileNameText),
              SFolderPropertiesFile(P("both")));
    EXPECT_EQ(kfs::PathFromString(info + KMetadataFileNameText), SFolderMetadataFile(P("both")));
}

TEST_F(FolderKindTree, KindsWithoutAReader) {
    MakeProject(Std("Song"));
    std::filesystem::create_directories(Std("Song/Backup"));
    std::filesystem::create_directories(Std("Song/backup"));
    std::filesystem::create_directories(Std("Song/Templates"));
    std::filesystem::create_directories(Std("Song/Samples"));
    MakeFile(Std("FileProject/Kestrun Project Info.cfg"));
    MakeProject(Std("Song/Backup2/Backup"));
    MakeProject(Std("Outer"));
    MakeProject(Std("Outer/Backup"));
    MakeInfoFiles(Std("Library"));
    std::filesystem::create_directories(Std("Library/Templates"));
    std::filesystem::create_directories(Std("Plain/Templates"));
    std::filesystem::create_directories(Std("Plain/Backup"));
    MakeFile(Std("Song2/Templates"));
    MakeProject(Std("Song2"));
    MakeFile(Std("NotAFolder/Kestrun Project Info"));

    // Song, and FileProject with only the project info file, get 72. A Backup directly inside a
    // project gets 75 however the path is spelled, with a trailing slash, . or .. included.
    // Templates gets 76 inside a project or inside a folder with information files, but 71 in a
    // plain folder. A file named Kestrun Project Info, without .cfg, is not enough for a project.
    const struct {
        const char* relative;
        std::int32_t kind;
    } cases[] = {
        {"Song", 72},
        {"FileProject", 72},
        {"Song/Backup", 75},
        {"Song/Backup/", 75},
        {"Song/./Backup", 75},
        {"Song/Samples/../Backup", 75},
        // The name comparison keeps letter case.
        {"Song/backup", 71},
        {"Song/Templates", 76},
        {"Song/Samples", 71},
        // The project test comes first.
        {"Outer/Backup", 72},
        {"Library/Templates", 76},
        {"Plain/Templates", 71},
        {"Plain/Backup", 71},
        {"Plain", 71},
        {"NotAFolder", 71},
        {"missing", 71},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SFolderFileType(P(c.relative)), c.kind) << c.relative;
    }
    // A file named Templates is never a templates folder.
    EXPECT_FALSE(SIsTemplatesFolder(P("Song2/Templates")));
    EXPECT_TRUE(SIsTemplatesFolder(P("Song/Templates")));
    EXPECT_TRUE(SIsBackupFolder(P("Song/Backup")));
    // Backup counts only when its direct parent is a project; Backup2 is not one, even though Song
    // above it is.
    EXPECT_FALSE(SIsBackupFolder(P("Song/Backup2/Backup")));
    EXPECT_FALSE(SIsProjectFolder(kfs::path()));
    EXPECT_FALSE(SIsProjectFolder(kfs::path("/")));
}

TEST_F(FolderKindTree, KindsFromTheProperties) {
    velm_test::ScopedPropertiesReader reader;
    // Creates the information files and stores the record under that folder's properties file
    // path, which is the key the reader answers to.
    const auto withProperties = [&](const std::string& relative, TFolderProperties properties) {
        MakeInfoFiles(Std(relative));
        reader->records[SFolderPropertiesFile(P(relative))] = properties;
    };
    TFolderProperties device;
    device.mDeviceIdentifier = TString("device:vst:instr:Synth");
    TFolderProperties devicePack = device;
    devicePack.mPackUniqueId = TString("pack:1");
    TFolderProperties pack;
    pack.mPackUniqueId = TString("pack:1");
    pack.mTemplates = true;
    TFolderProperties templates;
    templates.mTemplates = true;
    TFolderProperties plain;
    plain.mProtected = true;

    withProperties("Device", device);
    withProperties("DevicePack", devicePack);
    withProperties("Pack", pack);
    withProperties("Anything", templates);
    MakeProject(Std("Song"));
    withProperties("Song", plain);
    withProperties("Song/Backup", plain);
    // The reader fails for this one; the names decide.
    MakeProject(Std("Unread"));
    MakeInfoFiles(Std("Unread"));
    // No properties file: the reader is not asked.
    std::filesystem::create_directories(Std("NoFile"));

    // Device wins over pack, so DevicePack gets 73 like Device. Pack, which has templates set as
    // well, gets 74, and templates alone gets 76. Song's properties carry only the protected flag,
    // so the project test still decides.
    const struct {
        const char* relative;
        std::int32_t kind;
    } cases[] = {
        {"Device", 73}, {"DevicePack", 73},  {"Pack", 74},   {"Anything", 76},
        {"Song", 72},   {"Song/Backup", 75}, {"Unread", 72}, {"NoFile", 71},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SFolderFileType(P(c.relative)), c.kind) << c.relative;
    }
    // Seven reads: one for each folder with information files, Unread included, and none for
    // NoFile.
    EXPECT_EQ(reader->reads.size(), 7u);

    // The same decision from a record already read.
    EXPECT_EQ(SFolderFileTypeFromProperties(P("NoFile"), devicePack), 73);
    EXPECT_EQ(SFolderFileTypeFromProperties(P("NoFile"), templates), 76);
    EXPECT_EQ(SFolderFileTypeFromProperties(P("Song"), TFolderProperties()), 72);
    EXPECT_EQ(SFolderFileTypeFromProperties(P("NoFile"), TFolderProperties()), 71);
}

TEST_F(FolderKindTree, ReadFolderPropertiesFillsOnlyOnSuccess) {
    MakeInfoFiles(Std("Good"));
    MakeInfoFiles(Std("Bad"));
    // caller starts with a vendor that no stored record has, which shows when the record is
    // overwritten.
    TFolderProperties caller;
    caller.mSourceVendor = TString("kept");

    // No reader registered.
    EXPECT_FALSE(SReadFolderProperties(P("Good"), caller));

    velm_test::ScopedPropertiesReader reader;
    TFolderProperties stored;
    stored.mPackDisplayName = TString("Essentials");
    stored.mPackVersion = {1, 2, 3};
    reader->records[SFolderPropertiesFile(P("Good"))] = stored;

    // Bad has information files but no stored record, so the read fails and caller keeps its old
    // values.
    EXPECT_FALSE(SReadFolderProperties(P("Bad"), caller));
    EXPECT_EQ(caller.mSourceVendor.ToStdString(), "kept");
    EXPECT_FALSE(caller.mTemplates);

    reader->throws = true;
    EXPECT_FALSE(SReadFolderProperties(P("Good"), caller));
    EXPECT_EQ(caller.mSourceVendor.ToStdString(), "kept");
    reader->throws = false;

    // On success the whole record replaces caller, so the vendor becomes empty because the stored
    // record has none.
    ASSERT_TRUE(SReadFolderProperties(P("Good"), caller));
    EXPECT_EQ(caller.mPackDisplayName.ToStdString(), "Essentials");
    EXPECT_EQ(caller.mPackVersion.minor, 2);
    EXPECT_EQ(caller.mSourceVendor.ToStdString(), "");
}

class GetFolderProperties : public FolderKindTree {
protected:
    void SetUp() override {
        MakeInfoFiles(Std("Pack"));
        mPropertiesFile = SFolderPropertiesFile(P("Pack"));
        std::error_code code;
        // The properties file time is set to KFileTime seconds, expressed in the library's ticks,
        // so StoreLocation can record a matching or older time. The assert stops the test if the
        // time cannot be set.
        kfs::last_write_time(mPropertiesFile, KFileTime * kfs::kTicksPerSecond, code);
        ASSERT_FALSE(code);
        mFromFile.mPackUniqueId = TString("from-file");
        // PaId is a property key, so stored metadata holding it counts as stored folder
        // properties.
        mStored.setValue(kv::makeMetadataKeyId("PaId"), std::string("from-database"));
    }

    void StoreLocation(std::int64_t time) {
        // Records the properties file in the facade's location table with the given time in
        // seconds.
        mFileSystem->locations[mPropertiesFile] = TFileLocation{mPropertiesFile, time, 10, 0};
    }

    static constexpr std::int64_t KFileTime = 1'650'000'000;
    kfs::path mPropertiesFile;
    TFolderProperties mFromFile;
    kv::Metadata mStored;
    velm_test::ScopedFileSystem mFileSystem;
};

TEST_F(GetFolderProperties, StoredMetadataOnlyWhileTheFileTimeMatches) {
    // Without a reader nothing is read, not even the database.
    mFileSystem->metadata[P("Pack")] = mStored;
    StoreLocation(KFileTime);
    // Without a reader, the result is the default record even though the facade holds matching
    // metadata.
    EXPECT_EQ(SGetFolderProperties(mFileSystem.Get(), P("Pack")).mPackUniqueId.ToStdString(), "");

    velm_test::ScopedPropertiesReader reader;
    reader->records[mPropertiesFile] = mFromFile;
    // With a reader, a matching time and a property key in the stored metadata, the value comes
    // from the database and the reader is never called.
    EXPECT_EQ(SGetFolderProperties(mFileSystem.Get(), P("Pack")).mPackUniqueId.ToStdString(),
              "from-database");
    EXPECT_TRUE(reader->reads.empty());

    // The file changed since it was stored.
    StoreLocation(KFileTime - 1);
    // A stored time one second older than the file is enough for the stored metadata to be ignored
    // and the file to be read.
    EXPECT_EQ(SGetFolderProperties(mFileSystem.Get(), P("Pack")).mPackUniqueId.ToStdString(),
              "from-file");

    // Stored metadata without property keys, or none at all.
    StoreLocation(KFileTime);
    mFileSystem->metadata[P("Pack")] = kv::Metadata();
    EXPECT_EQ(SGetFolderProperties(mFileSystem.Get(), P("Pack")).mPackUniqueId.ToStdString(),
              "from-file");
    mFileSystem->metadata.clear();
    EXPECT_EQ(SGetFolderProperties(mFileSystem.Get(), P("Pack")).mPackUniqueId.ToStdString(),
              "from-file");

    // The database does not know the file; no facade at all.
    mFileSystem->metadata[P("Pack")] = mStored;
    mFileSystem->locations.clear();
    EXPECT_EQ(SGetFolderProperties(mFileSystem.Get(), P("Pack")).mPackUniqueId.ToStdString(),
              "from-file");
    // A null facade is accepted and goes straight to the file.
    EXPECT_EQ(SGetFolderProperties(nullptr, P("Pack")).mPackUniqueId.ToStdString(), "from-file");
}

TEST_F(GetFolderProperties, DefaultRecordWhenNothingCanBeRead) {
    velm_test::ScopedPropertiesReader reader;
    // A failing read and a throwing one.
    const TFolderProperties failed = SGetFolderProperties(mFileSystem.Get(), P("Pack"));
    EXPECT_FALSE(failed.mTemplates);
    EXPECT_EQ(failed.mPackUniqueId.ToStdString(), "");
    reader->records[mPropertiesFile] = mFromFile;
    reader->throws = true;
    EXPECT_EQ(SGetFolderProperties(mFileSystem.Get(), P("Pack")).mPackUniqueId.ToStdString(), "");
    // No properties file.
    std::filesystem::remove(Std("Pack/Kestrun Folder Info/Properties.cfg"));
    reader->throws = false;
    // reads is cleared so the check below sees only calls made after the properties file is
    // removed.
    reader->reads.clear();
    EXPECT_EQ(SGetFolderProperties(mFileSystem.Get(), P("Pack")).mPackUniqueId.ToStdString(), "");
    EXPECT_TRUE(reader->reads.empty());
}

TEST(FolderPropertiesFromMetadata, MapsEveryField) {
    kv::Metadata metadata;
    const auto key = [](const char(&text)[5]) { return kv::makeMetadataKeyId(text); };
    // Integer flags are true when nonzero, so FoTp -1 sets mTemplates.
    metadata.setValue<std::int64_t>(key("FoPr"), 1);
    metadata.setValue<std::int64_t>(key("FoHC"), 2);
    metadata.setValue<std::int64_t>(key("FoTp"), -1);
    metadata.setValue<std::int64_t>(key("FoBt"), 1);
    // The UTF-8 text is decoded, so the two bytes of é become the single UTF-16 unit U+00E9.
    metadata.setValue(key("DvId"), std::string("device:vst:instr:Caf\xc3\xa9"));
    metadata.setValue(key("FoDv"), std::string("device:vst:instr:Other"));
    metadata.setValue(key("FoDE"), std::string("equivalent"));
    metadata.setValue(key("DvTy"), std::string("instr"));
    metadata.setValue(key("PaId"), std::string("pack:7"));
    metadata.setValue(key("PaNm"), std::string("Essentials"));
    // The version text is split at the dots into numbers, so 2.10.3 gives minor 10.
    metadata.setValue(key("PaVr"), std::string("2.10.3"));
    metadata.setValue(key("PaVn"), std::string("Kestrun"));

    const TFolderProperties properties = SFolderPropertiesFromMetadata(metadata);
    EXPECT_TRUE(properties.mProtected);
    EXPECT_TRUE(properties.mHiddenInBrowse);
    EXPECT_TRUE(properties.mTemplates);
    EXPECT_TRUE(properties.mBuiltinContent);
    EXPECT_EQ(properties.mDeviceIdentifier.View(), u"device:vst:instr:Caf\u00e9");
    EXPECT_EQ(properties.mDeviceFolderEquivalent.ToStdString(), "equivalent");
    EXPECT_EQ(properties.mDeviceType.ToStdString(), "instr");
    EXPECT_EQ(properties.mPackUniqueId.ToStdString(), "pack:7");
    EXPECT_EQ(properties.mPackDisplayName.ToStdString(), "Essentials");
    EXPECT_EQ(properties.mPackVersion.major, 2);
    EXPECT_EQ(properties.mPackVersion.minor, 10);
    EXPECT_EQ(properties.mPackVersion.patch, 3);
    EXPECT_EQ(properties.mSourceVendor.ToStdString(), "Kestrun");

    // The device folder stands in for a missing device identifier; zero flags are false.
    kv::Metadata other;
    // Without DvId, FoDv fills mDeviceIdentifier, and absent keys leave their fields at their
    // defaults.
    other.setValue(key("FoDv"), std::string("device:vst:instr:Other"));
    other.setValue<std::int64_t>(key("FoPr"), 0);
    const TFolderProperties fallback = SFolderPropertiesFromMetadata(other);
    EXPECT_EQ(fallback.mDeviceIdentifier.ToStdString(), "device:vst:instr:Other");
    EXPECT_FALSE(fallback.mProtected);
    EXPECT_FALSE(fallback.mTemplates);
    EXPECT_FALSE(fallback.mPackVersion.IsSet());
    EXPECT_EQ(fallback.mPackUniqueId.ToStdString(), "");
}

TEST(FolderPropertiesFromMetadata, PropertyKeys) {
    const struct {
        kv::MetadataKeyId key;
        bool isPropertyKey;
    } cases[] = {
        {kv::makeMetadataKeyId("FoDv"), true},  {kv::makeMetadataKeyId("FoPr"), true},
        {kv::makeMetadataKeyId("FoTp"), true},  {kv::makeMetadataKeyId("PaId"), true},
        {kv::makeMetadataKeyId("DvId"), false}, {kv::makeMetadataKeyId("PaNm"), false},
        {kv::makeMetadataKeyId("FoBt"), false}, {kv::makeMetadataKeyId("FoHC"), false},
    };
    EXPECT_FALSE(SHasFolderPropertyKeys(kv::Metadata()));
    // Each key gets a value of the type the key table declares for it. A zero integer still
    // counts, so only which keys are present matters: FoDv, FoPr, FoTp and PaId count, while DvId,
    // PaNm, FoBt and FoHC do not.
    for (const auto& c : cases) {
        kv::Metadata metadata;
        if (kv::metadataKeyTable().keyForId(c.key).mType == kv::MetadataValueType::Integer) {
            metadata.setValue<std::int64_t>(c.key, 0);
        } else {
            metadata.setValue(c.key, std::string("x"));
        }
        EXPECT_EQ(SHasFolderPropertyKeys(metadata), c.isPropertyKey)
            << kv::formatMetadataKeyId(c.key);
    }
}

} // namespace

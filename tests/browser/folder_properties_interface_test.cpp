// The facade's folder-properties interface: the change sets that store folder properties (a
// table of cases), stored properties against the properties file on disk, the read through the
// installed reader, and the folder's row with and without a folder metadata reader.

#include "UpdateTestSupport.h"

#include <kestrun/velm_library/BuiltinDeviceTable.h>
#include <kestrun/velm_library/FolderKinds.h>
#include <kestrun/velm_library/MetadataKeys.h>
#include <kestrun/velm_library/MetadataReaders.h>

#include <quarnix/FileTypes.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
namespace stdfs = std::filesystem;
namespace vl = kestrun::velm_library;
using browser_test::UpdateFixture;
using ::testing::UnorderedElementsAreArray;

struct NamedKey {
    const char* name;
    vl::MetadataKeyId key;
};

// Every key the expected lines name; a key not listed here prints as "other", so an expectation
// that names a key missing from this table can never match.
const NamedKey KKeys[] = {
    {"FoDv", vl::makeMetadataKeyId("FoDv")}, {"DvId", vl::makeMetadataKeyId("DvId")},
    {"DvAN", vl::makeMetadataKeyId("DvAN")}, {"FoDE", vl::makeMetadataKeyId("FoDE")},
    {"DvTy", vl::makeMetadataKeyId("DvTy")}, {"FoPr", vl::makeMetadataKeyId("FoPr")},
    {"FoTp", vl::makeMetadataKeyId("FoTp")}, {"PaId", vl::makeMetadataKeyId("PaId")},
    {"PaVr", vl::makeMetadataKeyId("PaVr")}, {"PaNm", vl::makeMetadataKeyId("PaNm")},
    {"FoHC", vl::makeMetadataKeyId("FoHC")}, {"FoBt", vl::makeMetadataKeyId("FoBt")},
    {"PaVn", vl::makeMetadataKeyId("PaVn")},
};

// Linear search of KKeys that returns the first matching name, or "other" when the key is not
// listed.
std::string KeyName(vl::MetadataKeyId key) {
    for (const NamedKey& named : KKeys) {
        if (named.key == key) {
            return named.name;
        }
    }
    return "other";
}

// One line per change: "clear KEY" or "add KEY value", and "type N" for the file type.
std::vector<std::string> Describe(const vl::MetadataChanges& changes) {
    std::vector<std::string> lines;
    // Lines follow the order of mChanges, but the test compares them unordered, so only the count
    // of each line matters.
    for (const vl::MetadataChange& change : changes.mChanges) {
        // A clear-all for a key gives "clear KEY"; anything that is neither a clear-all nor an add
        // gives "other change", which no expected line contains.
        if (const auto* cleared = kestrun::estd::get_if<vl::DeleteAllForKeyChange>(&change)) {
            lines.push_back("clear " + KeyName(cleared->mKey));
        } else if (const auto* added = kestrun::estd::get_if<vl::AddChange>(&change)) {
            // Text values give one line per set element, in the set's sorted order.
            if (const auto* texts = kestrun::estd::get_if<std::set<std::string>>(&added->mValues)) {
                for (const std::string& text : *texts) {
                    lines.push_back("add " + KeyName(added->mKey) + " " + text);
                }
            } else {
                // Otherwise the values are taken as integers and printed with std::to_string, so a
                // flag set to true appears as "add FoPr 1".
                for (std::int64_t value :
                     kestrun::estd::get<std::set<std::int64_t>>(added->mValues)) {
                    lines.push_back("add " + KeyName(added->mKey) + " " + std::to_string(value));
                }
            }
        } else {
            lines.push_back("other change");
        }
    }
    // The file type is printed as the number FileTypeFromFourCC gives, so expectations compare it
    // with constants such as KFolderFileType.
    if (changes.mFileType) {
        lines.push_back("type " +
                        std::to_string(AFileTypes::FileTypeFromFourCC(*changes.mFileType)));
    }
    // Only the presence of a reader version is reported, not its value.
    if (changes.mReaderVersion) {
        lines.push_back("header");
    }
    return lines;
}

// A built-in device with further names, as a device identifier, and its names.
std::pair<std::string, std::vector<std::string>> BuiltinDeviceWithAliases() {
    // Picks the first table row that has any type aliases; a row whose aliases are all empty still
    // ends the search, with no alias lines.
    for (const auto& [className, entry] : BuiltinDeviceTable::Rows()) {
        if (!entry.typeAliases.empty()) {
            std::vector<std::string> names;
            for (const TString& alias : entry.typeAliases) {
                if (!alias.View().empty()) {
                    names.push_back("add DvAN " + alias.ToStdString());
                }
            }
            return {BuiltinDeviceTable::DeviceIdOf(TBuiltinDevice(className)), names};
        }
    }
    // An empty pair tells Cases to leave the device case out.
    return {};
}

// The name is the parameterised test's name suffix and what PrintTo shows.
struct PropertiesCase {
    const char* name;
    TFolderProperties properties;
    std::vector<std::string> expected;
};

// Lets gtest print a failing parameter as its case name.
void PrintTo(const PropertiesCase& value, std::ostream* out) {
    *out << value.name;
}

TFolderProperties Templates() {
    TFolderProperties properties;
    properties.mTemplates = true;
    return properties;
}

TFolderProperties Version(std::int32_t major, std::int32_t minor, std::int32_t patch) {
    TFolderProperties properties;
    properties.mPackVersion = TPackVersion{major, minor, patch};
    return properties;
}

TFolderProperties Pack() {
    TFolderProperties properties;
    properties.mProtected = true;
    properties.mHiddenInBrowse = true;
    properties.mBuiltinContent = true;
    properties.mDeviceFolderEquivalent = TString(u"Equivalent");
    properties.mDeviceType = TString(u"Instrument");
    properties.mPackUniqueId = TString(u"pack.one");
    properties.mPackDisplayName = TString(u"Pack One");
    properties.mPackVersion = TPackVersion{2, 10, 3};
    properties.mSourceVendor = TString(u"Maker");
    return properties;
}

// The six pack keys that each case without pack values still clears.
const std::vector<std::string> KClearedPack = {"clear PaId", "clear PaVr", "clear PaNm",
                                               "clear FoHC", "clear FoBt", "clear PaVn"};

// Takes the first list by value and appends the second, so nested Joins build one list.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<PropertiesCase> Cases() {
    // In "APack" each property set is both added and cleared, so the expected list holds an add
    // line and a clear line for those keys; "clear FoTp" appears once because the templates flag
    // is unset.
    std::vector<PropertiesCase> cases = {
        {"OnlyTheTemplatesFlag", Templates(),
         Join({"clear FoPr", "clear FoTp", "add FoTp 1",
               "type " + std::to_string(KTemplatesFolderFileType)},
              KClearedPack)},
        {"EmptyPropertiesClearAndLeaveTheDeviceKeysOut", TFolderProperties(),
         Join({"clear FoPr", "clear FoTp", "type " + std::to_string(KFolderFileType)},
              KClearedPack)},
        {"VersionOneZeroZero",
         Version(1, 0, 0),
         {"clear FoPr", "clear FoTp", "clear PaId", "clear PaVr", "add PaVr 1.0.0", "clear PaNm",
          "clear FoHC", "clear FoBt", "clear PaVn", "type " + std::to_string(KFolderFileType)}},
        {"APack", Pack(), {"add FoDE Equivalent", "add DvTy Instrument",
                           "add FoPr 1",          "clear FoTp",
                           "add PaId pack.one",   "add PaVr 2.10.3",
                           "add PaNm Pack One",   "add FoHC 1",
                           "add FoBt 1",          "add PaVn Maker",
                           "clear FoDE",          "clear DvTy",
                           "clear FoPr",          "clear PaId",
                           "clear PaVr",          "clear PaNm",
                           "clear FoHC",          "clear FoBt",
                           "clear PaVn",          "type " + std::to_string(KPackFolderFileType)}},
    };
    // The device case exists only when the built-in table has a device with aliases; otherwise the
    // suite runs the four fixed cases.
    const auto [deviceId, aliases] = BuiltinDeviceWithAliases();
    if (!deviceId.empty()) {
        TFolderProperties device;
        // The identifier goes in as UTF-8 and must come back unchanged in the FoDv and DvId lines.
        device.mDeviceIdentifier = TString::FromUtf8(deviceId.c_str());
        cases.push_back({"ABuiltinDeviceWithItsNames", device,
                         Join(Join({"clear FoDv", "add FoDv " + deviceId, "clear DvId",
                                    "add DvId " + deviceId, "clear FoPr", "clear FoTp",
                                    "type " + std::to_string(KDeviceFolderFileType)},
                                   KClearedPack),
                              aliases)});
    }
    return cases;
}

class FolderPropertiesChanges : public ::testing::TestWithParam<PropertiesCase> {};

TEST_P(FolderPropertiesChanges, GiveTheStoringChangeSet) {
    // The change set is built from the properties alone, so the folder path need not exist.
    TPtr<LFileSystem> facade(new LFileSystem());
    const vl::MetadataChanges changes =
        facade->AsFolderProperties()->MetadataChangesForFolderProperties(
            kfs::path("/nowhere/Folder"), GetParam().properties);
    // UnorderedElementsAreArray matches one-to-one, so a line produced twice must be expected
    // twice.
    EXPECT_THAT(Describe(changes), UnorderedElementsAreArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderPropertiesChanges, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads every properties file as the pack "read".
class PackReader final : public IFolderPropertiesReader {
public:
    // Counts Read calls; the shown tests do not check it.
    int reads = 0;
    bool Read(const kfs::path&, TFolderProperties& properties) override {
        ++reads;
        // Always reports success with the pack id "read", so a "read" id can only come from this
        // reader.
        properties.mPackUniqueId = TString(u"read");
        return true;
    }
};

struct FolderPropertiesInterface : UpdateFixture {
    TPtr<PackReader> reader{new PackReader()};
    // The reader installed before SetUp, put back in TearDown.
    TPtr<IFolderPropertiesReader> before;
    stdfs::path folder = lib / "Pack";
    stdfs::path file = folder / "Kestrun Folder Info" / "Properties.cfg";

    void SetUp() override {
        UpdateFixture::SetUp();
        // Clears registered metadata readers so that a reader registered by one test, such as
        // AuthorFolderReader, does not reach the next.
        SClearMetadataReaders();
        // Installing returns the previous reader, which TearDown restores before clearing the
        // metadata readers.
        before = SSetFolderPropertiesReader(reader);
        // The properties file must exist for a read of the folder to succeed.
        Write(file, "properties");
    }
    void TearDown() override {
        SSetFolderPropertiesReader(before);
        SClearMetadataReaders();
    }
    // Dereferences the facade's interface; every call in these tests goes through it.
    IFolderProperties& Properties() { return *facade->AsFolderProperties().Get(); }
};

TEST_F(FolderPropertiesInterface, StoredPropertiesHoldWhileThePropertiesFileKeepsItsDate) {
    vl::MetadataChanges stored;
    // A stored pack id that differs from the reader's "read", so the test can tell which one
    // answered.
    stored.addValue(vl::makeMetadataKeyId("PaId"), std::string("stored"));
    ASSERT_GT(Update().AddOrUpdateFile(P(folder), stored), 0);
    // The properties file's row with the file's date on disk.
    ASSERT_GT(facade->Database()->AddOrUpdateFile(P(file), std::nullopt), 0);
    // With the folder row and the properties file's row both stored, the stored value is returned
    // instead of a fresh read.
    EXPECT_EQ(Properties().GetFolderProperties(P(folder)).mPackUniqueId.ToStdString(), "stored");

    // Moving the file's date one hour back makes it differ from the date in its row, so the next
    // get goes through the reader.
    stdfs::last_write_time(file, stdfs::last_write_time(file) - std::chrono::hours(1));
    EXPECT_EQ(Properties().GetFolderProperties(P(folder)).mPackUniqueId.ToStdString(), "read");
}

TEST_F(FolderPropertiesInterface, ReadingGoesThroughTheInstalledReader) {
    TFolderProperties properties;
    EXPECT_TRUE(Properties().ReadFolderProperties(P(folder), properties));
    EXPECT_EQ(properties.mPackUniqueId.ToStdString(), "read");
    // The library root holds no properties file, so the read fails.
    EXPECT_FALSE(Properties().ReadFolderProperties(P(lib), properties));
    SSetFolderPropertiesReader(nullptr);
    // With no reader installed the read fails even though the file exists, and the get below
    // yields an empty pack id.
    EXPECT_FALSE(Properties().ReadFolderProperties(P(folder), properties));
    EXPECT_EQ(Properties().GetFolderProperties(P(folder)).mPackUniqueId.ToStdString(), "");
}

class AuthorFolderReader final : public TMetadataReader {
public:
    // A fixed reader version of 8.
    std::int32_t Version() const override { return 8; }
    vl::MetadataChanges ReadMetadata(const kfs::path&) override {
        vl::MetadataChanges changes;
        // Gives the folder an "author" value, looked up by name in the key table, that the test
        // can find afterwards.
        changes.addValue(vl::metadataKeyTable().keyForName("author").mId, std::string("Folder"));
        return changes;
    }
};

TEST_F(FolderPropertiesInterface, UpdateFolderMetadataStoresTheFolderWithOrWithoutAReader) {
    const stdfs::path plain = lib / "Plain";
    stdfs::create_directories(plain);
    // Without a folder metadata reader the folder still gets a row.
    Properties().UpdateFolderMetadata(P(plain));
    EXPECT_GT(Id(plain), 0);

    // Registered for the folder file type, so updating a folder runs this reader.
    SRegisterMetadataReader(new AuthorFolderReader(), KFolderFileType);
    const stdfs::path read = lib / "Read";
    stdfs::create_directories(read);
    Properties().UpdateFolderMetadata(P(read));
    const std::int32_t id = Id(read);
    ASSERT_GT(id, 0);
    // The default "" makes a missing author value fail the comparison instead of throwing.
    EXPECT_EQ(facade->GetMetadataValuesForFile(id)->firstValueOr(
                  vl::metadataKeyTable().keyForName("author").mId, ""),
              "Folder");
}

} // namespace

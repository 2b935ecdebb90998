/*
 * Exercises the registry that maps integer file types to reference-counted metadata readers, both
 * on a registry made by CreateMetadataReaderRegistry and on the process-wide one behind the
 * S-prefixed functions. The fixture clears the process-wide registry before and after each test,
 * so no registration can reach another test. The tests check how readers are replaced and
 * released, the folder reader that serves types 71 to 76 at version 8, and the empty result for a
 * type with no reader. They also check how the folder reader turns folder properties, their loss,
 * non-folder paths and read exceptions into changes. The remote-script test runs in a death-test
 * child because the reader's folder list is fixed per process.
 */
#include "folder_test_support.h"
#include "velm_test_support.h"

#include <kestrun/velm_library/MetadataReaders.h>

#include <kestrun_test/FakeAppEnv.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <appenv/AppEnvHolder.h>
#include <quarnix/OsLayerHooks.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kfs = kestrun::filesystem;
namespace kv = kestrun::velm_library;
using velm_test::MakeFile;
using velm_test::MakeInfoFiles;

namespace {

// A reader of a given version that says when it goes.
class CountedReader final : public TMetadataReader {
public:
    // The flag must outlive the reader, since the destructor writes through it; tests read it to
    // see when the last reference went.
    CountedReader(std::int32_t version, bool* destroyed)
        : mVersion(version), mDestroyed(destroyed) {}
    ~CountedReader() override { *mDestroyed = true; }

    std::int32_t Version() const override { return mVersion; }
    // Returns changes with no entries and only the version set, so a test can tell which
    // registered reader answered by reading mReaderVersion.
    kv::MetadataChanges ReadMetadata(const kfs::path&) override {
        kv::MetadataChanges changes;
        changes.mReaderVersion = mVersion;
        return changes;
    }

private:
    std::int32_t mVersion;
    bool* mDestroyed;
};

// Turns each change into its formatMetadataChange text, keeping their order, so whole change lists
// can be matched with ElementsAre.
std::vector<std::string> Formatted(const kv::MetadataChanges& changes) {
    std::vector<std::string> texts;
    for (const kv::MetadataChange& change : changes.mChanges) {
        texts.push_back(kv::formatMetadataChange(change));
    }
    return texts;
}

// Every test leaves the process-wide registry empty.
class MetadataReaders : public testing::Test {
protected:
    void SetUp() override { SClearMetadataReaders(); }
    void TearDown() override { SClearMetadataReaders(); }

    kfs::path P(const std::string& relative) const { return kfs::path(mDir.file(relative)); }

    kestrun_test::TempDir mDir{"readers"};
};

TEST_F(MetadataReaders, RegisteringReplacesAndClearingReleases) {
    bool firstGone = false;
    bool secondGone = false;
    TPtr<TMetadataReaderRegistry> registry = CreateMetadataReaderRegistry();
    {
        TPtr<CountedReader> first = new CountedReader(3, &firstGone);
        for (const std::int32_t type : {71, 72, 73}) {
            registry->RegisterReader(first.Get(), type);
        }
        // One reference from the local TPtr plus one for each of the three types it was registered
        // under, so the registry holds its own reference per type.
        EXPECT_EQ(first->ReferenceCount(), 4);
    }
    // Taken as a raw pointer after the TPtr went out of scope: the three registry references alone
    // keep the reader alive.
    TMetadataReader* const first = registry->ReaderForFileType(71);
    registry->RegisterReader(new CountedReader(5, &secondGone), 71);
    EXPECT_FALSE(firstGone);
    // Registering the second reader for 71 released that type's reference, leaving the two held
    // for 72 and 73.
    EXPECT_EQ(first->ReferenceCount(), 2);
    EXPECT_EQ(registry->ReaderVersionForFileType(71), 5);
    EXPECT_EQ(registry->ReaderForFileType(72), first);
    EXPECT_EQ(registry->ReaderVersionForFileType(73), 3);
    EXPECT_EQ(registry->ReaderForFileType(74), nullptr);
    EXPECT_EQ(registry->ReaderVersionForFileType(74), 0);

    // The last reference of the replaced reader goes with the last type that held it.
    registry->RegisterReader(registry->ReaderForFileType(71), 72);
    registry->RegisterReader(registry->ReaderForFileType(71), 73);
    EXPECT_TRUE(firstGone);

    // By now the second reader holds 71, 72 and 73, so clearing drops all three references and
    // destroys it.
    registry->Clear();
    EXPECT_TRUE(secondGone);
    for (const std::int32_t type : {71, 72, 73}) {
        EXPECT_EQ(registry->ReaderForFileType(type), nullptr);
        EXPECT_EQ(registry->ReaderVersionForFileType(type), 0);
    }
}

TEST_F(MetadataReaders, FolderReaderForTheSixKinds) {
    EXPECT_EQ(&SMetadataReaderRegistry(), &SMetadataReaderRegistry());
    SRegisterFolderMetadataReader();
    TMetadataReader* const reader = SMetadataReaderForFileType(71);
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(dynamic_cast<TFolderMetadataReader*>(reader), nullptr);
    // Scans 0 to 80, so a reader or a nonzero version on any type outside 71..76 would be caught.
    for (std::int32_t type = 0; type <= 80; ++type) {
        const bool folderKind = type >= 71 && type <= 76;
        EXPECT_EQ(SMetadataReaderVersionForFileType(type), folderKind ? 8 : 0) << type;
        EXPECT_EQ(SMetadataReaderForFileType(type), folderKind ? reader : nullptr) << type;
    }
    // One reader for all six.
    EXPECT_EQ(reader->ReferenceCount(), 6);

    bool gone = false;
    // Replacing only type 71 leaves 72 to 76 on the folder reader, so 76 still returns the
    // original pointer.
    SRegisterMetadataReader(new CountedReader(9, &gone), 71);
    EXPECT_EQ(SMetadataReaderVersionForFileType(71), 9);
    EXPECT_EQ(SMetadataReaderForFileType(76), reader);

    SClearMetadataReaders();
    EXPECT_TRUE(gone);
    for (std::int32_t type = 71; type <= 76; ++type) {
        EXPECT_EQ(SMetadataReaderForFileType(type), nullptr) << type;
        EXPECT_EQ(SMetadataReaderVersionForFileType(type), 0) << type;
    }
}

TEST_F(MetadataReaders, HooksRegisterAndEmpty) {
    // The current hooks are saved and restored at the end, so later tests see the hooks as they
    // were.
    const TMetadataReaderHooks previous = GetMetadataReaderHooks();
    InstallMetadataReaderHooks();
    const TMetadataReaderHooks hooks = GetMetadataReaderHooks();
    ASSERT_NE(hooks.registerFolderReader, nullptr);
    ASSERT_NE(hooks.emptyRegistry, nullptr);
    // The hook registers the folder reader for each type in the given span;
    // KFolderMetadataFileTypes covers type 74, whose version then reads 8.
    hooks.registerFolderReader(std::span<const std::int32_t>(KFolderMetadataFileTypes));
    EXPECT_EQ(SMetadataReaderVersionForFileType(74), 8);
    hooks.emptyRegistry();
    EXPECT_EQ(SMetadataReaderVersionForFileType(74), 0);
    SetMetadataReaderHooks(previous);
}

TEST_F(MetadataReaders, TypeWithoutAReaderReadsEmpty) {
    MakeFile(mDir.root() / "kick.wav", "RIFF");
    std::filesystem::create_directories(mDir.root() / "Plain");
    // With the registry empty, a file, a folder and a path that does not exist all read as no
    // changes and no reader version.
    for (const char* relative : {"kick.wav", "Plain", "missing.wav"}) {
        const kv::MetadataChanges changes = SReadMetadata(P(relative));
        EXPECT_TRUE(changes.empty()) << relative;
        EXPECT_FALSE(changes.mReaderVersion) << relative;
    }
    // A reader for the file's type is asked.
    bool gone = false;
    // Type 1 is the type kick.wav reads as: once a reader is registered for it, that reader's
    // version comes back from SReadMetadata.
    SRegisterMetadataReader(new CountedReader(4, &gone), 1);
    EXPECT_EQ(SReadMetadata(P("kick.wav")).mReaderVersion, 4);
}

TEST_F(MetadataReaders, FolderWithoutTheFacade) {
    std::filesystem::create_directories(mDir.root() / "Plain");
    SRegisterFolderMetadataReader();
    // Without the test file-system facade, the folder reader only asks for the transient keys to
    // be dropped and sets no file type.
    const kv::MetadataChanges changes = SReadMetadata(P("Plain"));
    EXPECT_EQ(changes.mReaderVersion, 8);
    EXPECT_FALSE(changes.mFileType);
    EXPECT_THAT(Formatted(changes), testing::ElementsAre("delete all transient keys"));
}

TEST_F(MetadataReaders, FolderGetsItsPropertiesChanges) {
    // Both scoped objects install test doubles for the life of the test; the properties double
    // answers from its records map, keyed by SFolderPropertiesFile of the folder.
    velm_test::ScopedFileSystem fileSystem;
    velm_test::ScopedPropertiesReader propertiesReader;
    MakeInfoFiles(mDir.root() / "Synth");
    TFolderProperties properties;
    properties.mDeviceIdentifier = TString("device:vst:instr:Synth");
    propertiesReader->records[SFolderPropertiesFile(P("Synth"))] = properties;
    std::filesystem::create_directories(mDir.root() / "Plain");
    SRegisterFolderMetadataReader();

    // The folder is read as a device folder and keeps the removal of its transient keys.
    const kv::MetadataChanges device = SReadMetadata(P("Synth"));
    EXPECT_EQ(device.mReaderVersion, 8);
    // The device identifier from the properties record makes Synth read as type 73 with a DvId
    // entry, while Plain below reads as 71 with only the deletion.
    EXPECT_EQ(device.mFileType, 73);
    EXPECT_THAT(Formatted(device),
                testing::ElementsAre("delete all transient keys",
                                     "add 'device:vst:instr:Synth' to 0x44764964 (DvId)"));

    const kv::MetadataChanges plain = SReadMetadata(P("Plain"));
    EXPECT_EQ(plain.mReaderVersion, 8);
    EXPECT_EQ(plain.mFileType, 71);
    EXPECT_THAT(Formatted(plain), testing::ElementsAre("delete all transient keys"));

    // A device folder that lost its properties loses its device keys when the set is applied.
    kv::Metadata stored;
    stored.setValue(kv::makeMetadataKeyId("DvId"), std::string("device:vst:instr:Synth"));
    stored.setValue(kv::makeMetadataKeyId("FoDv"), std::string("device:vst:instr:Synth"));
    stored.setValue(kv::makeMetadataKeyId("UKey"), std::string("kept"));
    propertiesReader->records.clear();
    // With the record gone, a fresh read yields only the transient-key deletion; applying it
    // removes DvId and FoDv, which count as transient, keeps UKey, and copies the reader version.
    const kv::Metadata after = kv::applyMetadataChanges(stored, SReadMetadata(P("Synth")));
    EXPECT_TRUE(after.values<std::string>(kv::makeMetadataKeyId("DvId")).empty());
    EXPECT_TRUE(after.values<std::string>(kv::makeMetadataKeyId("FoDv")).empty());
    EXPECT_EQ(after.values<std::string>(kv::makeMetadataKeyId("UKey")).size(), 1u);
    EXPECT_EQ(after.mReaderVersion, 8);

    // The reader itself, given a path that is no folder, does not ask the facade.
    MakeFile(mDir.root() / "file.txt");
    // Called on the reader directly, bypassing SReadMetadata; the result matches the no-facade
    // case, with version 8 and no file type.
    const kv::MetadataChanges notFolder =
        SMetadataReaderForFileType(71)->ReadMetadata(P("file.txt"));
    EXPECT_EQ(notFolder.mReaderVersion, 8);
    EXPECT_FALSE(notFolder.mFileType);
    EXPECT_THAT(Formatted(notFolder), testing::ElementsAre("delete all transient keys"));
}

TEST_F(MetadataReaders, ExceptionWhileReadingIsLoggedAndKeepsVersion8) {
    velm_test::ScopedFileSystem fileSystem;
    // The fake file system throws on reads; its message is the "Folder vanished" text expected in
    // the log.
    fileSystem->throwsOnRead = true;
    std::filesystem::create_directories(mDir.root() / "Plain");
    SRegisterFolderMetadataReader();
    kestrun_test::LogCapture capture;
    const kv::MetadataChanges changes = SReadMetadata(P("Plain"));
    // The exception is caught inside the reader: the result still carries version 8 and the
    // deletion, with no file type.
    EXPECT_EQ(changes.mReaderVersion, 8);
    EXPECT_FALSE(changes.mFileType);
    EXPECT_THAT(Formatted(changes), testing::ElementsAre("delete all transient keys"));
    EXPECT_THAT(capture.lines(), testing::Contains(testing::HasSubstr(
                                     "Exception while extracting metadata for folder \"" +
                                     mDir.file("Plain") + "\": Folder vanished")));
}

class RemoteScriptsAppEnv final : public kestrun_test::FakeAppEnv {
public:
    explicit RemoteScriptsAppEnv(std::vector<kfs::path> folders) : mFolders(std::move(folders)) {}
    std::vector<kfs::path> GetRemoteScriptFolders() override { return mFolders; }

private:
    std::vector<kfs::path> mFolders;
};

// In a fresh process: the folder reader's first run there.
bool RemoteScriptFoldersAreMarked(const kestrun_test::TempDir& dir) {
    // Returns a bool instead of asserting, because it runs in the death-test child and its result
    // becomes that process's exit code.
    const auto p = [&dir](const char* relative) { return kfs::path(dir.file(relative)); };
    SetAppEnv(TAppEnvPtr(new RemoteScriptsAppEnv({p("Scripts"), p("DevScripts")})));
    velm_test::ScopedFileSystem fileSystem;
    SRegisterFolderMetadataReader();
    const std::vector<std::string> expected = {"delete all transient keys",
                                               "add 1 to 0x466f4274 (FoBt)"};
    bool ok = true;
    for (const char* folder : {"Scripts", "DevScripts"}) {
        const kv::MetadataChanges changes = SReadMetadata(p(folder));
        // Each listed folder must yield exactly the deletion and the FoBt entry with value 1, at
        // version 8 and type 71; ok stays false after the first miss.
        ok = ok && Formatted(changes) == expected && changes.mReaderVersion == 8 &&
             changes.mFileType == 71;
    }
    // Another folder, and the same folder written differently, are not.
    for (const char* folder : {"Other", "Scripts/"}) {
        // A single change means only the deletion; "Scripts/" not matching shows the comparison is
        // on the path as written.
        ok = ok && Formatted(SReadMetadata(p(folder))).size() == 1;
    }
    // The list was taken at the first run: a later environment changes nothing.
    SetAppEnv(TAppEnvPtr(new RemoteScriptsAppEnv({p("Other")})));
    ok = ok && Formatted(SReadMetadata(p("Other"))).size() == 1 &&
         Formatted(SReadMetadata(p("Scripts"))) == expected;
    SClearMetadataReaders();
    SetAppEnv(TAppEnvPtr());
    return ok;
}

TEST_F(MetadataReaders, RemoteScriptFolderIsBuiltinContent) {
    std::filesystem::create_directories(mDir.root() / "Scripts");
    std::filesystem::create_directories(mDir.root() / "DevScripts");
    std::filesystem::create_directories(mDir.root() / "Other");
    // The threadsafe style starts the child by re-running the test binary, so the reader's
    // per-process state begins fresh there; the old style is restored afterwards.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits 0 only if every check in RemoteScriptFoldersAreMarked held; the empty
    // pattern accepts any output.
    EXPECT_EXIT(std::exit(RemoteScriptFoldersAreMarked(mDir) ? 0 : 1), testing::ExitedWithCode(0),
                "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace

/*
 * Tests TResourceIdentity, which describes a resource by kind, root, folder names, leaf,
 * four-character code, folder flag, modification time and size. FromPath splits a disk path and
 * reads time and size from disk, while ForFolderPath splits lexically without touching the disk;
 * ForPlugin, ForKeyword and ForPack build identities under special roots. ToFileLocation turns an
 * identity back into a path, can check that the disk still holds the same kind of entry, and
 * refuses names that would leave the root. The tree fixture builds one ten-byte file in a folder,
 * both stamped with a fixed time.
 */
#include <kestrun/velm_library/ResourceIdentity.h>

#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathString.h>
#include <quarnix/FourCC.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace kfs = kestrun::filesystem;

namespace {

// Stamped on the fixture's file and folder so identities can be compared against an exact
// modification time in seconds.
constexpr std::int64_t KTime = 1'700'000'123;

std::vector<std::string> Texts(const std::vector<TString>& strings) {
    std::vector<std::string> texts;
    for (const TString& text : strings) {
        texts.push_back(text.ToStdString());
    }
    return texts;
}

// The names of a rooted path's elements after its root.
std::vector<std::string> Names(const std::filesystem::path& path) {
    // relative_path drops the root, so for the temp directory this lists the folder names that an
    // identity under it must start with.
    std::vector<std::string> names;
    for (const auto& element : path.relative_path()) {
        names.push_back(element.string());
    }
    return names;
}

// Appends each extra name with a comma-fold expression, giving the expected folder list below the
// temp root.
template <typename... More>
std::vector<std::string> Plus(std::vector<std::string> names, More... more) {
    (names.push_back(more), ...);
    return names;
}

class ResourceIdentityTree : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(mDir.root() / "Music" / "Drums");
        // Ten bytes, so the identity's size reads 10.
        WriteFile("Music/Drums/kick.wav", "0123456789");
        SetTime(mDir.file("Music/Drums/kick.wav"));
        SetTime(mDir.file("Music/Drums"));
    }

    void WriteFile(const std::string& relative, const std::string& content) {
        std::ofstream(mDir.file(relative), std::ios::binary) << content;
    }
    static void SetTime(const std::string& path) {
        std::error_code code;
        // last_write_time takes ticks here, so the seconds are scaled by kTicksPerSecond; the
        // identity reports them back as plain seconds.
        kfs::last_write_time(kfs::path(path), KTime * kfs::kTicksPerSecond, code);
        ASSERT_FALSE(code) << code.message();
    }

    kestrun_test::TempDir mDir{"identity"};
};

TEST_F(ResourceIdentityTree, FromPathOfAFile) {
    const TResourceIdentity identity =
        TResourceIdentity::FromPath(kfs::path(mDir.file("Music/Drums/kick.wav")), 1);
    EXPECT_EQ(identity.mKind, TResourceIdentity::kDisk);
    EXPECT_EQ(identity.mRoot.ToStdString(), "/");
    EXPECT_EQ(Texts(identity.mFolders), Plus(Names(mDir.root()), "Music", "Drums"));
    EXPECT_EQ(identity.mLeaf.ToStdString(), "kick.wav");
    // File type 1 maps to the code SFourCC("wav-"); ToText and JoinedFolderPath rebuild the
    // original path and its parent.
    EXPECT_EQ(identity.mCode, SFourCC("wav-"));
    EXPECT_FALSE(identity.mIsFolder);
    EXPECT_EQ(identity.mModificationTime, KTime);
    EXPECT_EQ(identity.mSize, 10);
    EXPECT_EQ(identity.Name().ToStdString(), "kick.wav");
    EXPECT_EQ(identity.ToText().ToStdString(), mDir.file("Music/Drums/kick.wav"));
    EXPECT_EQ(identity.JoinedFolderPath(), kfs::path(mDir.file("Music/Drums")));
}

TEST_F(ResourceIdentityTree, FromPathDropsDotAndKeepsDotDot) {
    const TResourceIdentity dot =
        TResourceIdentity::FromPath(kfs::path(mDir.file("Music/./Drums/kick.wav")), 1);
    // A "." element is dropped, while ".." below is kept verbatim as a folder name; the file is
    // still found, as the size and time show.
    EXPECT_EQ(Texts(dot.mFolders), Plus(Names(mDir.root()), "Music", "Drums"));
    EXPECT_EQ(dot.mSize, 10);

    const TResourceIdentity dotDot =
        TResourceIdentity::FromPath(kfs::path(mDir.file("Music/Drums/../Drums/kick.wav")), 1);
    EXPECT_EQ(Texts(dotDot.mFolders), Plus(Names(mDir.root()), "Music", "Drums", "..", "Drums"));
    EXPECT_EQ(dotDot.mLeaf.ToStdString(), "kick.wav");
    EXPECT_EQ(dotDot.mModificationTime, KTime);
}

TEST_F(ResourceIdentityTree, FromPathOfAFolderHasNoLeaf) {
    const TResourceIdentity identity =
        TResourceIdentity::FromPath(kfs::path(mDir.file("Music/Drums")), 71);
    EXPECT_TRUE(identity.mIsFolder);
    EXPECT_EQ(Texts(identity.mFolders), Plus(Names(mDir.root()), "Music", "Drums"));
    // A folder has an empty leaf and size 0; its last folder name serves as Name().
    EXPECT_EQ(identity.mLeaf.ToStdString(), "");
    EXPECT_EQ(identity.mCode, SFourCC("fldr"));
    EXPECT_EQ(identity.mModificationTime, KTime);
    EXPECT_EQ(identity.mSize, 0);
    EXPECT_EQ(identity.Name().ToStdString(), "Drums");

    // A trailing separator names the same folder.
    const TResourceIdentity trailing =
        TResourceIdentity::FromPath(kfs::path(mDir.file("Music/Drums/")), 71);
    // The trailing separator adds no empty folder name.
    EXPECT_EQ(Texts(trailing.mFolders), Texts(identity.mFolders));
}

TEST_F(ResourceIdentityTree, FromPathOfWhatCannotBeRead) {
    // A missing file keeps its names; time and size stay 0.
    const TResourceIdentity missing =
        TResourceIdentity::FromPath(kfs::path(mDir.file("Music/gone.wav")), 1);
    // Names and code come from the path alone, so they survive a missing file.
    EXPECT_FALSE(missing.mIsFolder);
    EXPECT_EQ(missing.mLeaf.ToStdString(), "gone.wav");
    EXPECT_EQ(missing.mCode, SFourCC("wav-"));
    EXPECT_EQ(missing.mModificationTime, 0);
    EXPECT_EQ(missing.mSize, 0);

    // A type without a row has no code.
    EXPECT_EQ(TResourceIdentity::FromPath(kfs::path(mDir.file("Music/Drums/kick.wav")), 999).mCode,
              0);
}

TEST(ResourceIdentity, FromPathOfRootsAndRelativePaths) {
    // The root alone has no folders or leaf, is a folder, and its Name() is the root text; its
    // code is SFourCC("----") even though type 71 was given.
    const TResourceIdentity root = TResourceIdentity::FromPath(kfs::path("/"), 71);
    EXPECT_EQ(root.mRoot.ToStdString(), "/");
    EXPECT_TRUE(root.mFolders.empty());
    EXPECT_EQ(root.mLeaf.ToStdString(), "");
    EXPECT_EQ(root.mCode, SFourCC("----"));
    EXPECT_TRUE(root.mIsFolder);
    EXPECT_EQ(root.mModificationTime, 0);
    EXPECT_EQ(root.Name().ToStdString(), "/");

    // Every relative path, and the empty one, gives an identity with no root, folders or leaf that
    // is not a folder, whatever its file type.
    for (const char* path : {"", "Music/kick.wav", "kick.wav", "./a"}) {
        const TResourceIdentity identity = TResourceIdentity::FromPath(kfs::path(path), 1);
        EXPECT_EQ(identity.mRoot.ToStdString(), "") << path;
        EXPECT_TRUE(identity.mFolders.empty()) << path;
        EXPECT_EQ(identity.mLeaf.ToStdString(), "") << path;
        EXPECT_EQ(identity.mCode, SFourCC("----")) << path;
        EXPECT_FALSE(identity.mIsFolder) << path;
    }
}

TEST(ResourceIdentity, ForFolderPathIsLexical) {
    const struct {
        const char* path;
        const char* root;
        std::vector<std::string> folders;
        const char* name;
    } cases[] = {
        {"/Music/Drums", "/", {"Music", "Drums"}, "Drums"},
        {"/Music/./Drums/", "/", {"Music", "Drums"}, "Drums"},
        {"/Music/Old/../Drums", "/", {"Music", "Drums"}, "Drums"},
        {"/", "/", {}, "/"},
        {"//<mem/a/b", "//<mem/", {"a", "b"}, "b"},
        {"Music/Drums", "", {}, ""},
        {"", "", {}, ""},
    };
    for (const auto& c : cases) {
        // Purely lexical: "." and ".." are resolved, a trailing separator is ignored, no time is
        // read, and the folder flag and code depend only on whether a root was found. A root such
        // as "//<mem/" is kept whole.
        const TResourceIdentity identity = TResourceIdentity::ForFolderPath(kfs::path(c.path));
        EXPECT_EQ(identity.mRoot.ToStdString(), c.root) << c.path;
        EXPECT_EQ(Texts(identity.mFolders), c.folders) << c.path;
        EXPECT_EQ(identity.mLeaf.ToStdString(), "") << c.path;
        EXPECT_EQ(identity.Name().ToStdString(), c.name) << c.path;
        const bool rooted = *c.root != '\0';
        EXPECT_EQ(identity.mIsFolder, rooted) << c.path;
        EXPECT_EQ(identity.mCode, rooted ? SFourCC("fldr") : SFourCC("----")) << c.path;
        EXPECT_EQ(identity.mModificationTime, 0) << c.path;
    }
}

TEST_F(ResourceIdentityTree, ToFileLocationWithAndWithoutTheCheck) {
    const kfs::path file(mDir.file("Music/Drums/kick.wav"));
    const TResourceIdentity identity = TResourceIdentity::FromPath(file, 1);
    for (const bool check : {false, true}) {
        // With the file still in place the check makes no difference: path, time, size and type
        // all come back.
        const TFileLocation location = TResourceIdentity::ToFileLocation(identity, check);
        EXPECT_EQ(location.mPath, file) << check;
        EXPECT_EQ(location.mModificationTime, KTime) << check;
        EXPECT_EQ(location.mSize, 10) << check;
        EXPECT_EQ(location.mFileType, 1) << check;
    }

    const TResourceIdentity folder =
        TResourceIdentity::ForFolderPath(kfs::path(mDir.file("Music")));
    const TFileLocation folderLocation = TResourceIdentity::ToFileLocation(folder, true);
    EXPECT_EQ(folderLocation.mPath, kfs::path(mDir.file("Music")));
    // A folder identity maps back to type 71.
    EXPECT_EQ(folderLocation.mFileType, 71);

    // The file replaced by a folder: only the check notices.
    std::filesystem::remove(mDir.file("Music/Drums/kick.wav"));
    std::filesystem::create_directory(mDir.file("Music/Drums/kick.wav"));
    EXPECT_EQ(TResourceIdentity::ToFileLocation(identity, false).mPath, file);
    // The checked form sees a folder where a file was expected and returns an empty location with
    // size and type 0; the unchecked form trusts the identity.
    const TFileLocation checked = TResourceIdentity::ToFileLocation(identity, true);
    EXPECT_TRUE(checked.mPath.empty());
    EXPECT_EQ(checked.mSize, 0);
    EXPECT_EQ(checked.mFileType, 0);

    // A folder identity whose folder became a file, and one that is gone.
    std::filesystem::remove_all(mDir.file("Music"));
    // The check fails both when the folder is gone and when a file took its name; the unchecked
    // form still returns the path.
    EXPECT_TRUE(TResourceIdentity::ToFileLocation(folder, true).mPath.empty());
    WriteFile("Music", "x");
    EXPECT_TRUE(TResourceIdentity::ToFileLocation(folder, true).mPath.empty());
    EXPECT_EQ(TResourceIdentity::ToFileLocation(folder, false).mPath,
              kfs::path(mDir.file("Music")));
}

TEST(ResourceIdentity, ToFileLocationRefusesNamesThatLeaveTheRoot) {
    TResourceIdentity identity = TResourceIdentity::FromPath(kfs::path("/srv/library/a.wav"), 1);
    // The unedited identity rebuilds fine, so each refusal below comes from the edited names
    // alone.
    ASSERT_EQ(TResourceIdentity::ToFileLocation(identity, false).mPath,
              kfs::path("/srv/library/a.wav"));

    const struct {
        std::vector<const char*> folders;
        const char* leaf;
    } cases[] = {
        {{"srv", ".."}, "a.wav"},
        {{"srv", "."}, "a.wav"},
        {{"srv", ""}, "a.wav"},
        {{"srv", "x/../.."}, "a.wav"},
        {{"srv"}, ".."},
        {{"srv"}, "../etc/passwd"},
        {{"srv"}, ""},
    };
    // Each case puts "..", ".", an empty name or a name with a separator into the folders or leaf;
    // each must give an empty path and exactly one log line.
    for (const auto& c : cases) {
        identity.mFolders.clear();
        for (const char* folder : c.folders) {
            identity.mFolders.push_back(TString::FromUtf8(folder));
        }
        identity.mLeaf = TString::FromUtf8(c.leaf);
        kestrun_test::LogCapture capture;
        const TFileLocation location = TResourceIdentity::ToFileLocation(identity, false);
        EXPECT_TRUE(location.mPath.empty()) << location.mPath.native();
        EXPECT_THAT(capture.lines(),
                    testing::ElementsAre(testing::HasSubstr("Refused to rebuild a path")))
            << c.leaf;
    }
}

TEST_F(ResourceIdentityTree, IsPresentAtWantsTheIdentitysKind) {
    const TResourceIdentity file =
        TResourceIdentity::FromPath(kfs::path(mDir.file("Music/Drums/kick.wav")), 1);
    const TResourceIdentity folder =
        TResourceIdentity::ForFolderPath(kfs::path(mDir.file("Music")));
    std::filesystem::create_symlink(mDir.file("Music/Drums/kick.wav"), mDir.file("link.wav"));
    const struct {
        const char* relative;
        bool asFile;
        bool asFolder;
    } cases[] = {
        {"Music/Drums/kick.wav", true, false},
        {"Music", false, true},
        {"link.wav", true, false},
        {"missing", false, false},
    };
    for (const auto& c : cases) {
        const kfs::path path(mDir.file(c.relative));
        // A path counts as present only if its entry is of the identity's kind; a symlink to the
        // file counts as a file.
        EXPECT_EQ(TResourceIdentity::IsPresentAt(path, file), c.asFile) << c.relative;
        EXPECT_EQ(TResourceIdentity::IsPresentAt(path, folder), c.asFolder) << c.relative;
    }
}

TEST(ResourceIdentity, SpecialRoots) {
    const TResourceIdentity plugin =
        TResourceIdentity::ForPlugin({TString("Audio Fx 12"), TString("Kestrun::Effects"),
                                      TString("device:vst:audiofx:fx12"), TString("Kestrun")});
    EXPECT_EQ(plugin.mKind, TResourceIdentity::kPlugin);
    EXPECT_EQ(plugin.mRoot.ToStdString(), "<plugins>");
    // The plugin's scope is split at "::" into folder names and its name becomes the leaf; a
    // plugin has no file location.
    EXPECT_EQ(Texts(plugin.mFolders), (std::vector<std::string>{"Kestrun", "Effects"}));
    EXPECT_EQ(plugin.mLeaf.ToStdString(), "Audio Fx 12");
    EXPECT_EQ(plugin.mCode, SFourCC("plug"));
    EXPECT_FALSE(plugin.mIsFolder);
    EXPECT_EQ(plugin.Name().ToStdString(), "Audio Fx 12");
    EXPECT_TRUE(TResourceIdentity::ToFileLocation(plugin, false).mPath.empty());

    const TResourceIdentity unscoped =
        TResourceIdentity::ForPlugin({TString("Solo"), TString(), TString(), TString()});
    EXPECT_TRUE(unscoped.mFolders.empty());

    const TResourceIdentity keyword = TResourceIdentity::ForKeyword(TString("Genre|Drums|Kick"));
    EXPECT_EQ(keyword.mKind, TResourceIdentity::kKeyword);
    EXPECT_EQ(keyword.mRoot.ToStdString(), "<keywords>");
    // A keyword is split at '|': the last part becomes the leaf and the rest become folders, with
    // surrounding spaces trimmed.
    EXPECT_EQ(Texts(keyword.mFolders), (std::vector<std::string>{"Genre", "Drums"}));
    EXPECT_EQ(keyword.mLeaf.ToStdString(), "Kick");
    EXPECT_EQ(keyword.mCode, SFourCC("keyw"));
    EXPECT_EQ(keyword.ToText().ToStdString(), "<keywords>Genre/Drums/Kick");
    EXPECT_TRUE(TResourceIdentity::ToFileLocation(keyword, true).mPath.empty());

    const TResourceIdentity trimmed = TResourceIdentity::ForKeyword(TString("Genre | Kick"));
    EXPECT_EQ(Texts(trimmed.mFolders), (std::vector<std::string>{"Genre"}));
    EXPECT_EQ(trimmed.mLeaf.ToStdString(), "Kick");

    const TResourceIdentity pack =
        TResourceIdentity::ForPack(TString("Drum Essentials"), SFourCC("lfld"));
    EXPECT_EQ(pack.mKind, TResourceIdentity::kPack);
    EXPECT_EQ(pack.mRoot.ToStdString(), "<packs>");
    EXPECT_TRUE(pack.mFolders.empty());
    EXPECT_EQ(pack.mLeaf.ToStdString(), "Drum Essentials");
    // A pack keeps the code it was given and has no folders, time, size or file location.
    EXPECT_EQ(pack.mCode, SFourCC("lfld"));
    EXPECT_EQ(pack.mModificationTime, 0);
    EXPECT_EQ(pack.mSize, 0);
    EXPECT_TRUE(TResourceIdentity::ToFileLocation(pack, false).mPath.empty());
}

TEST(ResourceIdentity, ToTextPutsOneSeparatorBeforeTheLeaf) {
    const struct {
        TResourceIdentity identity;
        const char* text;
    } cases[] = {
        {TResourceIdentity::FromPath(kfs::path("/srv/a/kick.wav"), 1), "/srv/a/kick.wav"},
        {TResourceIdentity::FromPath(kfs::path("/kick.wav"), 1), "/kick.wav"},
        {TResourceIdentity::ForFolderPath(kfs::path("/srv/a")), "/srv/a/"},
        {TResourceIdentity::ForFolderPath(kfs::path("/")), "/"},
        {TResourceIdentity::ForFolderPath(kfs::path("//<mem/a")), "//<mem/a/"},
        {TResourceIdentity::ForPack(TString("Drums"), 0), "<packs>/Drums"},
        {TResourceIdentity::ForKeyword(TString("Genre")), "<keywords>/Genre"},
    };
    // Rooted paths put a separator between the folders and the leaf, and folder identities end in
    // one. Special roots put one before a leaf that has no folders, while "<keywords>" with
    // folders runs straight into the first name.
    for (const auto& c : cases) {
        EXPECT_EQ(c.identity.ToText().ToStdString(), c.text);
    }
}

TEST(ResourceIdentity, KBackslashJoinsStoredNamesIntoAPathText) {
    TString changed = KBackslash();
    EXPECT_EQ(changed, TString(u"/"));
    changed += "x";
    // Every call gives a text of its own.
    EXPECT_EQ(KBackslash(), TString(u"/"));

    const TResourceIdentity folder = TResourceIdentity::ForFolderPath(kfs::path("/srv/a/b"));
    // The root plus the folders joined with that text rebuilds the folder path, matching
    // JoinedFolderPath.
    const TString text = folder.Root() + SJoinStrings(folder.mFolders, KBackslash());
    EXPECT_EQ(text, TString(u"/srv/a/b"));
    EXPECT_EQ(kfs::PathFromString(text), folder.JoinedFolderPath());
}

TEST(ResourceIdentity, DeviceKindNameTestsTheKindsInOrder) {
    const struct {
        const char* deviceId;
        const char* name;
    } cases[] = {
        {"device:vst:instr:Synth", "Instrument"},
        {"device:vst3:audiofx:Doublet", "Audio Effect"},
        {"device:kestrun:midifx:MidiFx03", "Midi Effect"},
        {"device:au:audiofx:x:instr:", "Instrument"},
        {"device:vst:undefined:x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        TPluginDescription plugin;
        plugin.mDeviceIdentifier = TString(c.deviceId);
        // The kinds are tested in an order that puts instr before audiofx, so an id naming both
        // reads as Instrument; an unknown kind or an empty id gives an empty name.
        EXPECT_EQ(DeviceKindNameOfDeviceId(plugin).ToStdString(), c.name) << c.deviceId;
    }
    EXPECT_EQ(KScopeSeparator().ToStdString(), "::");
}

} // namespace

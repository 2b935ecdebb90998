/*
 * Describes where a resource lives as a root, a list of folder names, an optional leaf, a
 * four-character type code and a kind, and turns that description back into a disk path. Disk
 * identities are built from real paths, with folder status, modification time and size read from
 * disk. Plugins, keywords and packs get fixed pseudo roots and names taken from their scope,
 * keyword levels or pack name. ToFileLocation rebuilds a disk path only from stored names that
 * each stay one element, and can check that the result still exists as the same kind of entry.
 */
#include <kestrun/velm_library/ResourceIdentity.h>

#include <kestrun/velm_library/KeywordPath.h>
#include <kestrun/velm_library/LibraryLabels.h>

#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/filesystem/PathString.h>
#include <kestrun/logging/LogFunction.h>
#include <quarnix/FileTypes.h>
#include <quarnix/FourCC.h>

#include <iterator>
#include <system_error>

namespace kfs = kestrun::filesystem;

// Built anew on each call; ToText uses it as the separator when it joins the folders.
TString KBackslash() {
    return TString().AppendBackslash();
}

namespace {

// Roots of the kinds that are not on disk; ToFileLocation turns those kinds away before it uses
// any root as a path.
const TString& KPluginsRoot() {
    static const TString text("<plugins>");
    return text;
}

const TString& KKeywordsRoot() {
    static const TString text("<keywords>");
    return text;
}

const TString& KPacksRoot() {
    static const TString text("<packs>");
    return text;
}

// The root of a rooted path: its root name (if any) and "/". Empty for a relative path.
TString RootText(const kfs::path& path) {
    // A path with neither a root name nor a root directory is relative, and the callers return the
    // default identity for this empty result.
    if (!path.has_root_name() && !path.has_root_directory()) {
        return TString();
    }
    return kfs::StringFromPath(path.root_name()).AppendBackslash();
}

// Integer division drops any fraction of a second.
std::int64_t SecondsOf(kfs::file_time_type ticks) {
    return ticks / kfs::kTicksPerSecond;
}

// A name stored for a folder or leaf that would not stay one element below its parent.
bool IsUnsafeStoredName(const TString& name) {
    const std::u16string_view text = name.View();
    return text.empty() || text == u"." || text == u".." ||
           text.find(u'/') != std::u16string_view::npos;
}

void LogRefusedName(const TString& name) {
    kestrun::logging::LogLine line =
        kestrun::logging::log_default(kestrun::logging::LogLevel::error);
    line << "Refused to rebuild a path with the stored name " << kfs::PathFromString(name);
}

} // namespace

// The default identity has code "----", with every other member at its default; it is what the
// factories return for paths they cannot describe.
TResourceIdentity::TResourceIdentity() : mCode(SFourCC("----")) {}

TResourceIdentity TResourceIdentity::FromPath(const kfs::path& path, std::int32_t fileType) {
    TResourceIdentity identity;
    if (path.empty()) {
        return identity;
    }
    // Status errors are swallowed, so a path whose status cannot be read is treated as a file.
    std::error_code code;
    const bool isFolder = kfs::is_directory(kfs::status(path, code));
    const TString root = RootText(path);
    if (root.View().empty()) {
        return identity;
    }

    // The root name and root directory are consumed; the rest are names.
    auto element = path.begin();
    const auto end = path.end();
    if (path.has_root_name()) {
        ++element;
    }
    // The element != end test keeps ++ from passing the end when the path is only a root name.
    if (element != end && path.has_root_directory()) {
        ++element;
    }
    identity.mRoot = root;
    identity.mIsFolder = isFolder;
    // A bare root keeps code "----" and gets no modification time or size.
    if (element == end) {
        return identity;
    }

    // For a file the last element becomes the leaf and is left out of the folders; for a folder
    // every element is a folder.
    auto last = end;
    if (!isFolder) {
        --last;
        identity.mLeaf = kfs::StringFromPath(*last);
    }
    for (; element != last; ++element) {
        // "." elements are skipped, but ".." is kept as a name, because the path is not normalized
        // here.
        if (element->native() != ".") {
            identity.mFolders.push_back(kfs::StringFromPath(*element));
        }
    }
    identity.mCode = AFileTypes::FourCCOfFileType(fileType);

    // A failure to read the time or the size records 0 instead; size is read only for files.
    const kfs::file_time_type time = kfs::last_write_time(path, code);
    identity.mModificationTime = code ? 0 : SecondsOf(time);
    if (!isFolder) {
        const std::uint64_t size = kfs::file_size(path, code);
        identity.mSize = code ? 0 : static_cast<std::int64_t>(size);
    }
    return identity;
}

// Reads nothing from disk: the root comes from the path as given and the folders from its
// normalized relative part, and the result is always a folder with code "fldr" and no time or
// size; a relative path gives the default identity.
TResourceIdentity TResourceIdentity::ForFolderPath(const kfs::path& path) {
    TResourceIdentity identity;
    const TString root = RootText(path);
    if (root.View().empty()) {
        return identity;
    }
    identity.mRoot = root;
    for (const kfs::path& element : kfs::normalize(path).relative_path()) {
        identity.mFolders.push_back(kfs::StringFromPath(element));
    }
    identity.mCode = SFourCC("fldr");
    identity.mIsFolder = true;
    return identity;
}

// For scope "A::B" and name "C", the folders are A and B and the leaf is C; an empty scope gives
// no folders.
TResourceIdentity TResourceIdentity::ForPlugin(const TPluginDescription& plugin) {
    TResourceIdentity identity;
    identity.mKind = kPlugin;
    identity.mRoot = KPluginsRoot();
    if (!plugin.mScope.View().empty()) {
        identity.mFolders = plugin.mScope.Split(KScopeSeparator());
    }
    identity.mLeaf = plugin.mName;
    identity.mCode = SFourCC("plug");
    return identity;
}

// The last level is the leaf and the rest are the folders; an empty list of levels leaves both
// empty.
TResourceIdentity TResourceIdentity::ForKeyword(const TString& keywordPath) {
    TResourceIdentity identity;
    identity.mKind = kKeyword;
    identity.mRoot = KKeywordsRoot();
    std::vector<TString> levels = NKeywordPath::Levels(keywordPath);
    if (!levels.empty()) {
        identity.mLeaf = levels.back();
        levels.pop_back();
        identity.mFolders = std::move(levels);
    }
    identity.mCode = SFourCC("keyw");
    return identity;
}

// Packs have no folders, and the type code is stored as given.
TResourceIdentity TResourceIdentity::ForPack(const TString& name, std::int32_t typeCode) {
    TResourceIdentity identity;
    identity.mKind = kPack;
    identity.mRoot = KPacksRoot();
    identity.mLeaf = name;
    identity.mCode = typeCode;
    return identity;
}

// A folder is named by its last folder, or by the root itself when there are no folders; any other
// identity is named by its leaf.
TString TResourceIdentity::Name() const {
    if (mIsFolder) {
        return mFolders.empty() ? mRoot : mFolders.back();
    }
    return mLeaf;
}

// Joins the root and folders as paths without checking the names; the leaf is never appended.
kfs::path TResourceIdentity::JoinedFolderPath() const {
    kfs::path result = kfs::PathFromString(mRoot);
    for (const TString& folder : mFolders) {
        result /= kfs::PathFromString(folder);
    }
    return result;
}

TString TResourceIdentity::ToText() const {
    TString text = mRoot + SJoinStrings(mFolders, KBackslash());
    // A disk root ends with its separator already; a second one would make "//name", which
    // reads as another root.
    if (!text.View().ends_with(u'/')) {
        text.AppendBackslash();
    }
    // The leaf follows the separator, so an empty leaf leaves the text ending in the separator.
    return text + mLeaf;
}

TFileLocation TResourceIdentity::ToFileLocation(const TResourceIdentity& identity, bool check) {
    // Only disk identities map to a location; every other kind gives an empty one.
    if (identity.mKind != kDisk) {
        return {};
    }
    kfs::path path = kfs::PathFromString(identity.mRoot);
    for (const TString& folder : identity.mFolders) {
        // A single unsafe stored name stops the whole rebuild, with a log line that names it.
        if (IsUnsafeStoredName(folder)) {
            LogRefusedName(folder);
            return {};
        }
        path /= kfs::PathFromString(folder);
    }
    // A folder identity has no leaf.
    if (!identity.mLeaf.View().empty() || !identity.mIsFolder) {
        if (IsUnsafeStoredName(identity.mLeaf)) {
            LogRefusedName(identity.mLeaf);
            return {};
        }
        path /= kfs::PathFromString(identity.mLeaf);
    }
    // With check set, the path must exist as a directory or as a regular file, whichever the
    // identity says; otherwise the location is empty.
    if (check && !IsPresentAt(path, identity)) {
        return {};
    }
    return TFileLocation{std::move(path), identity.mModificationTime, identity.mSize,
                         AFileTypes::FileTypeFromFourCC(identity.mCode)};
}

// status follows symbolic links, so a link to the right kind of entry counts as present; any
// status error means absent.
bool TResourceIdentity::IsPresentAt(const kfs::path& path, const TResourceIdentity& identity) {
    std::error_code code;
    const kfs::file_status status = kfs::status(path, code);
    if (code) {
        return false;
    }
    return identity.mIsFolder ? kfs::is_directory(status) : kfs::is_regular_file(status);
}

// The checks run in this order and the first fragment found wins; an id containing none of them
// gives an empty name.
TString DeviceKindNameOfDeviceId(const TPluginDescription& plugin) {
    const TString deviceId = plugin.DeviceIdentifier();
    if (deviceId.Contains(":instr:")) {
        return KInstrumentName();
    }
    if (deviceId.Contains(":audiofx:")) {
        return KAudioEffectName();
    }
    if (deviceId.Contains(":midifx:")) {
        return KMidiEffectName();
    }
    return TString();
}

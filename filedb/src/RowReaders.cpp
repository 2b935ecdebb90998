/*
 * Turns the rows of prepared database statements into records: file rows, plugin-file rows,
 * per-file user data, export data with keywords, pack info with metadata, plugin rows and bare
 * file ids. The vector readers take the statement by value and step it to its end.
 * TReleaseOnExit's destructor releases the statement on return or on a throw. The single-row
 * readers step once and leave the statement to the caller. Colour values pass through
 * ColorsColumn, which clears the no-colour bit. The export and pack readers get several rows per
 * file and merge them into one entry per file id.
 */
#include <filedb/RowReaders.h>

#include <kestrun/velm_library/LibraryLabels.h>

#include <quarnix/FourCC.h>
#include <quarnix/TraceEventRecorder.h>

#include <string>
#include <unordered_map>
#include <utility>

namespace {

// The value 1 of `colors` marks a file without colour; records never carry it.
constexpr std::int32_t KNoColorBit = 1;

// Bits of the flags column of a file row; each sets one bool of FileDataRecord.
constexpr std::int32_t KCloudSyncFlag = 256;
constexpr std::int32_t KHasFeaturesFlag = 1024;

// Metadata key codes of the two keyword kinds; AddKeywordValue drops a row with any other key.
constexpr std::int32_t KKeywordKey = SFourCC("Keyw");
constexpr std::int32_t KUserKeywordKey = SFourCC("UKey");

// Resets the statement and drops the reader's reference however the reader leaves.
class TReleaseOnExit {
public:
    // Holds a reference to the caller's pointer, not a copy, so the destructor releases whatever
    // the pointer holds at that moment; the pointer must outlive the guard.
    explicit TReleaseOnExit(TPtr<TDbStatement>& statement) : mStatement(statement) {}
    ~TReleaseOnExit() { SReleaseStatement(mStatement); }
    // Copying is deleted so that two guards never release one statement twice.
    TReleaseOnExit(const TReleaseOnExit&) = delete;
    TReleaseOnExit& operator=(const TReleaseOnExit&) = delete;

private:
    TPtr<TDbStatement>& mStatement;
};

// These four helpers turn the out-parameter GetColumn into reads that return the value, each
// starting from zero or an empty value.
std::int32_t Int32Column(TDbStatement& statement, int index) {
    std::int32_t value = 0;
    statement.GetColumn(index, value);
    return value;
}

std::int64_t Int64Column(TDbStatement& statement, int index) {
    std::int64_t value = 0;
    statement.GetColumn(index, value);
    return value;
}

TString TextColumn(TDbStatement& statement, int index) {
    TString value;
    statement.GetColumn(index, value);
    return value;
}

std::string BytesColumn(TDbStatement& statement, int index) {
    std::string value;
    statement.GetColumn(index, value);
    return value;
}

// Clears bit 0 and keeps every other bit: a stored 5 gives 4, and a stored 1 gives 0.
std::int32_t ColorsColumn(TDbStatement& statement, int index) {
    return Int32Column(statement, index) & ~KNoColorBit;
}

// An empty value is dropped. KKeywordKey and KUserKeywordKey each choose their own set, and any
// other key adds nothing.
void AddKeywordValue(TFileExportData& data, std::int32_t key, TString value) {
    if (value.Length() <= 0) {
        return;
    }
    if (key == KKeywordKey) {
        data.mKeywords.insert(std::move(value));
    } else if (key == KUserKeywordKey) {
        data.mUserKeywords.insert(std::move(value));
    }
}

} // namespace

namespace {

// Fills a record that holds the defaults from the current row of the twenty columns.
void FillFileDataRecord(TDbStatement& s, FileDataRecord& record) {
    // The row width is checked against KFileDataColumnCount before any read; the indexes below
    // must follow the query's select order.
    s.RequireColumns(KFileDataColumnCount);
    s.GetColumn(0, record.mName);
    s.GetColumn(1, record.mFileId);
    s.GetColumn(2, record.mModDate);
    s.GetColumn(3, record.mFileSize);
    s.GetColumn(4, record.mFileType);
    s.GetColumn(5, record.mSubtype);
    s.GetColumn(6, record.mUseCount);
    s.GetColumn(7, record.mPlaceId);
    s.GetColumn(8, record.mPlaceName);
    record.mColors = ColorsColumn(s, 9);
    s.GetColumn(10, record.mDeviceType);
    s.GetColumn(11, record.mDeviceId);
    // Column 12, the device architecture, is not kept.
    s.GetColumn(13, record.mEditSource);
    s.GetColumn(14, record.mEditDate);
    // A flags value of 1280 (256 + 1024) sets both bools, while 256 alone sets only mCloudSync.
    const std::int32_t flags = Int32Column(s, 15);
    record.mCloudSync = (flags & KCloudSyncFlag) != 0;
    record.mHasFeatures = (flags & KHasFeaturesFlag) != 0;
    // Only an exact match with the current extraction version counts, so an older or a newer
    // stored version both give false.
    record.mFeaturesCurrent = Int32Column(s, 16) == KCurrentFeatureExtractionVersion;
    // Column 17, the distance, is not kept.
    s.GetColumn(18, record.mFileTypeShortName);
    // Any nonzero value counts as a direct match.
    record.mDirectMatch = Int32Column(s, 19) != 0;
}

} // namespace

// Steps the caller's statement once and returns false at the end of the rows, leaving out
// untouched. Filling a fresh record and then moving it into out means fields the row doesn't set
// get defaults, not values from an earlier row.
bool SReadFileDataRow(TPtr<TDbStatement>& statement, FileDataRecord& out) {
    TDbStatement& s = *statement;
    if (!s.Step()) {
        return false;
    }
    FileDataRecord record;
    FillFileDataRecord(s, record);
    out = std::move(record);
    return true;
}

std::vector<FileDataRecord> SQueryToFileDataVector(TPtr<TDbStatement> statement) {
    TraceEventRecorder::TScopedEvent event("FileSystem", "SQueryToFileDataVector");
    TReleaseOnExit release(statement);
    std::vector<FileDataRecord> result;
    TDbStatement& s = *statement;
    // Each row read as SReadFileDataRow reads it, straight into its place in the result.
    while (s.Step()) {
        // emplace_back gives a default record, the same start that SReadFileDataRow's fresh record
        // has.
        FillFileDataRecord(s, result.emplace_back());
    }
    return result;
}

// Plugin-file rows have their own eleven-column layout: the id comes before the name, and the
// device path is read here but not in the file layout.
std::vector<FileDataRecord> SQueryToPluginFileDataVector(TPtr<TDbStatement> statement) {
    TReleaseOnExit release(statement);
    std::vector<FileDataRecord> result;
    TDbStatement& s = *statement;
    while (s.Step()) {
        s.RequireColumns(11);
        FileDataRecord& record = result.emplace_back();
        s.GetColumn(0, record.mFileId);
        s.GetColumn(1, record.mName);
        // Column 2, the file type, is 'plug' for every row.
        s.GetColumn(3, record.mPlaceId);
        s.GetColumn(4, record.mPlaceName);
        s.GetColumn(5, record.mDevicePath);
        s.GetColumn(6, record.mDeviceId);
        // Column 7, the device architecture, is not kept.
        record.mColors = ColorsColumn(s, 8);
        s.GetColumn(9, record.mUseCount);
        s.GetColumn(10, record.mFileTypeShortName);
        // Fields this layout lacks, such as the modification date and size, keep their defaults.
        record.mFileType = KPluginTypeCode;
    }
    return result;
}

// Steps once and returns false at the end. The path and user metadata are reset on each call
// because out may be reused across rows and this row doesn't carry them.
bool SReadFileUserDataRow(TPtr<TDbStatement>& statement, TFileUserData& out) {
    TDbStatement& s = *statement;
    if (!s.Step()) {
        return false;
    }
    s.RequireColumns(3);
    // Column 0, the file id, is the caller's.
    out.mUseCount = Int32Column(s, 1);
    out.mColors = ColorsColumn(s, 2);
    out.mPath = kestrun::filesystem::path();
    out.mUserMetadata = kestrun::velm_library::MetadataChanges();
    return true;
}

// Reads the current row without stepping, so the caller must have stepped it; the caller also
// keeps the statement. The keyword sets stay at their defaults, for SQueryToExportableMetadata to
// fill.
TFileExportData SQueryToFileExportData(const TPtr<TDbStatement>& statement) {
    TDbStatement& s = *statement;
    TFileExportData data;
    s.GetColumn(0, data.mFileId);
    s.GetColumn(1, data.mParentId);
    s.GetColumn(2, data.mFileType);
    s.GetColumn(3, data.mPlaceId);
    s.GetColumn(4, data.mFolderKind);
    s.GetColumn(5, data.mName);
    data.mColors = ColorsColumn(s, 6);
    return data;
}

// Adds to data's existing keyword sets, with the text in column 0 and the key in column 1; other
// fields of data are left alone.
void SQueryToExportableMetadata(TFileExportData& data, TPtr<TDbStatement> statement) {
    TReleaseOnExit release(statement);
    TDbStatement& s = *statement;
    while (s.Step()) {
        s.RequireColumns(2);
        AddKeywordValue(data, Int32Column(s, 1), TextColumn(s, 0));
    }
}

std::vector<TFileExportData> SQueryToFileExportDataVector(TPtr<TDbStatement> statement) {
    TReleaseOnExit release(statement);
    std::vector<TFileExportData> result;
    // Maps each file id to its index in result. Rows of one file then merge into one entry even
    // when they aren't adjacent, and result keeps the order in which ids first appear.
    std::unordered_map<std::int32_t, std::size_t> positions;
    TDbStatement& s = *statement;
    while (s.Step()) {
        s.RequireColumns(7);
        const std::int32_t fileId = Int32Column(s, 0);
        // try_emplace inserts only for a new id and otherwise returns the existing slot. Rows with
        // ids 7, 9, 7 give entries for 7 and 9, and the third row adds its keyword to index 0.
        const auto [found, inserted] = positions.try_emplace(fileId, result.size());
        if (inserted) {
            TFileExportData& data = result.emplace_back();
            data.mFileId = fileId;
            data.mParentId = Int32Column(s, 1);
            data.mFileType = Int32Column(s, 2);
            s.GetColumn(3, data.mName);
            data.mColors = ColorsColumn(s, 4);
        }
        // Every row adds its keyword, the first row of a file included; later rows of the same id
        // don't change the file columns.
        AddKeywordValue(result[found->second], Int32Column(s, 6), TextColumn(s, 5));
    }
    return result;
}

// A pack comes as one row per metadata key: the key is in column 2, an integer value in column 3
// and a text value in column 4, merged by file id as in the export reader.
std::vector<TPackInfo> SQueryToPackInfoVector(TPtr<TDbStatement> statement) {
    TReleaseOnExit release(statement);
    std::vector<TPackInfo> result;
    std::unordered_map<std::int32_t, std::size_t> positions;
    TDbStatement& s = *statement;
    while (s.Step()) {
        s.RequireColumns(7);
        const std::int32_t fileId = Int32Column(s, 0);
        const auto [found, inserted] = positions.try_emplace(fileId, result.size());
        if (inserted) {
            TPackInfo& pack = result.emplace_back();
            pack.mFileId = fileId;
            s.GetColumn(1, pack.mName);
            pack.mFileType = Int32Column(s, 5);
            pack.mDirectMatch = Int32Column(s, 6) != 0;
        }
        TPackInfo& pack = result[found->second];
        // The name read from column 1 on the first row is overwritten by a PaNm row, whichever row
        // of the pack it comes in.
        switch (Int32Column(s, 2)) {
        case SFourCC("Anno"):
            pack.mAnnotation = TextColumn(s, 4);
            break;
        case SFourCC("PaDS"):
            pack.mDownloadSize = Int64Column(s, 3);
            break;
        case SFourCC("PaDU"):
            pack.mDownloadUrl = TextColumn(s, 4);
            break;
        case SFourCC("PaIS"):
            pack.mInstallationSize = Int64Column(s, 3);
            break;
        case SFourCC("PaId"):
            pack.mUniqueId = TextColumn(s, 4);
            break;
        case SFourCC("PaNm"):
            pack.mName = TextColumn(s, 4);
            break;
        case SFourCC("PaPU"):
            pack.mPageUrl = TextColumn(s, 4);
            break;
        case SFourCC("PaVn"):
            pack.mVendor = TextColumn(s, 4);
            break;
        case SFourCC("PaVr"):
            pack.mVersion = TextColumn(s, 4);
            break;
        default:
            // A pack without metadata rows comes with a NULL key.
            break;
        }
    }
    return result;
}

// One plugin per row with no merging, so repeated ids give repeated entries.
std::vector<TPluginData> SQueryToPluginDataVector(TPtr<TDbStatement> statement) {
    TReleaseOnExit release(statement);
    std::vector<TPluginData> result;
    TDbStatement& s = *statement;
    while (s.Step()) {
        s.RequireColumns(14);
        TPluginData& plugin = result.emplace_back();
        s.GetColumn(0, plugin.mPluginId);
        s.GetColumn(1, plugin.mModuleId);
        // The stored bytes, so that a name SQLite holds is the name on disk.
        plugin.mModulePath = kestrun::filesystem::path(BytesColumn(s, 2));
        plugin.mRelativePath = kestrun::filesystem::path(BytesColumn(s, 3));
        s.GetColumn(4, plugin.mName);
        s.GetColumn(5, plugin.mVendor);
        s.GetColumn(6, plugin.mScanState);
        s.GetColumn(7, plugin.mVersion);
        s.GetColumn(8, plugin.mSdkVersion);
        s.GetColumn(9, plugin.mDeviceIdentifier);
        s.GetColumn(10, plugin.mEnabled);
        s.GetColumn(11, plugin.mDomainId);
        s.GetColumn(12, plugin.mFlags);
        s.GetColumn(13, plugin.mProcessor);
    }
    return result;
}

// Duplicate ids are kept, one entry per row in row order.
std::vector<std::int32_t> SQueryToFileIdVector(TPtr<TDbStatement> statement) {
    TReleaseOnExit release(statement);
    std::vector<std::int32_t> result;
    TDbStatement& s = *statement;
    while (s.Step()) {
        s.RequireColumns(1);
        result.push_back(Int32Column(s, 0));
    }
    return result;
}

// Codes 1, 2 and 4 have names, and any other code, 0 and 3 included, gives an empty string. Code 4
// is the MIDI-effect type the 37-to-38 migration writes.
TString SDeviceTypeDisplayName(std::int32_t deviceType) {
    switch (deviceType) {
    case 1:
        return KInstrumentName();
    case 2:
        return KAudioEffectName();
    case 4:
        return KMidiEffectName();
    default:
        return TString();
    }
}

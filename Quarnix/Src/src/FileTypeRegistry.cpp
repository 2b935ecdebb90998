/*
 * Holds file-type descriptions in three lookup maps: by type number, by four-character code and by
 * lowercased extension, the last two pointing at entries of the first. SFileTypeRegistry hands out
 * one lazily built registry. On first use an optional hook, set beforehand through
 * SSetFileTypeBuildHook, adds rows, then the fixed table is added and the row count is checked.
 * Lookups of unknown keys return the default info with type 0 and empty strings rather than
 * failing.
 */
#include <quarnix/FileTypeRegistry.h>
#include <quarnix/detail/FileTypeBuildHook.h>

#include "FileTypeTable.h"

#include <kestrun/assert.h>
#include <kestrun/string/case_mapping.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

constexpr const char* KRowCountAssertion =
    "sRegistry.mFileTypeToInfoMap.size() == AFileTypes::KFileTypeCount";
constexpr const char* KRowCountAssertionFile = "FileTypes";
constexpr int KRowCountAssertionLine = 552;

std::atomic<TFileTypeBuildHook> gBuildHook{nullptr};

// A failed attempt (an exception while adding rows) leaves the flag clear, so the next caller
// builds again into the same registry; rows already added keep their entries.
std::atomic<bool> gTableBuilt{false};
std::mutex gTableBuildMutex;

// Double-checked: the acquire load skips the mutex once the table is built, and the second check
// under the mutex stops a waiting thread from building again. The hook runs before the table, so
// its rows win any type number both add. The count includes the hook's rows, and a mismatch with
// KFileTypeCount reports an assertion and aborts.
void BuildTableOnce(TFileTypeRegistry& registry) {
    if (gTableBuilt.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> lock(gTableBuildMutex);
    if (gTableBuilt.load(std::memory_order_relaxed)) {
        return;
    }
    if (const TFileTypeBuildHook hook = gBuildHook.load(std::memory_order_acquire)) {
        hook(registry);
    }
    SBuildFileTypeTable(registry);
    if (registry.FileTypeToInfoMap().size() !=
        static_cast<std::size_t>(AFileTypes::KFileTypeCount)) {
        kestrun::report_assertion_failure(KRowCountAssertion, KRowCountAssertionFile,
                                          KRowCountAssertionLine);
        std::abort();
    }
    gTableBuilt.store(true, std::memory_order_release);
}

} // namespace

TFileTypeRegistry::TFileTypeRegistry() : mDefaultInfo(0, 0, "", "", {}, 0, false) {}

TFileTypeRegistry& TFileTypeRegistry::AddFileType(AFileTypes::TFileType fileType,
                                                  std::int32_t fourCC, const char* description,
                                                  const char* shortName,
                                                  std::vector<const char*>&& extensions,
                                                  std::int32_t macType, bool flag) {
    // try_emplace keeps the first entry for each key in all three maps. A repeated type number
    // keeps the old row, and the new fourCC is indexed against that old row. Extensions are
    // lowercased both here and on lookup, so ".AIF" finds the row listing ".aif".
    const auto [row, inserted] = mFileTypeToInfoMap.try_emplace(
        fileType, fileType, fourCC, description, shortName, std::move(extensions), macType, flag);
    const TFileTypeInfo& stored = row->second;
    mFourCCToInfoMap.try_emplace(fourCC, &stored);
    for (const char* extension : stored.mExtensions) {
        mExtensionToInfoMap.try_emplace(kestrun::string::to_lower(std::string(extension)), &stored);
    }
    return *this;
}

TFileTypeRegistry& TFileTypeRegistry::AddFileType(AFileTypes::TFileType fileType,
                                                  std::int32_t fourCC, const char* description) {
    return AddFileType(fileType, fourCC, description, "", {}, 0, false);
}

const TFileTypeInfo&
TFileTypeRegistry::InfoForFileType(AFileTypes::TFileType fileType) const noexcept {
    const auto found = mFileTypeToInfoMap.find(fileType);
    return found != mFileTypeToInfoMap.end() ? found->second : mDefaultInfo;
}

const TFileTypeInfo& TFileTypeRegistry::InfoForFourCC(std::int32_t fourCC) const noexcept {
    const auto found = mFourCCToInfoMap.find(fourCC);
    return found != mFourCCToInfoMap.end() ? *found->second : mDefaultInfo;
}

const TFileTypeInfo& TFileTypeRegistry::InfoForExtension(const std::string& extension) const {
    const auto found = mExtensionToInfoMap.find(kestrun::string::to_lower(extension));
    return found != mExtensionToInfoMap.end() ? *found->second : mDefaultInfo;
}

// Every call passes through BuildTableOnce, but only the first caller builds; later calls take the
// fast path.
const TFileTypeRegistry& SFileTypeRegistry() {
    static TFileTypeRegistry sRegistry;
    BuildTableOnce(sRegistry);
    return sRegistry;
}

void SSetFileTypeBuildHook(TFileTypeBuildHook hook) noexcept {
    gBuildHook.store(hook, std::memory_order_release);
}

/*
 * Builds the program's identity texts from build-time constants plus an application name and a
 * short version, checks them, and serves them through one process-wide instance. The free
 * functions below read that instance, and SetBuildInfo overwrites it by copy.
 */
#include <system/BuildInfo.h>

#include <system/BuildVersion.h>

const char KVelmShortVersion[] = KESTRUN_VELM_SHORT_VERSION;

// Several initializers read members set earlier in this list, such as mNameAndVersion from
// mApplicationName and mProductVersion, so they rely on the class declaring those members first.
// With an empty revision tag, the build suffix and the identifier's tag part both stay empty.
BuildInfo::BuildInfo(const char* applicationName, const char* shortVersion)
    : mProductVersion(KESTRUN_PRODUCT_VERSION), mShortVersion(shortVersion),
      mApplicationName(applicationName), mNameAndVersion(mApplicationName + " " + mProductVersion),
      mMakerName("Kestrun"), mMakerAndName(mMakerName + " " + mApplicationName),
      mRevisionTag(KESTRUN_REVISION_TAG),
      mBuildSuffix(mRevisionTag.empty() ? std::string() : " Build: " + mRevisionTag),
      mCommitId(KESTRUN_COMMIT_ID), mFourCharacterCode(KFourCharacterCode), mBuildType(1),
      mFlag(true), mVersion(mProductVersion.c_str()),
      mVersionIdentifier(mApplicationName + "_" + mProductVersion +
                         (mRevisionTag.empty() ? std::string() : "_" + mRevisionTag)),
      mFullVersionText(mNameAndVersion + mBuildSuffix) {
    Validate();
}

void BuildInfo::Validate() {
    // mValid is false if a required text is empty, the product version text does not parse, the
    // build type leaves 1 to 4, or the code equals KInvalidFourCharacterCode.
    mValid = !mProductVersion.empty() && !mShortVersion.empty() && !mApplicationName.empty() &&
             !mNameAndVersion.empty() && !mMakerName.empty() && !mMakerAndName.empty() &&
             mVersion.IsMatched() && mBuildType >= 1 && mBuildType <= 4 &&
             mFourCharacterCode != KInvalidFourCharacterCode;
}

int32_t BuildInfo::GetVersionBcd() const {
    return VersionBcd(mVersion);
}

BuildInfo& GetBuildInfo() {
    // Constructed on the first call, and the language runs that construction once even when
    // several threads call at the same time.
    static BuildInfo instance;
    return instance;
}

BuildInfo& SetBuildInfo(const BuildInfo& info) {
    BuildInfo& instance = GetBuildInfo();
    instance = info;
    return instance;
}

const char* GetApplicationName() {
    return GetBuildInfo().GetApplicationName();
}

const char* GetNameAndVersion() {
    return GetBuildInfo().GetNameAndVersion();
}

const char* GetMakerName() {
    return GetBuildInfo().GetMakerName();
}

const char* GetMakerAndName() {
    return GetBuildInfo().GetMakerAndName();
}

const char* GetCommitId() {
    return GetBuildInfo().GetCommitId();
}

const char* GetVersionIdentifier() {
    return GetBuildInfo().GetVersionIdentifier();
}

const char* GetFullVersionText() {
    return GetBuildInfo().GetFullVersionText();
}

int32_t GetVersionBcd() {
    return GetBuildInfo().GetVersionBcd();
}

bool IsVelmApplication(const BuildInfo& info) {
    static const std::string velm(KVelmApplicationName);
    return velm == info.GetApplicationName();
}

bool IsVelmApplication() {
    return IsVelmApplication(GetBuildInfo());
}

#pragma once
// Which application this process is and which build it runs. One process-wide record is set at
// start-up, on the main thread before other threads exist, and only read afterwards.

#include <system/VersionNumber.h>

#include <cstdint>
#include <string>

class BuildInfo {
public:
    static constexpr int32_t KFourCharacterCode = 0x3F3F3F3F; // '????'
    static constexpr int32_t KInvalidFourCharacterCode = INT32_MIN;

    // The default record: every text empty, build type 0, invalid.
    BuildInfo() = default;
    // Composes the record of an application from the build's compiled-in version and commit.
    BuildInfo(const char* applicationName, const char* shortVersion);

    // Recomputes validity: the names and versions are set, the product version parses, and the
    // build type and four-character code are in range.
    void Validate();
    bool IsValid() const { return mValid; }

    const char* GetProductVersion() const { return mProductVersion.c_str(); }
    const char* GetApplicationName() const { return mApplicationName.c_str(); }
    const char* GetNameAndVersion() const { return mNameAndVersion.c_str(); }
    const char* GetMakerName() const { return mMakerName.c_str(); }
    const char* GetMakerAndName() const { return mMakerAndName.c_str(); }
    const char* GetCommitId() const { return mCommitId.c_str(); }
    const char* GetVersionIdentifier() const { return mVersionIdentifier.c_str(); }
    const char* GetFullVersionText() const { return mFullVersionText.c_str(); }

    const VersionNumber& GetVersion() const { return mVersion; }
    int32_t GetMajorVersion() const { return mVersion.GetMajor(); }
    // Major, minor and bugfix as two decimal digits each, one digit per nibble.
    int32_t GetVersionBcd() const;

private:
    bool mValid = false;
    std::string mProductVersion;
    std::string mShortVersion;
    std::string mApplicationName;
    std::string mNameAndVersion;
    std::string mMakerName;
    std::string mMakerAndName;
    std::string mRevisionTag;
    std::string mBuildSuffix;
    std::string mCommitId;
    int32_t mFourCharacterCode = KFourCharacterCode;
    int32_t mBuildType = 0;
    [[maybe_unused]] bool mFlag = true;
    VersionNumber mVersion;
    std::string mVersionIdentifier;
    std::string mFullVersionText;
};

// The host application's name and its two-part version (major.minor of the product version).
inline constexpr char KVelmApplicationName[] = "Velm";
extern const char KVelmShortVersion[];

// The process-wide record; the default (invalid) record until SetBuildInfo.
BuildInfo& GetBuildInfo();
BuildInfo& SetBuildInfo(const BuildInfo& info);

// The process-wide record's fields.
const char* GetApplicationName();
const char* GetNameAndVersion();
const char* GetMakerName();
const char* GetMakerAndName();
const char* GetCommitId();
const char* GetVersionIdentifier();
const char* GetFullVersionText();
int32_t GetVersionBcd();

// Whether the application name is exactly "Velm".
bool IsVelmApplication();
bool IsVelmApplication(const BuildInfo& info);

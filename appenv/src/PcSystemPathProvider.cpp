#include <appenv/PcSystemPathProvider.h>

#include <kestrun/filesystem/Operations.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/filesystem/TempFolder.h>
#include <kestrun/logging/LogFunction.h>

#include <system_error>

namespace fs = kestrun::filesystem;

namespace {

// The known folder, created when missing; the empty path when it cannot be determined or, unless
// `evenUncreated`, created.
fs::path CreatedKnownFolder(platform::KnownFolder folder, bool evenUncreated = false) {
    std::error_code code;
    fs::path p = fs::known_folder_path(folder, code);
    if (code || p.empty()) {
        return fs::path();
    }
    fs::create_directories(p, code);
    return code && !evenUncreated ? fs::path() : p;
}

} // namespace

// The product's folders below one that cannot be created then fail under their own paths, with
// the system's reason.
fs::path TPcSystemPathProvider::GetLocalAppData() {
    return CreatedKnownFolder(platform::KnownFolder::LocalAppData, true);
}

fs::path TPcSystemPathProvider::GetRoamingAppData() {
    return CreatedKnownFolder(platform::KnownFolder::RoamingAppData, true);
}

fs::path TPcSystemPathProvider::GetProgramData() {
    // A system folder: looked at, never created.
    std::error_code code;
    fs::path folder = fs::known_folder_path(platform::KnownFolder::ProgramData, code);
    if (code) {
        folder.clear();
    }
    kestrun::logging::LogLine line =
        kestrun::logging::log_default(kestrun::logging::LogLevel::info);
    line << "PcEnvInit: Looking for global app dir at location " << folder;
    return folder;
}

fs::path TPcSystemPathProvider::GetDocuments() {
    return CreatedKnownFolder(platform::KnownFolder::Documents);
}

fs::path TPcSystemPathProvider::GetTemporaryFolder() {
    std::error_code code;
    fs::path folder = fs::temp_directory_path(code);
    return code ? fs::path() : folder;
}

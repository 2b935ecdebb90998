// A program that brings the OS layer up and down as the tool does, with the library's metadata
// reader hooks installed, and writes what the registry holds at each step to stdout:
//   <step> versions=<versions of 70 to 77> same=<one reader for the six folder kinds>

#include <appenv/AppEnvHolder.h>
#include <appenv/TPcAppEnv.h>
#include <diagnostics/AssertMode.h>
#include <diagnostics/DebugOptions.h>
#include <diagnostics/MessageBox.h>
#include <quarnix/LoggingStartup.h>
#include <quarnix/OsLayer.h>
#include <system/BuildInfo.h>
#include <system/ThreadKind.h>
#include <system/ThreadName.h>

#include <kestrun/velm_library/MetadataReaders.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

QUARNIX_INSTALL_MEMORY_LOG();

namespace {

void Report(const char* step) {
    std::string versions;
    for (std::int32_t type = 70; type <= 77; ++type) {
        versions +=
            (type > 70 ? "," : "") + std::to_string(SMetadataReaderVersionForFileType(type));
    }
    bool same = SMetadataReaderForFileType(71) != nullptr;
    for (std::int32_t type = 72; type <= 76; ++type) {
        same = same && SMetadataReaderForFileType(type) == SMetadataReaderForFileType(71);
    }
    std::printf("%s versions=%s same=%d\n", step, versions.c_str(), same ? 1 : 0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    SetBuildInfo(BuildInfo("Mavlet", "1.0"));
    SetupEnvironment(BuildInfo(KVelmApplicationName, KVelmShortVersion));
    NoDialogs = true;
    SetCurrentThreadKind(KMainThreadKind);
    setCurrentThreadName("MainThread");
    LoadDebugOptions();
    InitAssertions();
    InitLogging(std::vector<std::string>(argv, argv + argc),
                LogFilePath(AppEnvHolder()->GetPreferencesFolder(), "MetadataReadersProgram.txt"));

    InstallMetadataReaderHooks();
    Report("installed");
    OsLayerStartup();
    Report("started");
    OsLayerExit();
    Report("ended");
    return 0;
}

/*
 * Brings the process-wide OS layer up and down. OsLayerStartup initialises COM, crash reporting,
 * the terminate and new handlers, the startup report and checksums, then registers the file
 * comparator, URL handlers, executors and the resource manager; OsLayerExit undoes part of this in
 * roughly reverse order. Optional hooks from OsLayerHooks are called only when set. CoInitialize
 * comes first and CoUninitialize last, so every step between them runs with COM initialised on the
 * calling thread.
 */
#include <quarnix/OsLayer.h>

#include <appenv/AppEnvHolder.h>
#include <appenv/Executors.h>
#include <appenv/UrlSchemeHandlers.h>
#include <diagnostics/DebugOptionNames.h>
#include <diagnostics/MessageBox.h>
#include <quarnix/AFileBasedResourceManager.h>
#include <quarnix/ALog.h>
#include <quarnix/ComInitialization.h>
#include <quarnix/CrashHandling.h>
#include <quarnix/EmergencyMemoryReserve.h>
#include <quarnix/FatalErrorCallback.h>
#include <quarnix/OsLayerHooks.h>
#include <quarnix/StartupReport.h>
#include <quarnix/TFileComparator.h>
#include <quarnix/TerminateHandler.h>

#include <core/TException.h>
#include <core/TPtr.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/logging/LogFunction.h>

#include <exception>
#include <new>

namespace {

void RegisterUrlHandlers() {
    UrlHandler handler;
    // The casts pick the one-argument and the context-taking overloads of OpenUrl; the same
    // handler is registered for all three schemes.
    handler.open = static_cast<void (*)(const TString&)>(&OpenUrl);
    handler.openWithContext = static_cast<void (*)(void*, const TString&)>(&OpenUrl);
    for (const char16_t* scheme : {u"http", u"https", u"mailto"}) {
        RegisterUrlSchemeHandler(TString(scheme), handler);
    }
}

void InstallResourceManager() {
    kestrun::filesystem::path resources;
    {
        const TAppEnvPtr environment = GetAppEnv();
        // Without an environment there are no resources to reach.
        if (environment) {
            resources = environment->GetResourcesFolder();
        }
    }
    TPtr<AFileBasedResourceManager> manager = new AFileBasedResourceManager(resources);
    SetResourceManager(manager.Get());
}

} // namespace

void OsLayerStartup() {
    CoInitialize(nullptr);
    CrashReportSetup();
    EnableProfileLog();
    std::set_terminate(&TerminateHandler);
    std::set_new_handler(&NewHandler);
    StartupReport();
    // Called for its side effect: the first call computes, logs and caches the executable
    // checksums, so later calls only copy them.
    CachedImageChecksums();
    FillEmergencyMemoryReserve();
    InstallFatalErrorCallback();

    TPtr<TGenericFileComparator> comparator = new TGenericFileComparator();
    comparator->Register();

    if (const TRegisterFolderMetadataReader registerReader =
            GetMetadataReaderHooks().registerFolderReader) {
        registerReader(std::span<const int32_t>(KFolderMetadataFileTypes));
    }

    RegisterUrlHandlers();
    InstallExecutors();
    InstallResourceManager();
    ValidateDebugOptionNames();
}

void OsLayerExit() {
    ReleaseExecutors();

    if (const TFileSystemExitCleanup cleanup = GetFileSystemExitCleanup()) {
        // Only TException is caught and logged, so a failing cleanup does not skip the steps after
        // it; any other exception propagates.
        try {
            cleanup();
        } catch (const TException& exception) {
            kestrun::logging::LogLine line =
                kestrun::logging::log_default(kestrun::logging::LogLevel::error);
            line << "Exit: " << exception.GetText().View();
        }
    }

    if (const TEmptyMetadataReaderRegistry emptyRegistry = GetMetadataReaderHooks().emptyRegistry) {
        emptyRegistry();
    }

    CrashReportTeardown();
    CoUninitialize();
}

bool IsNoDialogs() {
    return NoDialogs;
}

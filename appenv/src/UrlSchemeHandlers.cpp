#include <appenv/UrlSchemeHandlers.h>

#include <appenv/ShellExecute.h>
#include <diagnostics/DebugOptions.h>

#include <memory>

namespace {

// Deleted at exit when set.
std::unique_ptr<std::vector<TString>> gOpenedUrls;

} // namespace

TUrlSchemeHandlerMap& UrlSchemeHandlers() {
    static TUrlSchemeHandlerMap handlers;
    return handlers;
}

void RegisterUrlSchemeHandler(const TString& scheme, const UrlHandler& handler) {
    UrlSchemeHandlers().emplace(scheme, handler);
}

bool OpenUrlsInShell() {
    return GetRunMode() != RunMode::AcceptanceTests;
}

void OpenUrl(const TString& url) {
    if (OpenUrlsInShell()) {
        ShellExecuteWrapper(url);
        return;
    }
    // The run mode is decided below this library, which cannot create the list there; it is
    // made on the first URL recorded instead.
    if (!gOpenedUrls) {
        gOpenedUrls = std::make_unique<std::vector<TString>>();
    }
    gOpenedUrls->push_back(url);
}

void OpenUrl(void* /*context*/, const TString& url) {
    OpenUrl(url);
}

std::vector<TString>* GetOpenedUrls() {
    return gOpenedUrls.get();
}

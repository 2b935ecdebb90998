#pragma once
// The process-wide registry of URL schemes and the functions that open their URLs. The OS layer
// fills it once on the main thread at start-up; it has no lock.

#include <core/TString.h>

#include <map>
#include <vector>

struct UrlHandler {
    void (*open)(const TString& url) = nullptr;
    void (*openWithContext)(void* context, const TString& url) = nullptr;
    // Null for the system's handler.
    void* context = nullptr;
};

// Schemes compare without regard to ASCII case, as the C runtime's wide comparison does.
struct TSchemeLess {
    bool operator()(const TString& a, const TString& b) const noexcept {
        return a.CompareNoCase(b) < 0;
    }
};

using TUrlSchemeHandlerMap = std::map<TString, UrlHandler, TSchemeLess>;

// Empty at first use, destroyed at process exit.
TUrlSchemeHandlerMap& UrlSchemeHandlers();

// Keeps an existing entry for an equal scheme (case ignored) and drops the new handler.
void RegisterUrlSchemeHandler(const TString& scheme, const UrlHandler& handler);

// The system's handler: opens the URL with the shell (its exceptions reach the caller), or in
// acceptance-test mode appends it to the opened-URL list instead.
void OpenUrl(const TString& url);
// The same; the context is ignored.
void OpenUrl(void* context, const TString& url);

// Whether the run mode is not the acceptance-test mode.
bool OpenUrlsInShell();

// The URLs recorded in acceptance-test mode, in call order; null until the first is recorded.
std::vector<TString>* GetOpenedUrls();

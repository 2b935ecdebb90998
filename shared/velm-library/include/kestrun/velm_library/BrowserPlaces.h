#pragma once
// The browser's fixed places: process-wide identifiers built with the other globals at start-up
// (in the order below) and never changed. They are parsed as they are built, so that any
// thread may read them.

#include <kestrun/velm_library/BrowserId.h>

namespace kestrun::velm_library {

// Library locations and categories.
extern const BrowserId KQueryAudioFxBrowserId;
extern const BrowserId KQueryClipsBrowserId;
extern const BrowserId KQueryCloudBrowserId;
extern const BrowserId KQueryCurrentProjectBrowserId;
extern const BrowserId KQueryDrumsBrowserId;
extern const BrowserId KQueryEverythingBrowserId;
extern const BrowserId KQueryGroovesBrowserId;
extern const BrowserId KQuerySynthsBrowserId;
extern const BrowserId KQueryVelmPacksBrowserId;
extern const BrowserId KQueryLocalTransferBrowserId;
extern const BrowserId KQueryO4VBrowserId;
extern const BrowserId KQueryMidiFxBrowserId;
extern const BrowserId KQueryPluginsBrowserId;
extern const BrowserId KQuerySamplesBrowserId;
extern const BrowserId KQuerySoundsBrowserId;
extern const BrowserId KQueryTempBrowserId;
extern const BrowserId KQueryTemplatesBrowserId;
extern const BrowserId KQueryUserLibraryBrowserId;

// Category views, named "X-" and the category.
extern const BrowserId KViewAudioFxBrowserId;
extern const BrowserId KViewClipsBrowserId;
extern const BrowserId KViewDrumsBrowserId;
extern const BrowserId KViewGroovesBrowserId;
extern const BrowserId KViewSynthsBrowserId;
extern const BrowserId KViewO4VBrowserId;
extern const BrowserId KViewMidiFxBrowserId;
extern const BrowserId KViewPluginsBrowserId;
extern const BrowserId KViewSamplesBrowserId;
extern const BrowserId KViewSoundsBrowserId;
extern const BrowserId KViewTemplatesBrowserId;
extern const BrowserId KViewTuningsBrowserId;
extern const BrowserId KViewModulatorsBrowserId;

} // namespace kestrun::velm_library

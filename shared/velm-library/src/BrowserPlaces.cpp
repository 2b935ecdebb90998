/*
 * Defines the shared query and view place identifiers, each built from a fixed name and parsed
 * during static initialization. Query places use the name as given, while view places use names
 * with an X- prefix. BrowserId parses lazily by writing into its Impl, so parsing here means later
 * reads of these constants find the parse already done.
 */
#include <kestrun/velm_library/BrowserPlaces.h>

namespace kestrun::velm_library {

namespace {

// Parsed at once: every thread may read the places, and a first read would otherwise parse.
BrowserId parsedPlace(BrowserId id) {
    // The result is discarded. The call is made only to run the lazy parse.
    id.isValid();
    // The parsed state moves out with the identifier, so each constant keeps it.
    return id;
}

} // namespace

// One translation unit, so that they are built in this order and destroyed in the reverse one.
const BrowserId KQueryAudioFxBrowserId = parsedPlace(makeQueryBrowserId("AudioFx"));
// withAppendedRelPath copies before appending, so children derived from these constants leave the
// constants as they are.
const BrowserId KQueryClipsBrowserId = parsedPlace(makeQueryBrowserId("Clips"));
const BrowserId KQueryCloudBrowserId = parsedPlace(makeQueryBrowserId("Cloud"));
const BrowserId KQueryCurrentProjectBrowserId = parsedPlace(makeQueryBrowserId("CurrentProject"));
const BrowserId KQueryDrumsBrowserId = parsedPlace(makeQueryBrowserId("Drums"));
const BrowserId KQueryEverythingBrowserId = parsedPlace(makeQueryBrowserId("Everything"));
const BrowserId KQueryGroovesBrowserId = parsedPlace(makeQueryBrowserId("Grooves"));
const BrowserId KQuerySynthsBrowserId = parsedPlace(makeQueryBrowserId("Synths"));
const BrowserId KQueryVelmPacksBrowserId = parsedPlace(makeQueryBrowserId("VelmPacks"));
const BrowserId KQueryLocalTransferBrowserId = parsedPlace(makeQueryBrowserId("LocalTransfer"));
const BrowserId KQueryO4VBrowserId = parsedPlace(makeQueryBrowserId("O4V"));
const BrowserId KQueryMidiFxBrowserId = parsedPlace(makeQueryBrowserId("MidiFx"));
const BrowserId KQueryPluginsBrowserId = parsedPlace(makeQueryBrowserId("Plugins"));
const BrowserId KQuerySamplesBrowserId = parsedPlace(makeQueryBrowserId("Samples"));
const BrowserId KQuerySoundsBrowserId = parsedPlace(makeQueryBrowserId("Sounds"));
const BrowserId KQueryTempBrowserId = parsedPlace(makeQueryBrowserId("Temp"));
const BrowserId KQueryTemplatesBrowserId = parsedPlace(makeQueryBrowserId("Templates"));
const BrowserId KQueryUserLibraryBrowserId = parsedPlace(makeQueryBrowserId("UserLibrary"));
const BrowserId KViewAudioFxBrowserId = parsedPlace(makeViewBrowserId("X-AudioFx"));
const BrowserId KViewClipsBrowserId = parsedPlace(makeViewBrowserId("X-Clips"));
const BrowserId KViewDrumsBrowserId = parsedPlace(makeViewBrowserId("X-Drums"));
const BrowserId KViewGroovesBrowserId = parsedPlace(makeViewBrowserId("X-Grooves"));
const BrowserId KViewSynthsBrowserId = parsedPlace(makeViewBrowserId("X-Synths"));
const BrowserId KViewO4VBrowserId = parsedPlace(makeViewBrowserId("X-O4V"));
const BrowserId KViewMidiFxBrowserId = parsedPlace(makeViewBrowserId("X-MidiFx"));
const BrowserId KViewPluginsBrowserId = parsedPlace(makeViewBrowserId("X-Plugins"));
const BrowserId KViewSamplesBrowserId = parsedPlace(makeViewBrowserId("X-Samples"));
const BrowserId KViewSoundsBrowserId = parsedPlace(makeViewBrowserId("X-Sounds"));
const BrowserId KViewTemplatesBrowserId = parsedPlace(makeViewBrowserId("X-Templates"));
const BrowserId KViewTuningsBrowserId = parsedPlace(makeViewBrowserId("X-Tunings"));
const BrowserId KViewModulatorsBrowserId = parsedPlace(makeViewBrowserId("X-Modulators"));

} // namespace kestrun::velm_library

/*
 * Checks the option names read from the options files against a fixed list of known names and
 * accepted prefixes, and reports unknown or repeated names to the user through message boxes.
 * IsKnownDebugOptionName accepts a name that begins with an underscore, matches a listed name
 * under CompareNoCaseC, or starts with a listed prefix. ValidateDebugOptionNames runs that test
 * over the first loaded option set and then looks for repeats. Nothing is reported before
 * LoadDebugOptions has run or when no option set exists.
 */
#include <diagnostics/DebugOptionNames.h>

#include <diagnostics/DebugOptions.h>
#include <diagnostics/MessageBox.h>

#include <core/Fatal.h>
#include <core/TLocalizedText.h>

#include <cstring>

namespace {

// The order has no meaning; a lookup goes through the whole table.
constexpr const char* DebugOptionNameTable[] = {
    "AcceptanceTestsPort",
    "AcceptanceTestsRun",
    "AcceptanceTestsIgnoreAssertions",
    "AnimatedScrollBarAlphaDelta",
    "AnimatedScrollBarVisibleTime",
    "AllowCreateClipInNewTrack",
    "AllowDirectShowForM4aDecoding",
    "AlwaysDelayOxelForVelmMappings",
    "AsioNoClockSource",
    "AsioNoSampleRateCheck",
    "AsioNoSetSampleRate",
    "AsioSupportProcessNow",
    "AsioDisableMultiClient",
    "AudioMemorySize",
    "AudioQuantizeFixedWarpMarker",
    "AudioUnitShiftMIDINoteParameterLegacyBehavior",
    "AutoAdjustMacroMappingRange",
    "AutoPlay",
    "AutoReload",
    "AutoShowPythonShellOnError",
    "AutoQuit",
    "BatchMode",
    "BuiltinLessons",
    "CheckNoCyclicReferencesInPython",
    "CheckLoadableViews",
    "CheckInfoTextSpace",
    "ClipFireWillContinueSong",
    "ComplexV2",
    "ControlSurfaceDisplayUpdateRate",
    "DatabaseDirectory",
    "DebugKeys",
    "DecodeDirectShowMediaFiles",
    "DefaultsBaseFolder",
    "DevicesInheritTrackColor",
    "DevicesLegacyVelm4",
    "DevicesLegacyVelm5",
    "DevicesLegacyVelm6",
    "DisableAppleSiliconBurstWorkaround",
    "DisableAutoBugReporting",
    "DisableBackgroundPluginScanner",
    "DisableFileRefMapping",
    "DisableGraphicsHardwareAcceleration",
    "DisableO4VRoutingCompensation",
    "DisableAccessibility",
    "DisableHotKeyLatching",
    "DocumentStreamType",
    "DontAskForAdminRights",
    "DontCombineAPCs",
    "DontKeepMemoryHot",
    "DontLoadOxelForVelmAtStartup",
    "DontRetriggerSessionClips",
    "DontShowNorrinFirmwareUpdates",
    "DontStoreCompoundPaths",
    "DragAndHoverSafeDistance",
    "DrawRandomBackground",
    "DriftCorrectionThrottle",
    "DriveEngineTiming",
    "DrumPadSelectionDelay",
    "ThumpKitAltColoring",
    "DumpUsfLibOutput",
    "EditorNoteResizeSnapsOnGridOnly",
    "EditorResnapRangeFactor",
    "EditorResnapTimeoutOnMouseUp",
    "EditorDontSnapOnMarkers",
    "EditorSnapOnOtherNotes",
    "EditorSnapTimeout",
    "EditorMagneticWidth",
    "EnableKestrunLibraryPackCreation",
    "EnableArmOnSelection",
    "EnableGraphicsHardwareAccelerationAtLowResolution",
    "EnableHotSwapOnSelection",
    "EnableProfileLog",
    "EnableRenderInPlace",
    "EnableUploadToSoundCloud",
    "EventRecorder",
    "EventRecorderTempDir",
    "FileOpenLimit",
    "FixImportLoops",
    "ForceCrashWithAccessViolation",
    "Halion3BugWorkaround",
    "HotKeyForBrowser",
    "HotKeyForKitPad",
    "HotKeyForCaptureAndInsertScene",
    "HotKeyLatchTimeInMs",
    "HotSwapDelayInMs",
    "IgnoreTemplateSet",
    "IndexerPriority",
    "KeepUnresolvedRelativeRoutings",
    "Language",
    "LayoutCheckFrequency",
    "LegacyMultiSampleImport",
    "IntegratedWindowsMenuBar",
    "LoadAllLanguageFiles",
    "LogFolderConfigErrors",
    "LogFilesDir",
    "LogRemoteScriptCapabilityInfo",
    "LogPseudoMidiOutDataSizeSent",
    "LogTimeConversionVariation",
    "LoopJumpContinuationActivationWindowSizeMs",
    "LoopJumpContinuationWindowSizeMs",
    "Velm9AutomationCurves",
    "MacOSImproveIdlePerformance",
    "MaxAudioThreads",
    "MaxChainViewsToCache",
    "MaxUiFrameRateHz",
    "MemoryBasedUndo",
    "MemoryLeaksFile",
    "MeterDefaultHoldTime",
    "MeterDefaultFallbackRate",
    "MeterUpdateRate",
    "MidiEventThinning",
    "MidiJitterLogging",
    "MidiCaptureWriteJson",
    "MidiTempoFollower",
    "MidiClockFollower",
    "MidiEditorDefaultSnapMode",
    "MidiRemoteScriptsFolder",
    "NoAudioUnitLogic6Emulation",
    "NoAutoArming",
    "NoCheckCertificate",
    "NoCrashLogging",
    "NoMidiFromReWire",
    "NoMidiEventFiltering",
    "NoMidiServer",
    "NoRestoreDocumentDialog",
    "NoSCurves",
    "NoHighlightOnSolo",
    "NoSubpixelText",
    "NoTextLayer",
    "NoVstGesturesRequired",
    "NumberOfBugReportsToKeep",
    "NumberOfCrashLogsInBugReport",
    "OutputBufferSize",
    "OverrideProtectionActivationWindowMs",
    "OverrideProtectionWindowMs",
    "PhaseNudgeTempo",
    "PluginBufferSize",
    "Pre9.2LatencyBehavior",
    "Pre9.6AudioThreadPriority",
    "PreviewAlwaysSyncedToSong",
    "Norrin2UseLegacyScript",
    "PythonLogLevel",
    "PythonLogFilters",
    "RecordClipPrimeRate",
    "ReCreateHistory",
    "RefreshLessonView",
    "RemoveFolderWithSingleClick",
    "ResendLastCCWhenRecordingClip",
    "RestrictAudioCalculationToPerformanceCores",
    "ReWireChannels",
    "ReWireLogic",
    "ReWireDeviceModeMaxAudioThreads",
    "ReWireSonar",
    "SampleTimeOverflowScale",
    "AdditionalLatencyForPlaythrough",
    "SafetyAreaAroundMarkers",
    "SelectNoAudioAsDefault",
    "SendSPPInArrangerLoops",
    "SetAssertMode",
    "ShowBackToArrangementOnMainTrack",
    "SharedMemStoragePath",
    "ShowChunkLoadTime",
    "ShowDeviceSlots",
    "ShowLatencies",
    "ShowFullVersionInTitle",
    "SkipMissingSchemaWarning",
    "StackTraces",
    "StrictSoundfileSpecification",
    "SupportSavingKvnDocuments",
    "SuppressCheckSynchronousInvariant",
    "SuppressStartUpMessages",
    "TempoFineControlRange",
    "TextColorContrastThreshold",
    "TextLayerActiveAtHiDpi",
    "Trace",
    "TraceLog",
    "TrackFadeTime",
    "UnitTestsAssertOnFailure",
    "UnitTestsDontCleanup",
    "UnitTestsFilter",
    "UnitTestsLetDummyTestPass",
    "UnitTestsReportFormat",
    "UnitTestsRun",
    "UnitTestsRunDefaultOff",
    "UnitTestsRunBulkTransferServiceTests",
    "UnitTestsQuitAfter",
    "UnitTestsStartAt",
    "UnitTestsTraces",
    "UpdateTest",
    "UseDebugPrefs",
    "UseDirectShowVideo",
    "UseFileSystemCacheForReading",
    "UseFileSystemCacheForWriting",
    "UseOwnGeneratedMidiTimeStamps",
    "Vst3UnloadModules",
    "WipeoutProtectionActivationWindowSizeMs",
    "WipeoutProtectionAccidentWindowSizeMs",
    "WipeoutProtectionDecisionWindowSizeMs",
    "WriteLanguageCommentFile",
    "XmlGzipCompression",
    "AutomationRecordAndDrawSteps",
    "RealTimeThreadProcessorMask",
    "PeakMeterDefaultFallbackRateDbPerSec",
    "RmsMeterDefaultFallbackRateDbPerSec",
};

// Any name starting with one of these is known, which is how logging options such as log.level,
// log.ToStdout and log.categories pass validation.
constexpr const char* DebugOptionNamePrefixes[] = {"log."};

// Stored names have lost their leading dash during parsing, so the text puts the dash back in
// front of $1.
TLocalizedText sErrorUnknownOption(
    "ALog", "sErrorUnknownOption",
    u"The options file [Options.txt] contains an unknown option \u2018-$1\u2019 which will be "
    u"ignored.");
TLocalizedText sErrorDuplicateOption(
    "ALog", "sErrorDuplicateOption",
    u"The options file [Options.txt] contains an option \u2018-$1\u2019 more than once. Only "
    u"the last instance will have any effect.");

// Compares only the first strlen(prefix) bytes of text by copying them into a temporary string, so
// CompareNoCaseC never sees the rest; a text shorter than the prefix fails at once, as "log" does
// against "log.".
bool StartsWithNoCase(const char* text, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    if (std::strlen(text) < length) {
        return false;
    }
    const std::string start(text, length);
    return CompareNoCaseC(start.c_str(), prefix) == 0;
}

} // namespace

bool IsKnownDebugOptionName(const char* name) {
    // Underscore names, such as the _TestFiles option read by TestEnv, are never checked against
    // the table. The name must be non-null and NUL-terminated.
    if (name[0] == '_') {
        return true;
    }
    // A linear scan costs one comparison per listed name on each call, and validation makes one
    // call per entry.
    for (const char* known : DebugOptionNameTable) {
        if (CompareNoCaseC(name, known) == 0) {
            return true;
        }
    }
    for (const char* prefix : DebugOptionNamePrefixes) {
        if (StartsWithNoCase(name, prefix)) {
            return true;
        }
    }
    return false;
}

void ValidateDebugOptionNames() {
    // Options that were never loaded, or an empty list of sets, leave nothing to check.
    if (!AreDebugOptionsLoaded() || GetDebugOptions().empty()) {
        return;
    }
    // A copy: a message box may run code that changes the options.
    const DebugOptionSet set = GetDebugOptions().front();
    // Indexes rather than a range loop, because the inner loop starts just after the current
    // position.
    for (std::size_t i = 0; i < set.entries.size(); ++i) {
        const std::string& name = set.entries[i].name;
        if (!IsKnownDebugOptionName(name.c_str())) {
            ShowMessageBox(sErrorUnknownOption, TString::FromUtf8(name));
            // An unknown name is reported once for each time it occurs and skips the repeat check.
            continue;
        }
        // Only later entries are compared, so each occurrence that has a repeat after it gives one
        // message: a name given three times is reported twice, for its first and second copies.
        for (std::size_t later = i + 1; later < set.entries.size(); ++later) {
            if (CompareNoCaseC(set.entries[later].name.c_str(), name.c_str()) == 0) {
                ShowMessageBox(sErrorDuplicateOption, TString::FromUtf8(name));
                break;
            }
        }
    }
}

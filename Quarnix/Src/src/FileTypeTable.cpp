/*
 * Fills the registry with its fixed rows in one chained call. Each row gives the type number, a
 * four-character code, a description, a short name, its extensions, a second four-character code
 * (0 when absent) and a flag. The last six rows use the short overload, so they have no extensions
 * and no second code. Rows 37 and 67 also list no extensions, so extension lookup never yields
 * them. Because the registry keeps the first row per key, a code or extension listed twice belongs
 * to the earlier row.
 */
#include "FileTypeTable.h"

#include <quarnix/FileTypeRegistry.h>
#include <quarnix/FourCC.h>

// The rows added here plus any added by the build hook must equal AFileTypes::KFileTypeCount, or
// the registry build aborts. Type 57 is the crash-log type: the crash handler removes empty files
// of that type and gives new dump paths its extension.
void SBuildFileTypeTable(TFileTypeRegistry& registry) {
    // The file database stores these codes: a row's code never changes once shipped.
    registry.AddFileType(0, SFourCC("----"), "")
        .AddFileType(1, SFourCC("wav-"), "Windows Wave", "Wave", {".wav"}, SFourCC("WAVE"), true)
        .AddFileType(2, SFourCC("aiff"), "Macintosh AIFF", "Aiff", {".aif", ".aiff"},
                     SFourCC("AIFF"), true)
        .AddFileType(3, SFourCC("kms-"), "Kestrun Meta Sound", "Kms", {".kms"}, 0, false)
        .AddFileType(4, SFourCC("sd2-"), "Sounddesigner II", "Sd2", {".sd2"}, SFourCC("Sd2f"), true)
        .AddFileType(5, SFourCC("midi"), "Standard MIDI File", "Midi", {".mid", ".midi"},
                     SFourCC("Midi"), false)
        .AddFileType(6, SFourCC("pcx-"), "Pcx", "Pcx", {".pcx"}, SFourCC("PCXx"), false)
        .AddFileType(7, SFourCC("bmp-"), "Bmp", "Bmp", {".bmp"}, SFourCC("BMP "), false)
        .AddFileType(8, SFourCC("tiff"), "Tiff", "Tiff", {".tif", ".tiff"}, SFourCC("TIFF"), false)
        .AddFileType(9, SFourCC("lang"), "Kestrun Language File", "Lng", {".lng"}, SFourCC("k-lg"),
                     false)
        .AddFileType(10, SFourCC("pref"), "Kestrun Preferences", "Prefs", {".cfg"}, SFourCC("k-cf"),
                     false)
        .AddFileType(11, SFourCC("kvs-"), "Kestrun Velm Set", "Velm Set", {".kvs"}, SFourCC("k-vs"),
                     false)
        .AddFileType(12, SFourCC("kvn-"), "Kestrun Velm Set", "Velm Set", {".kvn"}, SFourCC("k-vn"),
                     false)
        .AddFileType(13, SFourCC("kvnb"), "Kestrun Velm Set Bundle", "Velm Set Bundle",
                     {".kvnbundle"}, SFourCC("kvnb"), false)
        .AddFileType(14, SFourCC("kvc-"), "Kestrun Velm Clip", "Clip", {".kvc"}, SFourCC("k-vc"),
                     false)
        .AddFileType(15, SFourCC("kgv-"), "Kestrun Groove", "Groove", {".kgv"}, SFourCC("k-gv"),
                     false)
        .AddFileType(16, SFourCC("kdv-"), "Kestrun Device", "Device Preset", {".kdv"},
                     SFourCC("k-dv"), false)
        .AddFileType(17, SFourCC("kdg-"), "Kestrun Device Group", "Rack Preset", {".kdg"},
                     SFourCC("k-dg"), false)
        .AddFileType(18, SFourCC("ksd-"), "Kestrun Sound Data", "Ksd", {".ksd"}, SFourCC("k-sd"),
                     false)
        .AddFileType(19, SFourCC("log-"), "Log File", "Log", {".log"}, SFourCC("k-lo"), false)
        .AddFileType(20, SFourCC("appl"), "Application", "Application", {".exe", ".com"},
                     SFourCC("APPL"), false)
        .AddFileType(21, SFourCC("skin"), "Kestrun Theme", "Theme", {".ksk"}, SFourCC("k-sk"),
                     false)
        .AddFileType(22, SFourCC("text"), "Kestrun Text", "Text", {".txt"}, SFourCC("TEXT"), true)
        .AddFileType(23, SFourCC("pysc"), "Python Script", "Script", {".py"}, 0, true)
        .AddFileType(24, SFourCC("vstb"), "VST Bank", "VST Bank", {".fxb"}, SFourCC("AFxB"), true)
        .AddFileType(25, SFourCC("vstp"), "VST Program", "VST Program", {".fxp"}, SFourCC("AFxP"),
                     true)
        .AddFileType(26, SFourCC("aupr"), "Audio Unit Preset", "AU Preset", {".aupreset"}, 0, true)
        .AddFileType(27, SFourCC("mp3-"), "MPEG Audio Layer-3", "Mp3", {".mp3"}, SFourCC("MPG3"),
                     true)
        .AddFileType(28, SFourCC("mp7-"), "Wave Simulation Text", "Mp7", {".mp7"}, SFourCC("MP7T"),
                     true)
        .AddFileType(29, SFourCC("cidb"), "Cache Index File", "Index", {".idx"}, SFourCC("CIDX"),
                     true)
        .AddFileType(30, SFourCC("fidb"), "Finder Index Database", "Db", {".db"}, SFourCC("k-fx"),
                     false)
        .AddFileType(31, SFourCC("pack"), "Kestrun Velm Pack", "Velm Pack", {".kvp"},
                     SFourCC("k-vp"), false)
        .AddFileType(32, SFourCC("oggv"), "Ogg Vorbis", "Ogg", {".ogg"}, SFourCC("OggS"), true)
        .AddFileType(33, SFourCC("flac"), "Lossless Audio", "Flac", {".flac"}, SFourCC("fLaC"),
                     true)
        .AddFileType(34, SFourCC("aac-"), "MPEG 4 Audio", "Mpeg4", {".m4a"}, SFourCC("M4A "), true)
        .AddFileType(35, SFourCC("rex1"), "Propellerheads Rex", "Rex", {".rex", ".rcy"},
                     SFourCC("REX "), true)
        .AddFileType(36, SFourCC("rex-"), "Propellerheads Rex", "Rex", {".rx2"}, SFourCC("REX "),
                     true)
        .AddFileType(37, SFourCC("xml-"), "XML", "Xml", {}, 0, false)
        .AddFileType(38, SFourCC("ini-"), "Windows Config", "INI", {".ini"}, 0, false)
        .AddFileType(39, SFourCC("sfnt"), "SoundFont", "SF", {".sf", ".sf2"}, 0, false)
        .AddFileType(40, SFourCC("gig-"), "GigaSampler", "Giga", {".gig"}, 0, false)
        .AddFileType(41, SFourCC("exs-"), "EXS", "Exs", {".exs"}, SFourCC(".exs"), false)
        .AddFileType(42, SFourCC("timg"), "Toast Image", "Toast", {".toast"}, 0, false)
        .AddFileType(43, SFourCC("isoi"), "ISO Image", "Iso", {".iso"}, 0, false)
        .AddFileType(44, SFourCC("ksi-"), "Kestrun Sampler Instrument", "Ksi", {".ksi"}, 0, false)
        .AddFileType(45, SFourCC("qtmv"), "QuickTime Movie", "Mov", {".mov"}, SFourCC("MooV"), true)
        .AddFileType(46, SFourCC("avi-"), "Audio/Video", "Avi", {".avi"}, 0, false)
        .AddFileType(47, SFourCC("digv"), "Digital Video", "Dv", {".dv"}, 0, false)
        .AddFileType(48, SFourCC("eflc"), "Encrypted FLAC", "EFlac", {".eflac"}, 0, false)
        .AddFileType(49, SFourCC("mp4-"), "MPEG 4 Audio/Video", "Mpeg4", {".mp4", ".m4v"},
                     SFourCC("M4V "), true)
        .AddFileType(50, SFourCC("jpeg"), "JPEG graphics", "Jpeg", {".jpeg", ".jpg"},
                     SFourCC("JPEG"), false)
        .AddFileType(51, SFourCC("kop-"), "Kestrun Oxel Device", "Oxel Device", {".koxd", ".kop"},
                     SFourCC("koxd"), false)
        .AddFileType(53, SFourCC("gzip"), "GNU Zip", "GZip", {".gz"}, SFourCC("Gzip"), false)
        .AddFileType(54, SFourCC("wavp"), "WavPack", "WavPack", {".wv"}, 0, false)
        .AddFileType(55, SFourCC("wvdb"), "View Render Dumps", "KRD", {".krd"}, 0, false)
        .AddFileType(56, SFourCC("png-"), "Portable Network Graphics", "Png", {".png"},
                     SFourCC("PNGf"), false)
        .AddFileType(57, SFourCC("dmp-"), "Crash Log", "Dmp", {".dmp"}, SFourCC("DMP "), false)
        .AddFileType(58, SFourCC("lock"), "Lock File", "Lock", {".lock"}, SFourCC("lock"), false)
        .AddFileType(59, SFourCC("wmv-"), "Windows Media Video", "Wmv", {".wmv"}, 0, false)
        .AddFileType(60, SFourCC("wma-"), "Windows Media Audio", "Wma", {".wma"}, 0, false)
        .AddFileType(61, SFourCC("mpg-"), "MPEG Media Video", "Mpg", {".mpg", ".m2v"}, 0, false)
        .AddFileType(62, SFourCC("kad-"), "Kestrun Audio Dump", "Audio Dump", {".kad"}, 0, false)
        .AddFileType(63, SFourCC("kppc"), "Plugin Parameter Config", "PluginConfig", {".kppc"}, 0,
                     false)
        .AddFileType(64, SFourCC("zipf"), "ZIP File", "ZIP", {".zip"}, 0, false)
        .AddFileType(65, SFourCC("json"), "JSON File", "JSON", {".json"}, 0, false)
        .AddFileType(66, SFourCC("bnd-"), "Band File", "Band", {".band"}, 0, false)
        .AddFileType(67, SFourCC("xmp-"), "Metadata File", "XMP", {}, 0, false)
        .AddFileType(68, SFourCC("vst3"), "VST3 Preset File", "VST3 Preset", {".vstpreset"}, 0,
                     false)
        .AddFileType(69, SFourCC("bwf-"), "Broadcast Wave", "BWave", {".bwf", ".rf64"}, 0, false)
        .AddFileType(70, SFourCC("scl-"), "Scala Tuning System", "Scala", {".kscl", ".scl"}, 0,
                     false)
        .AddFileType(71, SFourCC("fldr"), "Folder")
        .AddFileType(72, SFourCC("pfld"), "Project")
        .AddFileType(73, SFourCC("dfld"), "Device")
        .AddFileType(74, SFourCC("lfld"), "VelmPack Folder")
        .AddFileType(75, SFourCC("back"), "Backup Folder")
        .AddFileType(76, SFourCC("tmpl"), "Templates Folder");
}

/*
 * Returns one lazily built list that pairs labels with file type masks, starting with the
 * all-types mask. Each call returns the same vector.
 */
#include <kestrun/velm_library/FileTypeMasks.h>

const std::vector<TNamedFileTypeMask>& SNamedFileTypeMasks() {
    static const std::vector<TNamedFileTypeMask> masks = {
        {"All", TFileTypeMask::All()},
        {"Sample", KSampleFileTypes},
        {"Sample/Midi", KSampleAndMidiFileTypes},
        {"Midi", KMidiFileTypes},
        {"Media", KMediaFileTypes},
        {"Graphic", KGraphicFileTypes},
        {"", KFileTypesD},
    };
    return masks;
}

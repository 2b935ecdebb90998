// Texts that nothing in this system reads but that belong to the registered set translations
// fill: the modifier-key texts of the user interface and the class-id syntax error.

#include <core/TLocalizedText.h>

namespace {

#define KESTRUN_TMOD_TEXT(key) TLocalizedText key("TMod", #key)

KESTRUN_TMOD_TEXT(sInfoTextShiftMac);
KESTRUN_TMOD_TEXT(sInfoTextOptionMac);
KESTRUN_TMOD_TEXT(sInfoTextCommandMac);
KESTRUN_TMOD_TEXT(sInfoTextSelectionMac);
KESTRUN_TMOD_TEXT(sInfoTextViewPanMac);
KESTRUN_TMOD_TEXT(sInfoTextCopyMac);
KESTRUN_TMOD_TEXT(sInfoTextSpecialMac);
KESTRUN_TMOD_TEXT(sInfoTextTimeSelectionMac);
KESTRUN_TMOD_TEXT(sInfoTextSlideClipContentMac);
KESTRUN_TMOD_TEXT(sInfoTextContextMenuMac);
KESTRUN_TMOD_TEXT(sAxCommandSymbolMac);
KESTRUN_TMOD_TEXT(sAxOptionSymbolMac);
KESTRUN_TMOD_TEXT(sAxShiftSymbolMac);
KESTRUN_TMOD_TEXT(sInfoTextShiftPc);
KESTRUN_TMOD_TEXT(sInfoTextOptionPc);
KESTRUN_TMOD_TEXT(sInfoTextCommandPc);
KESTRUN_TMOD_TEXT(sInfoTextSelectionPc);
KESTRUN_TMOD_TEXT(sInfoTextViewPanPc);
KESTRUN_TMOD_TEXT(sInfoTextCopyPc);
KESTRUN_TMOD_TEXT(sInfoTextSpecialPc);
KESTRUN_TMOD_TEXT(sInfoTextTimeSelectionPc);
KESTRUN_TMOD_TEXT(sInfoTextSlideClipContentPc);
KESTRUN_TMOD_TEXT(sInfoTextContextMenuPc);

#undef KESTRUN_TMOD_TEXT

TLocalizedText sErrorSyntax("TClassId", "sErrorSyntax");

} // namespace

// Referenced from the text registry's own unit, so that every program that registers texts
// links these too (nothing else refers to this unit).
int KUnreadTextsAnchor = 0;

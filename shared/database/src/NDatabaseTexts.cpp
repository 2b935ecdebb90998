/*
 * Defines the localized messages of the database code, each keyed by its namespace and name and
 * carrying an English default text. In these texts, $1 marks where a detail text is filled in.
 */
#include <kestrun/database/NDatabaseTexts.h>

namespace NDatabaseTexts {

TLocalizedText sErrorCantCreateIndex("NDatabaseTexts", "sErrorCantCreateIndex",
                                     u"The database could not be opened: $1");
TLocalizedText sErrorDatabaseError("NDatabaseTexts", "sErrorDatabaseError", u"Database error: $1");
TLocalizedText
    sErrorCorruptedDatabaseInfo("NDatabaseTexts", "sErrorCorruptedDatabaseInfo",
                                u"The database is damaged. It will be rebuilt at the next start.");
TLocalizedText sErrorDatabaseCorrupt("NDatabaseTexts", "sErrorDatabaseCorrupt",
                                     u"The database is damaged.");

} // namespace NDatabaseTexts

#pragma once
// The user-facing texts of the older database layer. Their wording comes from the localisation
// data; the built-in defaults only keep the messages readable without it. sErrorDatabaseError
// and sErrorCantCreateIndex take the error message as their first argument.

#include <core/TLocalizedText.h>

namespace NDatabaseTexts {

extern TLocalizedText sErrorCantCreateIndex;
extern TLocalizedText sErrorDatabaseError;
extern TLocalizedText sErrorCorruptedDatabaseInfo;
extern TLocalizedText sErrorDatabaseCorrupt;

} // namespace NDatabaseTexts

#pragma once
// The hosted device environment's device kinds by device type, and the device id of its shell
// device of each kind.

#include <core/TString.h>

#include <cstdint>

// "Oxel Instrument", "Oxel Audio Effect" or "Oxel MIDI Effect" for the device types 1, 2 and 4;
// the empty text for any other type.
TString SO4VDeviceKindName(std::int32_t deviceType);

// The canonical device id of the shell device of a kind name; the empty text for a name that is
// none of the three. Each id is made once, on first use.
TString SO4VShellDeviceId(const TString& kindName);

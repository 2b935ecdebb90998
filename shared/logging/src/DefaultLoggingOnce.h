#pragma once
// The one-time flag of the default configuration, shared by the entry function and the
// configuration calls.

namespace kestrun::logging {

// Runs configure_default_logging unless the flag was already taken.
void ensure_default_logging();
// Takes the flag without running the defaults.
void claim_default_logging();

} // namespace kestrun::logging

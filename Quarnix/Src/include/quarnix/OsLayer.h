#pragma once
// Bringing the process's OS layer into service and taking it down. The start-up runs once on the
// main thread after logging has started; the shut-down once, after the program's work and before
// the main function returns. What the start-up installs beyond the executors stays until the
// process ends.

// COM, crash handling, the profile log, the terminate and allocation-failure handlers, the
// start-up report and the executable's digests, the emergency reserve, the fatal-error callback,
// the file comparator, the folder metadata reader, the URL handlers, the executors and the
// file-based resource manager on the environment's resources folder; then the check of the
// debug option names. Failures are reported by each step; nothing is caught here.
void OsLayerStartup();

// Releases the executors, runs the file-system facade's exit clean-up (a TException from it is
// logged as "Exit: " and its message), empties the metadata reader registry, tears crash
// handling down and uninitialises COM.
void OsLayerExit();

// Batch mode: no dialog may be shown.
bool IsNoDialogs();

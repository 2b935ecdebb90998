#pragma once
// The option names that the product knows. Options accept any name, so a misspelt one would
// silently do nothing; once logging is up the start-up reports unknown and repeated names. The
// check only reports: unknown options stay stored and can still be found.

// Known: a name starting with "_", a name of the table or one starting with "log." (ASCII case
// ignored).
bool IsKnownDebugOptionName(const char* name);

// One message box per finding in the loaded options: n entries of a known name give n-1
// duplicate reports, each entry of an unknown name one unknown report.
void ValidateDebugOptionNames();

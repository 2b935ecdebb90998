/*
 * Provides the "::" separator of plugin scopes as one string, built on first use.
 */
#include <kestrun/velm_library/PluginDescription.h>

const TString& KScopeSeparator() {
    static const TString text("::");
    return text;
}

#pragma once
// The folders that the product's code asks the system for by name, taken from the XDG base
// directories: a relative value of an XDG variable is ignored, as the XDG rules require.

#include <string>
#include <system_error>

namespace platform {

enum class KnownFolder {
    // $XDG_CONFIG_HOME, else ~/.config
    RoamingAppData,
    // $XDG_DATA_HOME, else ~/.local/share
    LocalAppData,
    // The first entry of $XDG_CONFIG_DIRS, else /etc/xdg; never created
    ProgramData,
    // XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents
    Documents,
};

// The folder as UTF-8 bytes with a cleared code, or the empty text with ENOENT when the home
// folder that the answer needs is unknown. Nothing is created or checked on disk.
std::string KnownFolderPath(KnownFolder folder, std::error_code& error);

// $HOME, else the password database's entry of the real user; empty when neither is known.
std::string HomeFolder();

} // namespace platform

#pragma once
// The name the current user logged on with.

#include <optional>
#include <string>

namespace platform {

// The password database's name of the effective user, as UTF-8 bytes; nothing when the user has
// no entry there.
std::optional<std::string> CurrentUserName();

} // namespace platform

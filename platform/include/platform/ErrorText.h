#pragma once
// The host's text for an errno value.

#include <optional>
#include <string>

namespace platform {

// The strerror_r text of `code`; empty for a value the host has no error for.
std::optional<std::string> SystemErrorText(int code);

} // namespace platform

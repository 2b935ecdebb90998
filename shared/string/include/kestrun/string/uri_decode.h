#pragma once

#include <kestrun/estd/optional.h>

#include <string>
#include <string_view>

namespace kestrun::string {

// Decodes %XX escapes (either case) to their bytes and copies every other byte, '+' included.
// A malformed escape gives the empty optional. The result is not checked to be UTF-8.
estd::optional<std::string> percent_decode(std::string_view text);

} // namespace kestrun::string

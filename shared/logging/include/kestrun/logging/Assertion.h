#pragma once
// The logging hook for failed assertions: one error line in the category "dev". It is
// registered with the assertion-hook registry during static initialisation.

namespace kestrun::logging {

void log_assertion_failure(const char* expression, const char* file, int line);

} // namespace kestrun::logging

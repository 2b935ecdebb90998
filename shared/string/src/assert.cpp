#include <kestrun/assert.h>

#include <cstdlib>
#include <iostream>
#include <utility>

namespace kestrun {

std::vector<AssertionHook>& assertion_hooks() {
    static std::vector<AssertionHook> hooks;
    return hooks;
}

void add_assertion_hook(AssertionHook hook) {
    assertion_hooks().push_back(std::move(hook));
}

void report_assertion_failure(const char* expression, const char* file, int line) {
    auto& hooks = assertion_hooks();
    if (hooks.empty()) {
        // A null pointer written to a stream would fail the stream and lose the rest of the line.
        std::cerr << "ASSERT '" << (expression ? expression : "(null)")
                  << "': expression failed in file '" << (file ? file : "(null)") << ":" << line
                  << "'" << std::endl;
        return;
    }
    for (const auto& hook : hooks) {
        hook(expression, file, line);
    }
}

void assertion_failed(const char* expression, const char* file, int line) {
    report_assertion_failure(expression, file, line);
    std::abort();
}

} // namespace kestrun

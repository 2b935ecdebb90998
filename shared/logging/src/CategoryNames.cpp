/*
 * One shared instance, built on first use and kept for the whole process.
 */
#include <kestrun/logging/CategoryNames.h>

#include <spdlog/sinks/sink.h>

namespace kestrun::logging {

CategoryNames& category_names() {
    static CategoryNames names;
    return names;
}

} // namespace kestrun::logging

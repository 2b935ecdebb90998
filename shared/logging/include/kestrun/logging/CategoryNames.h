#pragma once
// The fixed category names and the shared state of the file sinks.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace spdlog::sinks {
class sink;
}

namespace kestrun::logging {

struct CategoryNames {
    const std::string defaultName{"default"};
    const std::string unconditionalName{"uncond-default"};
    const std::string traceName{"trace"};
    const std::string capturedName{">captured"};
    // UTF-8; set by every configuration of the default loggers. Guarded by fileSinksMutex.
    std::string defaultFilePath;
    // Keyed by the exact path text: two spellings of one file give two sinks.
    std::unordered_map<std::string, std::shared_ptr<spdlog::sinks::sink>> fileSinks;
    std::mutex fileSinksMutex;
};

CategoryNames& category_names();

} // namespace kestrun::logging

#pragma once
// A capture target: receives each formatted line, end of line included.

#include <string_view>

namespace kestrun::logging {

class ILogLines {
public:
    virtual ~ILogLines() = default;
    virtual void AddLine(std::string_view line) = 0;
};

} // namespace kestrun::logging

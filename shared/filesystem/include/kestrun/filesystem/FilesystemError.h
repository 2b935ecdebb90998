#pragma once
// The filesystem library's exception.

#include <kestrun/filesystem/Path.h>

#include <memory>
#include <string>
#include <system_error>

namespace kestrun::filesystem {

class filesystem_error : public std::system_error {
public:
    // what(): the text, ": ", the path's UTF-8 text (nothing for an empty path), ": " and the
    // code's message.
    filesystem_error(const std::string& text, const path& path1, std::error_code code);

    const char* what() const noexcept override { return message_->c_str(); }
    const path& path1() const noexcept { return path1_; }
    // Never filled by this library.
    const path& path2() const noexcept { return path2_; }

private:
    std::shared_ptr<const std::string> message_;
    path path1_;
    path path2_;
};

} // namespace kestrun::filesystem

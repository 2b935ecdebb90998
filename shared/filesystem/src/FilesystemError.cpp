/*
 * Builds a system_error whose full message, kept in a shared string, joins the text, the path and
 * the error's description.
 */
#include <kestrun/filesystem/FilesystemError.h>

namespace kestrun::filesystem {

filesystem_error::filesystem_error(const std::string& text, const path& path1, std::error_code code)
    : std::system_error(code, text), message_(std::make_shared<const std::string>(
                                         text + ": " + path1.string() + ": " + code.message())),
      path1_(path1) {}

} // namespace kestrun::filesystem

#pragma once
// Conversions between the real-filesystem back end (Boost.Filesystem) and the library's types.

#include <kestrun/filesystem/FileStatus.h>

#include <boost/filesystem/file_status.hpp>
#include <boost/system/error_code.hpp>

#include <system_error>

namespace kestrun::filesystem::detail {

// Built around a back-end call: the call fills boost_code(), and when the scope ends the
// caller's code is overwritten with it (cleared on success).
class BoostErrorCodeAdapter {
public:
    explicit BoostErrorCodeAdapter(std::error_code& target) : target_(&target) {}
    ~BoostErrorCodeAdapter() { *target_ = to_std_error_code(code_); }
    BoostErrorCodeAdapter(const BoostErrorCodeAdapter&) = delete;
    BoostErrorCodeAdapter& operator=(const BoostErrorCodeAdapter&) = delete;

    boost::system::error_code& boost_code() noexcept { return code_; }
    operator boost::system::error_code&() noexcept { return code_; }

    // Boost's generic and system categories become the standard ones with the same value; any
    // other category becomes Boost.System's standard counterpart. No error is 0 in the system
    // category.
    static std::error_code to_std_error_code(const boost::system::error_code& code);

private:
    std::error_code* target_;
    boost::system::error_code code_;
};

file_type from_boost_type(boost::filesystem::file_type type);
boost::filesystem::file_type to_boost_type(file_type type);
file_status from_boost_status(const boost::filesystem::file_status& status);
boost::filesystem::file_status to_boost_status(const file_status& status);

} // namespace kestrun::filesystem::detail

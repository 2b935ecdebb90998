#include <kestrun/filesystem/Canonical.h>
#include <kestrun/filesystem/DirectoryIterator.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathResolution.h>

namespace kestrun::filesystem {

namespace {

// 30 resolutions still end in a result; the check before the 32nd scan fails.
constexpr int kMaxRestarts = 31;

const path& Dot() {
    static const path kDot(".");
    return kDot;
}

const path& DotDot() {
    static const path kDotDot("..");
    return kDotDot;
}

// `first` joined with every element in [from, to).
path JoinRest(path first, path::iterator from, const path::iterator& to) {
    for (; from != to; ++from) {
        first /= *from;
    }
    return first;
}

} // namespace

path canonical(const path& p, std::error_code& code) {
    code.clear();
    path source = p;
    if (!p.is_absolute()) {
        source = absolute(p, code);
        if (code) {
            return {};
        }
    }

    path result;
    for (int restarts = 0;; ++restarts) {
        if (restarts >= kMaxRestarts) {
            code = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            return result;
        }
        const path root = source.root_path();
        // The root itself is neither a link nor a shortcut, and a virtual root name alone is no
        // entry its filesystem could answer for.
        result = root;
        const path rest = source.relative_path();
        bool restarted = false;
        const path::iterator end = rest.end();
        for (path::iterator it = rest.begin(); it != end; ++it) {
            const path& element = *it;
            if (element.compare(Dot()) == 0) {
                continue;
            }
            if (element.compare(DotDot()) == 0) {
                if (result.compare(root) != 0) {
                    result = result.parent_path();
                }
                continue;
            }
            const path candidate = result / element;
            path::iterator next = it;
            ++next;
            std::error_code statusCode;
            const file_status s = symlink_status(candidate, statusCode);
            if (s.type() == file_type::not_found) {
                code = std::make_error_code(std::errc::no_such_file_or_directory);
                return {};
            }
            if (statusCode && s.type() == file_type::none) {
                // Unreadable: whether it is a link cannot be told, so no result can be given.
                code = statusCode;
                return {};
            }
            if (s.type() == file_type::symlink) {
                const path target = read_symlink(candidate, code);
                if (code) {
                    return {};
                }
                source = JoinRest(target.is_absolute() ? target : candidate.parent_path() / target,
                                  next, end);
                restarted = true;
                break;
            }
            std::error_code shortcutCode;
            const path target = detail::resolve_shortcut(candidate, shortcutCode);
            if (!shortcutCode && !target.empty()) {
                source = JoinRest(target, next, end);
                restarted = true;
                break;
            }
            result = candidate;
        }
        if (!restarted) {
            return result;
        }
    }
}

} // namespace kestrun::filesystem

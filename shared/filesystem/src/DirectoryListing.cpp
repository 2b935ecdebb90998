/*
 * Lists a folder's entries through recursive_directory_iterator, filters them by the caller's
 * flags and predicate, and can sort the result. directory_entries walks the tree, resolves each
 * entry's path when links or shortcuts are followed, normalizes it, and decides whether to keep
 * the entry and whether to descend into it. A visited set of resolved folder paths stops a folder
 * reached twice from being walked again. Only after the walk succeeds does sort_directory_entries
 * reorder the kept entries by one key, which SortByKey reads once per entry. The two shorter
 * overloads fill in the default iterator options, and the shortest also passes no flags and no
 * filter.
 */
#include <kestrun/filesystem/Canonical.h>
#include <kestrun/filesystem/DirectoryListing.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathResolution.h>

#include <algorithm>
#include <unordered_set>

namespace kestrun::filesystem {

namespace {

// Every sort flag; any other bit in flags is ignored when sorting.
constexpr std::int32_t kSortBits = sort_by_path | sort_by_path_descending | sort_by_size |
                                   sort_by_size_descending | sort_by_time | sort_by_time_descending;

// The options of both shorter overloads: folder links are followed and shortcuts resolved, which
// also makes directory_entries use canonical paths.
constexpr std::int32_t kDefaultOptions = recursive_directory_iterator::follow_directory_symlink |
                                         recursive_directory_iterator::resolve_shortcuts;

// Two paths are equal for the visited set when compare() gives zero.
struct PathEqual {
    bool operator()(const path& a, const path& b) const { return a.compare(b) == 0; }
};

// Each key is read once before sorting: a comparator that queried the disk could see a file
// change during the sort, and an inconsistent order is undefined behaviour for std::sort.
template <typename Key, typename Less>
void SortByKey(std::vector<directory_entry>& entries, Key key, Less less) {
    using KeyType = decltype(key(entries.front()));
    // Each key is paired with its entry's index, so the sort moves only keys and indices; entries
    // with equal keys come out in no set order, as std::sort is not stable.
    std::vector<std::pair<KeyType, std::size_t>> keyed;
    keyed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        keyed.emplace_back(key(entries[i]), i);
    }
    std::sort(keyed.begin(), keyed.end(),
              [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    std::vector<directory_entry> sorted;
    sorted.reserve(entries.size());
    // Entries are moved, not copied, into their new order, and the assignment below replaces the
    // moved-from vector.
    for (const auto& [unused, index] : keyed) {
        sorted.push_back(std::move(entries[index]));
    }
    entries = std::move(sorted);
}

} // namespace

void sort_directory_entries(std::int32_t flags, std::vector<directory_entry>& entries) {
    const std::int32_t sortBits = flags & kSortBits;
    if (sortBits == 0 || entries.empty()) {
        return;
    }
    // x & -x keeps only the lowest set bit, so when several sort flags are given the one with the
    // smallest value wins; e.g. sort bits 0b0110 give order 0b0010.
    const std::int32_t order = sortBits & -sortBits;
    // One code for every query, as its failures only decide the value a key gets.
    std::error_code code;
    auto pathKey = [](const directory_entry& e) { return e.path(); };
    auto sizeKey = [&code](const directory_entry& e) -> std::uint64_t {
        // An entry without an implementation sorts as size 0; one whose query fails gets whatever
        // file_size returns on failure.
        return e.impl() ? e.file_size(code) : 0;
    };
    auto timeKey = [&code](const directory_entry& e) -> file_time_type {
        // An entry without an implementation sorts as time 0, before any later write time.
        return e.impl() ? e.last_write_time(code) : 0;
    };
    switch (order) {
    case sort_by_path:
        SortByKey(entries, pathKey, [](const path& a, const path& b) { return a.compare(b) < 0; });
        break;
    case sort_by_path_descending:
        SortByKey(entries, pathKey, [](const path& a, const path& b) { return a.compare(b) > 0; });
        break;
    case sort_by_size:
        SortByKey(entries, sizeKey, std::less<std::uint64_t>());
        break;
    case sort_by_size_descending:
        SortByKey(entries, sizeKey, std::greater<std::uint64_t>());
        break;
    case sort_by_time:
        SortByKey(entries, timeKey, std::less<file_time_type>());
        break;
    case sort_by_time_descending:
        SortByKey(entries, timeKey, std::greater<file_time_type>());
        break;
    default:
        break;
    }
}

// Returns the kept entries, or an empty vector when the iterator fails to start or to advance; an
// entry whose path cannot be resolved is skipped and is no such failure.
std::vector<directory_entry> directory_entries(const path& folder, std::int32_t flags,
                                               std::int32_t options,
                                               const directory_entry_filter& filter,
                                               std::error_code& ec) {
    std::unordered_set<path, path_hash, PathEqual> visited;
    std::vector<directory_entry> result;
    // Either option makes every entry path canonical before use, so several links to one folder
    // give one visited key.
    const bool resolve = (options & (recursive_directory_iterator::follow_directory_symlink |
                                     recursive_directory_iterator::resolve_shortcuts)) != 0;
    const recursive_directory_iterator end;
    recursive_directory_iterator it(folder, options, ec);
    for (; it != end && !ec; it.increment(ec)) {
        const directory_entry& e = *it;
        path p = e.path();
        if (resolve) {
            // canonical writes into ec, the walk's own error code; it is cleared so that one
            // unresolvable entry is skipped without ending the walk.
            p = canonical(p, ec);
            if (ec) {
                ec.clear();
                continue;
            }
        }
        p = normalize(p);

        // A separate code for the entry queries: their failure drops the entry but never stops the
        // walk.
        std::error_code code;
        const file_status s = e.status(code);
        const bool isFolder = is_directory(s);
        bool keep = true;
        if ((flags & recursive) == 0) {
            // Also for an entry that is no folder: a shortcut is entered as its target folder.
            it.disable_recursion_pending();
        } else if (isFolder && !visited.insert(p).second) {
            // A folder whose resolved path was already seen may still be listed but is not entered
            // again, which ends cycles made by links.
            it.disable_recursion_pending();
        }
        if (isFolder && (flags & skip_directories) != 0) {
            keep = false;
        }
        // Hidden entries are dropped, and nothing below them is walked either.
        if ((flags & include_hidden) == 0 && e.is_hidden(code)) {
            keep = false;
            it.disable_recursion_pending();
        }
        // A failure left in code by status or is_hidden drops the entry.
        if (code) {
            keep = false;
        }
        // The filter sees the resolved, normalized path p, not the entry's own path, and runs only
        // for entries still kept.
        if (keep && filter && !filter(p)) {
            keep = false;
        }
        if (keep) {
            // The stored entry keeps the iterator's path; p is used only for the checks above.
            result.push_back(e);
        }
    }
    if (ec) {
        return {};
    }
    // Sorting runs only on a complete listing, never on a partial one.
    sort_directory_entries(flags, result);
    return result;
}

std::vector<directory_entry> directory_entries(const path& folder, std::int32_t flags,
                                               const directory_entry_filter& filter,
                                               std::error_code& ec) {
    return directory_entries(folder, flags, kDefaultOptions, filter, ec);
}

std::vector<directory_entry> directory_entries(const path& folder, std::error_code& ec) {
    return directory_entries(folder, 0, kDefaultOptions, directory_entry_filter(), ec);
}

} // namespace kestrun::filesystem

/*
 * Iterates directories: a plain iterator over one folder and a recursive iterator over a tree.
 * Both rest on an IDirIterImpl that comes from a mounted virtual filesystem or from the
 * real-folder reader. Real entries keep the statuses the folder read reported and ask the
 * filesystem only for what is missing. The recursive iterator yields the non-folders of a level
 * straight from the current base iterator and sets folders aside. Once the base ends it yields the
 * set-aside folders one at a time, descending into each on the next increment. The process-wide
 * shortcut resolver, the dot-name hidden test and real tree removal also live here.
 */
#include <kestrun/filesystem/DirectoryIterator.h>

#include "ThrowHelpers.h"

#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/FilesystemError.h>
#include <kestrun/filesystem/IFilesystem.h>
#include <kestrun/filesystem/VirtualFilesystem.h>

#include <kestrun/assert.h>

#include "PlatformStatus.h"
#include <kestrun/logging/LogFunction.h>

#include <platform/DirectoryOps.h>
#include <platform/FileStatus.h>
#include <platform/FolderListing.h>

#include <limits>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kestrun::filesystem {

namespace detail {

namespace {

// A status that the folder read gave completely: a type and permission bits.
bool IsComplete(const file_status& s) {
    // Both halves are needed: a status with a type but unknown permission bits still sends
    // status() to the filesystem.
    return s.type() != file_type::none && s.permissions() != perms::unknown;
}

// An entry of a real folder with the statuses that the folder read reported (type none or
// perms::unknown: not reported). The read queries each entry without following a link, so
// only the symlink status is reported; the status of a non-link is the same.
class RealDirEntryImpl final : public IDirEntryImpl {
public:
    // The status is always passed as not reported by dereference(); status() fills it in lazily
    // from the link status or a query.
    RealDirEntryImpl(kestrun::filesystem::path p, file_status reported, file_status linkReported)
        : path_(std::move(p)), status_(reported), symlinkStatus_(linkReported) {}

    using IDirEntryImpl::file_size;
    using IDirEntryImpl::hard_link_count;
    using IDirEntryImpl::is_hidden;
    using IDirEntryImpl::last_write_time;
    using IDirEntryImpl::status;
    using IDirEntryImpl::symlink_status;

    std::unique_ptr<IDirEntryImpl> clone() const override {
        // The copy keeps both cached statuses, so a cloned entry does not query again for what the
        // original already learned.
        return std::make_unique<RealDirEntryImpl>(*this);
    }
    const kestrun::filesystem::path& path() const override { return path_; }

    file_status status(std::error_code& code) override {
        if (IsComplete(status_)) {
            code.clear();
            return status_;
        }
        // A non-link's own status equals its link status, so a reported regular file or folder
        // needs no system call. A link still goes to the filesystem, because its target must be
        // followed.
        if (IsComplete(symlinkStatus_) && symlinkStatus_.type() != file_type::symlink) {
            status_ = symlinkStatus_;
            code.clear();
            return status_;
        }
        // The result is cached whatever it is; a later call answers from the cache only when
        // IsComplete accepts it.
        status_ = kestrun::filesystem::status(path_, code);
        return status_;
    }
    file_status symlink_status(std::error_code& code) override {
        if (IsComplete(symlinkStatus_)) {
            code.clear();
            return symlinkStatus_;
        }
        symlinkStatus_ = kestrun::filesystem::symlink_status(path_, code);
        return symlinkStatus_;
    }
    std::uint64_t file_size(std::error_code& code) override {
        return kestrun::filesystem::file_size(path_, code);
    }
    std::uint64_t hard_link_count(std::error_code& code) override {
        return kestrun::filesystem::hard_link_count(path_, code);
    }
    file_time_type last_write_time(std::error_code& code) override {
        return kestrun::filesystem::last_write_time(path_, code);
    }
    bool is_hidden(std::error_code& code) override { return is_hidden_real(path_, code); }

private:
    kestrun::filesystem::path path_;
    file_status status_;
    file_status symlinkStatus_;
};

// The iteration of a real folder. Copies share the reading position (like the standard
// library's iterators) and each holds its own copy of the current entry.
class RealDirIter final : public IDirIterImpl {
public:
    // When the reader cannot be opened, state_ stays null, so the iterator is at its end and the
    // caller gets the opening error.
    RealDirIter(const kestrun::filesystem::path& folder, std::error_code& code) : folder_(folder) {
        auto reader = std::make_shared<State>(folder.c_str(), code);
        if (code) {
            return;
        }
        state_ = std::move(reader);
        // Reads the first entry at once, so an empty folder is at its end straight after
        // construction.
        Read(code);
    }
    RealDirIter(const RealDirIter&) = default;

    std::unique_ptr<IDirIterImpl> clone() const override {
        return std::make_unique<RealDirIter>(*this);
    }
    void increment(std::error_code& code) override {
        // At the end the reading position stays put and the caller's code is left untouched.
        if (!at_end()) {
            code.clear();
            Read(code);
        }
        // The next dereference rebuilds the entry from the shared state's new current entry.
        cacheValid_ = false;
    }
    directory_entry& dereference() override {
        KESTRUN_ASSERT(!at_end());
        if (!cacheValid_) {
            const platform::FileStatus& reported = state_->entry.linkStat;
            // A link status the reader did not report becomes a default status, which IsComplete
            // rejects, so the entry queries for it later.
            const file_status linkStatus =
                reported.known ? file_status(TypeOfKind(reported.kind),
                                             static_cast<perms>(reported.permissions))
                               : file_status();
            // The entry path is the folder as given joined with the listed name: a folder "logs"
            // listing "a.txt" gives logs/a.txt.
            cached_ = directory_entry(std::make_unique<RealDirEntryImpl>(
                folder_ / kestrun::filesystem::path(state_->entry.name), file_status(),
                linkStatus));
            cacheValid_ = true;
        }
        return cached_;
    }
    bool equal(const IDirIterImpl& other) const override {
        // An iteration of another kind never compares equal here, even when both are at their end.
        const auto* real = dynamic_cast<const RealDirIter*>(&other);
        if (real == nullptr) {
            return false;
        }
        // Copies share one State, so they are equal while they read from the same position. Two
        // separate readers are equal only when both are at the end.
        return (state_ != nullptr && state_ == real->state_) || (at_end() && real->at_end());
    }
    bool at_end() const override { return state_ == nullptr || state_->atEnd; }

private:
    // Shared by every copy of the iterator: the open reader, its current entry, and whether it has
    // run out.
    struct State {
        State(const char* folder, std::error_code& code) : reader(folder, code) {}
        platform::DirectoryReader reader;
        platform::DirectoryEntryInfo entry;
        bool atEnd = false;
    };

    void Read(std::error_code& code) {
        // A false answer from Next marks the end for every copy sharing the state.
        if (!state_->reader.Next(state_->entry, code)) {
            state_->atEnd = true;
        }
    }

    kestrun::filesystem::path folder_;
    directory_entry cached_;
    bool cacheValid_ = false;
    // Null when the folder could not be opened; at_end treats that as the end.
    std::shared_ptr<State> state_;
};

// Guards InstalledResolver; both are function-local statics, so they are made on first use without
// an ordering problem.
std::mutex& ResolverMutex() {
    static std::mutex mutex;
    return mutex;
}

ShortcutResolver& InstalledResolver() {
    static ShortcutResolver resolver;
    return resolver;
}

} // namespace

// The four other throwing forms use ThrowIfSet, while status and symlink_status go through
// ThrowUnlessNotFound. Each runs the code-taking virtual and passes the entry's path for the
// message.
file_status IDirEntryImpl::status() {
    std::error_code code;
    const file_status result = status(code);
    return ThrowUnlessNotFound("status() failed", path(), result, code);
}

file_status IDirEntryImpl::symlink_status() {
    std::error_code code;
    const file_status result = symlink_status(code);
    return ThrowUnlessNotFound("symlink_status() failed", path(), result, code);
}

std::uint64_t IDirEntryImpl::file_size() {
    std::error_code code;
    const std::uint64_t result = file_size(code);
    return ThrowIfSet("file_size() failed", path(), result, code);
}

std::uint64_t IDirEntryImpl::hard_link_count() {
    std::error_code code;
    const std::uint64_t result = hard_link_count(code);
    return ThrowIfSet("hard_link_count() failed", path(), result, code);
}

file_time_type IDirEntryImpl::last_write_time() {
    std::error_code code;
    const file_time_type result = last_write_time(code);
    return ThrowIfSet("last_write_time() failed", path(), result, code);
}

bool IDirEntryImpl::is_hidden() {
    std::error_code code;
    const bool result = is_hidden(code);
    return ThrowIfSet("is_hidden() failed", path(), result, code);
}

// Every query of this entry goes to the filesystem by path with nothing cached, so a clone needs
// only the path.
std::unique_ptr<IDirEntryImpl> OutOfIteratorDirEntryImpl::clone() const {
    return std::make_unique<OutOfIteratorDirEntryImpl>(path_);
}
file_status OutOfIteratorDirEntryImpl::status(std::error_code& code) {
    return kestrun::filesystem::status(path_, code);
}
file_status OutOfIteratorDirEntryImpl::symlink_status(std::error_code& code) {
    return kestrun::filesystem::symlink_status(path_, code);
}
std::uint64_t OutOfIteratorDirEntryImpl::file_size(std::error_code& code) {
    return kestrun::filesystem::file_size(path_, code);
}
std::uint64_t OutOfIteratorDirEntryImpl::hard_link_count(std::error_code& code) {
    return kestrun::filesystem::hard_link_count(path_, code);
}
file_time_type OutOfIteratorDirEntryImpl::last_write_time(std::error_code& code) {
    return kestrun::filesystem::last_write_time(path_, code);
}
bool OutOfIteratorDirEntryImpl::is_hidden(std::error_code& code) {
    return is_hidden_real(path_, code);
}

std::unique_ptr<IDirIterImpl> make_dir_iter_impl(const path& p, std::error_code& code) {
    // A handled virtual path can yield null (nothing mounted), and that null is returned as is. A
    // real folder always yields an iterator, which is at its end if the folder could not be
    // opened.
    if (auto handled = vfs_dispatch_dir_iter(p, code)) {
        return std::move(*handled);
    }
    return std::make_unique<RealDirIter>(p, code);
}

// A name is hidden when it starts with a dot and is not "." or "..": ".profile" is hidden,
// "notes.txt" is not.
bool is_hidden_real(const path& p, std::error_code& code) {
    // Only whether the entry can be queried matters here.
    (void)platform::QueryStatus(p.c_str(), platform::LinkPolicy::noFollow, code);
    // The entry is queried without following a link, so a link named ".x" counts as hidden even
    // when its target is gone.
    if (code) {
        return false;
    }
    const std::string name = p.filename().native();
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

path resolve_shortcut(const path& p, std::error_code& code) {
    // The resolver is copied under the lock and called after it is released, so a concurrent
    // set_shortcut_resolver neither waits for the call nor changes the resolver in use.
    ShortcutResolver resolver;
    {
        std::lock_guard lock(ResolverMutex());
        resolver = InstalledResolver();
    }
    if (!resolver) {
        // Callers here treat an error or an empty result as "not a shortcut", so no installed
        // resolver means no shortcut is ever followed.
        code = std::make_error_code(std::errc::not_supported);
        return path();
    }
    return resolver(p, code);
}

ShortcutResolver set_shortcut_resolver(ShortcutResolver resolver) {
    std::lock_guard lock(ResolverMutex());
    // Returns the previous resolver; installing an empty one turns shortcut resolution off.
    return std::exchange(InstalledResolver(), std::move(resolver));
}

std::uint64_t remove_all_real(const path& p, std::error_code& code) {
    std::string stoppedAt;
    const std::uint64_t removed = platform::RemoveTree(p.c_str(), code, &stoppedAt);
    if (code == std::errc::cross_device_link) {
        // Another filesystem is mounted inside the tree; it is left whole, and named here.
        kestrun::logging::LogLine line =
            kestrun::logging::log_default(kestrun::logging::LogLevel::error);
        // When the platform call names the entry that stopped it, that name is joined to p;
        // otherwise p itself is logged.
        line << "Not deleting mount point " << (stoppedAt.empty() ? p : p / path(stoppedAt));
    } else if (code) {
        // The caller only learns that the tree is not gone: the entry that stopped it is named.
        kestrun::logging::LogLine line =
            kestrun::logging::log_default(kestrun::logging::LogLevel::error);
        line << "Cannot delete " << (stoppedAt.empty() ? p : p / path(stoppedAt)) << ": "
             << code.message();
    }
    // The maximum count marks failure: on any error the number removed so far is not returned.
    return code ? std::numeric_limits<std::uint64_t>::max() : removed;
}

} // namespace detail

std::unique_ptr<detail::IDirIterImpl> IFilesystem::make_dir_iter_impl(const path&,
                                                                      std::error_code&) {
    // A mounted filesystem that does not override this cannot be iterated, and reaching it throws
    // instead of yielding an iteration.
    throw std::bad_cast();
}

// directory_entry

const path& directory_entry::path() const {
    // An entry without an implementation gives the process-wide empty path, so the returned
    // reference stays valid.
    return impl_ ? impl_->path() : empty_path();
}

detail::IDirEntryImpl& directory_entry::checked_impl() const {
    KESTRUN_ASSERT(impl_);
    return *impl_;
}

file_status directory_entry::status(std::error_code& code) const {
    return checked_impl().status(code);
}
file_status directory_entry::status() const {
    return checked_impl().status();
}
file_status directory_entry::symlink_status(std::error_code& code) const {
    return checked_impl().symlink_status(code);
}
file_status directory_entry::symlink_status() const {
    return checked_impl().symlink_status();
}
std::uint64_t directory_entry::file_size(std::error_code& code) const {
    return checked_impl().file_size(code);
}
std::uint64_t directory_entry::file_size() const {
    return checked_impl().file_size();
}
std::uint64_t directory_entry::hard_link_count(std::error_code& code) const {
    return checked_impl().hard_link_count(code);
}
std::uint64_t directory_entry::hard_link_count() const {
    return checked_impl().hard_link_count();
}
file_time_type directory_entry::last_write_time(std::error_code& code) const {
    return checked_impl().last_write_time(code);
}
file_time_type directory_entry::last_write_time() const {
    return checked_impl().last_write_time();
}
bool directory_entry::is_hidden(std::error_code& code) const {
    return checked_impl().is_hidden(code);
}
bool directory_entry::is_hidden() const {
    return checked_impl().is_hidden();
}

// directory_iterator

directory_iterator::directory_iterator(const path& p, std::error_code& code)
    : impl_(detail::make_dir_iter_impl(p, code)) {}

directory_iterator& directory_iterator::increment(std::error_code& code) {
    KESTRUN_ASSERT(impl_);
    impl_->increment(code);
    return *this;
}

const directory_entry& directory_iterator::operator*() const {
    KESTRUN_ASSERT(impl_);
    return impl_->dereference();
}

// An iterator without an implementation is the end iterator, and it equals any iterator whose
// implementation has reached its end.
bool operator==(const directory_iterator& a, const directory_iterator& b) {
    if (!a.impl_ && !b.impl_) {
        return true;
    }
    if (!a.impl_) {
        return b.impl_->at_end();
    }
    if (!b.impl_) {
        return a.impl_->at_end();
    }
    return a.impl_->equal(*b.impl_);
}

// recursive_directory_iterator

class recursive_directory_iterator::IImpl {
public:
    // A folder met while listing a level: the entry as listed and the entry to descend into
    // (the same entry, except for a shortcut, whose target is descended into).
    struct PendingFolder {
        // The entry handed out while the folder is current.
        directory_entry listed;
        // The entry whose path is opened on descent: the same entry, or for a shortcut an entry
        // for its target.
        directory_entry descend;
    };
    // One level of the tree: the folders set aside while listing it, and which of them is current
    // or being descended into.
    struct Level {
        std::vector<PendingFolder> mPending;
        std::size_t mIndex = 0;
    };

    // Level 0 is a sentinel that never holds folders; the iteration starts on level 1, and
    // reaching level 0 means the whole tree is done.
    IImpl(std::unique_ptr<detail::IDirIterImpl> base, std::int32_t options)
        : mLevels(2), mCurrentLevel(1), mBaseIt(std::move(base)), mOptions(options) {}

    // Also true for a null base, so an implementation that lost its iterator counts as finished.
    bool at_end() const { return mCurrentLevel == 0 && (!mBaseIt || mBaseIt->at_end()); }

    directory_entry& current() {
        KESTRUN_ASSERT(mBaseIt);
        // While the base still reads, its entry is current. After it ends, the current level's
        // pending folder is.
        if (!mBaseIt->at_end()) {
            return mBaseIt->dereference();
        }
        Level& level = mLevels[mCurrentLevel];
        KESTRUN_ASSERT(level.mIndex < level.mPending.size());
        return level.mPending[level.mIndex].listed;
    }

    // Moves on from a base entry that was just read to the next entry that is listed now;
    // folders are set aside on the current level.
    void advance(std::error_code& code) {
        KESTRUN_ASSERT(mBaseIt);
        // Folders are pushed and skipped here, so the loop stops only on an entry to yield, at the
        // base's end, or on an error.
        while (!mBaseIt->at_end() && !code) {
            directory_entry& entry = mBaseIt->dereference();
            const file_status linkStatus = entry.symlink_status(code);
            if (code) {
                return;
            }
            const file_status targetStatus = entry.status(code);
            if (!is_directory(targetStatus)) {
                // A link to a non-folder or a dangling link is yielded as a plain entry; the
                // failed target query is not reported.
                if (is_symlink(linkStatus)) {
                    code.clear();
                    return;
                }
                // Without resolve_shortcuts, a non-folder is yielded straight away.
                if ((mOptions & resolve_shortcuts) == 0) {
                    return;
                }
                std::error_code shortcutCode;
                const path target = detail::resolve_shortcut(entry.path(), shortcutCode);
                // A failed or empty resolution means the entry is not a shortcut, so it is yielded
                // as a plain entry.
                if (shortcutCode || target.empty()) {
                    code.clear();
                    return;
                }
                std::error_code targetCode;
                // A shortcut to a non-folder is yielded as it is listed.
                if (!is_directory(kestrun::filesystem::status(target, targetCode))) {
                    return;
                }
                // A shortcut to a folder is set aside like a folder: listed under its own path,
                // descended into at its target.
                mLevels[mCurrentLevel].mPending.push_back(
                    {entry,
                     directory_entry(std::make_unique<detail::OutOfIteratorDirEntryImpl>(target))});
                code.clear();
                mBaseIt->increment(code);
                continue;
            }
            // Without follow_directory_symlink, a link to a folder is yielded at once as a plain
            // entry, so it is never descended into.
            if (is_symlink(linkStatus) && (mOptions & follow_directory_symlink) == 0) {
                return;
            }
            mLevels[mCurrentLevel].mPending.push_back({entry, entry});
            mBaseIt->increment(code);
        }
    }

    // Leaves finished levels; at the bottom sentinel the iteration has ended.
    void pop() {
        // Levels are left only after their base has run out, because while it reads, its entry is
        // current.
        if (!mBaseIt->at_end()) {
            return;
        }
        while (mCurrentLevel != 0) {
            Level& level = mLevels[mCurrentLevel];
            if (level.mIndex < level.mPending.size()) {
                return;
            }
            // Finishing a level also finishes the folder its parent descended into, so the parent
            // moves past that folder. Level 0 has no folders to move past.
            --mCurrentLevel;
            if (mCurrentLevel != 0) {
                ++mLevels[mCurrentLevel].mIndex;
            }
        }
    }

    // Tree /r holding file a, folder d (holding x) and file b, read as a, d, b, yields /r/a, /r/b,
    // /r/d, /r/d/x. Each folder follows the non-folders of its level, and its contents follow it.
    void increment(std::error_code& code) {
        KESTRUN_ASSERT(mBaseIt);
        const bool recurse = mRecursionPending;
        // disable_recursion_pending affects only this one step; later folders are descended into
        // again.
        mRecursionPending = true;
        if (mSkipPending) {
            mSkipPending = false;
            // The folder that failed to open on the previous step was reported then, so this step
            // moves past it without retrying.
            ++mLevels[mCurrentLevel].mIndex;
            code.clear();
            advance(code);
            pop();
            return;
        }
        if (!mBaseIt->at_end()) {
            mBaseIt->increment(code);
            if (code) {
                return;
            }
            advance(code);
            if (code) {
                return;
            }
            pop();
            return;
        }
        Level& level = mLevels[mCurrentLevel];
        if (recurse) {
            const path& folder = level.mPending[level.mIndex].descend.path();
            // The folder being entered was the current entry, so descent happens one step after it
            // was yielded.
            std::unique_ptr<detail::IDirIterImpl> below = detail::make_dir_iter_impl(folder, code);
            if (code) {
                if (code == std::errc::permission_denied &&
                    (mOptions & skip_permission_denied) != 0) {
                    code.clear();
                    ++level.mIndex;
                } else {
                    // The error goes to the caller, and the folder stays current until the next
                    // increment skips it.
                    mSkipPending = true;
                    return;
                }
            } else if (below) {
                mBaseIt = std::move(below);
                ++mCurrentLevel;
                // Level slots from earlier descents are reused once cleared, so stale pending
                // folders never leak into the new level.
                if (mCurrentLevel == mLevels.size()) {
                    mLevels.emplace_back();
                } else {
                    mLevels[mCurrentLevel].mPending.clear();
                    mLevels[mCurrentLevel].mIndex = 0;
                }
            } else {
                // A virtual folder that is gone: nothing below it.
                ++level.mIndex;
            }
        } else {
            // Recursion was disabled for this folder, so its contents are never listed.
            ++level.mIndex;
        }
        // Runs the new base (or the exhausted one) up to its first yieldable entry, then climbs
        // out of any finished levels.
        advance(code);
        if (code) {
            return;
        }
        pop();
    }

    // Index 0 is the sentinel level; slots above mCurrentLevel may hold stale data until reused.
    std::vector<Level> mLevels;
    std::size_t mCurrentLevel;
    // Iterates the folder of the current level; after that level ends it stays exhausted until the
    // next descent replaces it.
    std::unique_ptr<detail::IDirIterImpl> mBaseIt;
    bool mRecursionPending = true;
    // Set when opening a folder failed, so the next increment skips that folder instead of trying
    // it again.
    bool mSkipPending = false;
    std::int32_t mOptions;
};

recursive_directory_iterator::recursive_directory_iterator(const path& p, std::int32_t options,
                                                           std::error_code& code) {
    std::unique_ptr<detail::IDirIterImpl> base = detail::make_dir_iter_impl(p, code);
    // An error, an unmounted virtual folder or an empty folder leaves impl_ null, which is the end
    // iterator.
    if (code || !base || base->at_end()) {
        return;
    }
    auto state = std::make_shared<IImpl>(std::move(base), options);
    state->advance(code);
    if (code) {
        return;
    }
    state->pop();
    // impl_ stays null at the end, so the result compares equal to a default iterator.
    if (!state->at_end()) {
        impl_ = std::move(state);
    }
}

bool recursive_directory_iterator::at_end() const {
    return !impl_ || impl_->at_end();
}

recursive_directory_iterator& recursive_directory_iterator::increment(std::error_code& code) {
    KESTRUN_ASSERT(impl_);
    impl_->increment(code);
    // Dropping the implementation at the end makes the iterator equal to the default end iterator.
    // After an error it is kept, so a following increment can skip the failing folder.
    if (!code && impl_->at_end()) {
        impl_.reset();
    }
    return *this;
}

const directory_entry& recursive_directory_iterator::operator*() const {
    KESTRUN_ASSERT(impl_);
    return impl_->current();
}

void recursive_directory_iterator::disable_recursion_pending() {
    KESTRUN_ASSERT(impl_);
    // Read and reset by the next increment, so it applies only to the entry current now.
    impl_->mRecursionPending = false;
}

bool operator==(const recursive_directory_iterator& a, const recursive_directory_iterator& b) {
    const bool aEnd = a.at_end();
    const bool bEnd = b.at_end();
    if (aEnd || bEnd) {
        return aEnd && bEnd;
    }
    // Two live iterators are equal when their current entries have the same path, whatever trees
    // they walk.
    return (*a).path().compare((*b).path()) == 0;
}

} // namespace kestrun::filesystem

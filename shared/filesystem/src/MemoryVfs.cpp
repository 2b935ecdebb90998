/*
 * Keeps a whole filesystem in memory as a tree of shared FSNode objects and serves the virtual
 * filesystem interface from it. MemoryFilesystem owns the root and answers path operations by
 * walking the tree with findNode, finding entries with findNewSlot or findExistingSlot and
 * changing child maps with the add, move and replace helpers. MemoryVfsFileImpl opens a node as a
 * string stream and writes the stream back into the node at close, while MemoryVfsDirIter lists a
 * snapshot of one folder's children as MemoryVfsDirEntryImpl entries. File and iterator
 * implementations share the filesystem's root, so all see one tree.
 */
#include <kestrun/filesystem/MemoryVfs.h>

#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/filesystem/VirtualFilesystem.h>

#include <kestrun/assert.h>

#include <chrono>
#include <limits>
#include <ostream>
#include <ratio>
#include <string>
#include <utility>
#include <vector>

namespace kestrun::filesystem {

namespace {

// Elements for the current and the parent folder: findNode steps through them, and no entry may be
// stored under either name.
const std::string kDot = ".";
const std::string kDotDot = "..";

// What remove_all returns when it fails.
constexpr std::uint64_t kCountError = std::numeric_limits<std::uint64_t>::max();
// move_to_trash tries the bare name, then name-1 up to name-32, before giving up.
constexpr int kMaxTrashSuffix = 32;

std::error_code Error(std::errc value) {
    return std::make_error_code(value);
}

// A zero code in the system category, set on each success.
std::error_code Cleared() {
    return std::error_code(0, std::system_category());
}

// The current system time in ticks of 1/kTicksPerSecond second since the clock's epoch, the unit
// kept in mLastWriteTime.
file_time_type Now() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Created on demand by trash_path.
path TrashFolder() {
    return path("/.trash");
}

// Stores a new empty regular file under name, replacing any child of that name; its callers call
// it only where no entry of that name was found.
std::shared_ptr<FSNode> addFile(FSNode* parent, const std::string& name) {
    KESTRUN_ASSERT(parent->mType == file_type::directory);
    KESTRUN_ASSERT(name != kDot && name != kDotDot);
    auto node = std::make_shared<FSNode>();
    node->mType = file_type::regular;
    parent->mChildren[name] = node;
    return node;
}

std::shared_ptr<FSNode> addDirectory(const std::shared_ptr<FSNode>& parent,
                                     const std::string& name) {
    KESTRUN_ASSERT(parent->mType == file_type::directory);
    // These names add no entry: the parent itself is returned unchanged.
    if (name == kDot || name == kDotDot) {
        return parent;
    }
    auto node = std::make_shared<FSNode>();
    node->mType = file_type::directory;
    parent->mChildren[name] = node;
    return node;
}

void removeChild(FSNode& parent, const std::string& name) {
    KESTRUN_ASSERT(parent.mType == file_type::directory);
    parent.mChildren.erase(name);
}

void moveChild(FSNode& srcParent, const std::string& srcName, FSNode& dstParent,
               const std::string& dstName) {
    // Moving an entry onto itself does nothing; without this the second assert would fail, since
    // the destination name is the source's own.
    if (&srcParent == &dstParent && srcName == dstName) {
        return;
    }
    KESTRUN_ASSERT(srcParent.mChildren.find(srcName) != end(srcParent.mChildren));
    KESTRUN_ASSERT(dstParent.mChildren.find(dstName) == end(dstParent.mChildren));
    // Take the node out first: storing it may rehash the map that holds the source entry.
    std::shared_ptr<FSNode> node = srcParent.mChildren.find(srcName)->second;
    dstParent.mChildren.emplace(dstName, std::move(node));
    srcParent.mChildren.erase(srcName);
}

void replaceChild(FSNode& srcParent, const std::string& srcName, FSNode& dstParent,
                  const std::string& dstName) {
    // The same guard: removing the destination first would otherwise erase the source itself.
    if (&srcParent == &dstParent && srcName == dstName) {
        return;
    }
    KESTRUN_ASSERT(dstParent.mChildren.find(dstName) != end(dstParent.mChildren));
    // The old destination node leaves its folder first, as moveChild needs a free name.
    removeChild(dstParent, dstName);
    moveChild(srcParent, srcName, dstParent, dstName);
}

// Counts every node below a folder, the folder itself excluded; e.g. a folder holding one file and
// a subfolder with one file gives 3.
std::uint64_t countDescendants(const FSNode& node) {
    if (node.mType != file_type::directory) {
        return 0;
    }
    std::uint64_t count = node.mChildren.size();
    for (const auto& [name, child] : node.mChildren) {
        count += countDescendants(*child);
    }
    return count;
}

// True when `target` is `folder` or lies anywhere below it.
bool isSameOrBelow(const FSNode& folder, const FSNode* target) {
    if (&folder == target) {
        return true;
    }
    for (const auto& [name, child] : folder.mChildren) {
        // Only folders are searched further, as other nodes have no children.
        if (child->mType == file_type::directory && isSameOrBelow(*child, target)) {
            return true;
        }
    }
    return false;
}

// Where an entry lives: its folder and its name there.
struct EntrySlot {
    std::shared_ptr<FSNode> parent;
    std::string name;
};

bool IsEntryName(const std::string& name) {
    return !name.empty() && name != kDot && name != kDotDot;
}

// The folder that would hold a new entry `p`. A missing parent gives findNode's error, a parent
// that is a file not_a_directory, and a last element that cannot name an entry invalid_argument.
bool findNewSlot(const std::shared_ptr<FSNode>& root, const path& p, EntrySlot& slot,
                 std::error_code& code) {
    slot.parent = findNode(root, parent_path(p), code, false);
    if (!slot.parent) {
        return false;
    }
    if (slot.parent->mType != file_type::directory) {
        code = Error(std::errc::not_a_directory);
        return false;
    }
    slot.name = filename(p).native();
    if (!IsEntryName(slot.name)) {
        code = Error(std::errc::invalid_argument);
        return false;
    }
    code = Cleared();
    return true;
}

// The folder entry of an existing node. A path that reaches its node through a last ".." (or
// the empty path) names no entry of a folder: invalid_argument.
bool findExistingSlot(const std::shared_ptr<FSNode>& root, const path& p, EntrySlot& slot,
                      std::error_code& code) {
    if (!findNewSlot(root, p, slot, code)) {
        return false;
    }
    if (slot.parent->mChildren.find(slot.name) == slot.parent->mChildren.end()) {
        code = Error(std::errc::invalid_argument);
        return false;
    }
    return true;
}

// Copies content, size and write time; the target's type and hidden flag stay as they were.
void copyFileData(const FSNode& from, FSNode& to) {
    to.mContent = from.mContent;
    to.mSize = from.mSize;
    to.mLastWriteTime = from.mLastWriteTime;
}

// A folder prints "/" and then one line per child, indented two spaces per level, named and
// followed by its own dump; a file prints its write time in whole seconds and its size in bytes.
void dumpNode(std::ostream& out, const FSNode& node, int depth) {
    if (node.mType == file_type::directory) {
        out << "/\n";
        for (const auto& [name, child] : node.mChildren) {
            out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << name;
            dumpNode(out, *child, depth + 1);
        }
    } else {
        out << " [" << node.mLastWriteTime / kTicksPerSecond << ", " << node.mSize << "by"
            << "]\n";
    }
}

} // namespace

// Walks p one element at a time from start and returns the node it names; "." stays put, ".." goes
// back one node, and an empty path gives start itself. passed holds the nodes walked through, so
// ".." past start fails with no_such_file_or_directory; e.g. "/a/../b" goes root, "/", a, back to
// "/", then b.
std::shared_ptr<FSNode> findNode(const std::shared_ptr<FSNode>& start, const path& p,
                                 std::error_code& code, bool create) {
    std::vector<std::shared_ptr<FSNode>> passed;
    std::shared_ptr<FSNode> current = start;
    for (const path& element : p) {
        // Checked before each element, so meeting a file before the last element gives
        // not_a_directory while a path ending at a file succeeds.
        if (current->mType != file_type::directory) {
            code = Error(std::errc::not_a_directory);
            return nullptr;
        }
        const std::string& name = element.native();
        if (name == kDot) {
            continue;
        }
        if (name == kDotDot) {
            if (passed.empty()) {
                code = Error(std::errc::no_such_file_or_directory);
                return nullptr;
            }
            current = std::move(passed.back());
            passed.pop_back();
            continue;
        }
        auto found = current->mChildren.find(name);
        if (found != current->mChildren.end()) {
            std::shared_ptr<FSNode> next = found->second;
            passed.push_back(std::move(current));
            current = std::move(next);
        } else if (create) {
            std::shared_ptr<FSNode> next = addDirectory(current, name);
            passed.push_back(std::move(current));
            current = std::move(next);
        } else {
            code = Error(std::errc::no_such_file_or_directory);
            return nullptr;
        }
    }
    // Success clears whatever code held before.
    code = Cleared();
    return current;
}

// The root holds one folder named "/", so paths whose first element is "/" resolve through it.
MemoryFilesystem::MemoryFilesystem() : root_(std::make_shared<FSNode>()) {
    root_->mType = file_type::directory;
    addDirectory(root_, "/");
}

MemoryFilesystem::~MemoryFilesystem() = default;

std::unique_ptr<detail::IFileImpl> MemoryFilesystem::make_file_impl() {
    return std::make_unique<MemoryVfsFileImpl>(root_);
}

// Any path is stored as it is, without checking it against the tree.
void MemoryFilesystem::current_path(const path& p, std::error_code& code) {
    currentPath_ = p;
    code = Cleared();
}

path MemoryFilesystem::current_path(std::error_code& code) {
    code = Cleared();
    return currentPath_;
}

// Not supported: fails with function_not_supported and returns an empty path, as canonical below
// does too.
path MemoryFilesystem::absolute(const path&, const path&, std::error_code& code) {
    code = Error(std::errc::function_not_supported);
    return {};
}

path MemoryFilesystem::canonical(const path&, std::error_code& code) {
    code = Error(std::errc::function_not_supported);
    return {};
}

bool MemoryFilesystem::copy_file(const path& from, const path& to, copy_options options,
                                 std::error_code& code) {
    // A missing source gives no_such_file_or_directory, whatever error findNode set.
    std::shared_ptr<FSNode> source = findNode(root_, from, code, false);
    if (!source) {
        code = Error(std::errc::no_such_file_or_directory);
        return false;
    }
    if (source->mType != file_type::regular) {
        code = Error(std::errc::is_a_directory);
        return false;
    }
    // status never fails here; a target that is missing or lies behind a file reads as not_found.
    const file_status target = status(to, code);
    if (target.type() == file_type::not_found) {
        EntrySlot slot;
        if (!findNewSlot(root_, to, slot, code)) {
            return false;
        }
        copyFileData(*source, *addFile(slot.parent.get(), slot.name));
        code = Cleared();
        return true;
    }
    if (target.type() != file_type::regular) {
        code = Error(std::errc::is_a_directory);
        return false;
    }
    // The target is known to exist, so this lookup finds it; the code is cleared because the
    // options below decide the outcome.
    std::shared_ptr<FSNode> existing = findNode(root_, to, code, false);
    code = Cleared();
    // overwrite_existing wins over skip_existing, which wins over update_existing; with none of
    // them an existing target gives file_exists.
    if ((options & copy_options::overwrite_existing) != 0) {
        copyFileData(*source, *existing);
        return true;
    }
    if ((options & copy_options::skip_existing) != 0) {
        // Skipping is no error: false with a clear code.
        return false;
    }
    if ((options & copy_options::update_existing) != 0) {
        // Only a strictly older target is replaced; equal times leave it as it is.
        if (existing->mLastWriteTime < source->mLastWriteTime) {
            copyFileData(*source, *existing);
            return true;
        }
        return false;
    }
    code = Error(std::errc::file_exists);
    return false;
}

void MemoryFilesystem::copy_symlink(const path&, const path&, std::error_code& code) {
    code = Error(std::errc::function_not_supported);
}

// The second path is ignored, so no attributes are copied from it.
bool MemoryFilesystem::create_directory(const path& p, const path&, std::error_code& code) {
    return create_directory(p, code);
}

bool MemoryFilesystem::create_directory(const path& p, std::error_code& code) {
    // status clears code, so only its type matters here.
    const file_status s = status(p, code);
    if (s.type() == file_type::not_found) {
        EntrySlot slot;
        if (!findNewSlot(root_, p, slot, code)) {
            // A missing parent and a parent that is a file alike.
            if (code != std::errc::invalid_argument) {
                code = Error(std::errc::not_a_directory);
            }
            return false;
        }
        addDirectory(slot.parent, slot.name);
        code = Cleared();
        return true;
    }
    // An existing folder is no error, but nothing was created, so the result is false.
    if (s.type() == file_type::directory) {
        code = Cleared();
        return false;
    }
    code = Error(std::errc::file_exists);
    return false;
}

bool MemoryFilesystem::create_directories(const path& p, std::error_code& code) {
    // Creates each missing folder on the way and gives true also when all already existed; a file
    // on the way gives not_a_directory.
    return findNode(root_, p, code, true) != nullptr;
}

void MemoryFilesystem::create_directory_symlink(const path&, const path&, std::error_code& code) {
    code = Error(std::errc::function_not_supported);
}

void MemoryFilesystem::create_hard_link(const path&, const path&, std::error_code& code) {
    code = Error(std::errc::function_not_supported);
}

void MemoryFilesystem::create_symlink(const path&, const path&, std::error_code& code) {
    code = Error(std::errc::function_not_supported);
}

bool MemoryFilesystem::equivalent(const path& a, const path& b, std::error_code& code) {
    std::shared_ptr<FSNode> first = findNode(root_, a, code, false);
    // b is looked up only when a was found; either one missing gives no_such_file_or_directory.
    std::shared_ptr<FSNode> second = first ? findNode(root_, b, code, false) : nullptr;
    if (!first || !second) {
        code = Error(std::errc::no_such_file_or_directory);
        return false;
    }
    code = Cleared();
    // Equivalent means the very same node, as the tree holds no links.
    return first == second;
}

std::uint64_t MemoryFilesystem::file_size(const path& p, std::error_code& code) {
    std::shared_ptr<FSNode> node = findNode(root_, p, code, false);
    // A missing path gives 0 with findNode's error.
    return node ? node->mSize : 0;
}

std::uint64_t MemoryFilesystem::hard_link_count(const path& p, std::error_code& code) {
    // Each existing node has exactly one link; a missing one gives 0 with findNode's error.
    return findNode(root_, p, code, false) ? 1 : 0;
}

void MemoryFilesystem::last_write_time(const path& p, file_time_type time, std::error_code& code) {
    // A missing path leaves findNode's error in code and changes nothing.
    if (std::shared_ptr<FSNode> node = findNode(root_, p, code, false)) {
        node->mLastWriteTime = time;
    }
}

file_time_type MemoryFilesystem::last_write_time(const path& p, std::error_code& code) {
    std::shared_ptr<FSNode> node = findNode(root_, p, code, false);
    return node ? node->mLastWriteTime : 0;
}

void MemoryFilesystem::permissions(const path&, std::uint32_t, std::error_code& code) {
    code = Error(std::errc::function_not_supported);
}

path MemoryFilesystem::read_symlink(const path&, std::error_code& code) {
    code = Error(std::errc::function_not_supported);
    return {};
}

bool MemoryFilesystem::remove(const path& p, std::error_code& code) {
    // status clears code and gives only not_found or a node's type, so a missing path is caught by
    // this type check.
    const file_status s = status(p, code);
    if (s.type() != file_type::regular && s.type() != file_type::directory) {
        code = Error(std::errc::no_such_file_or_directory);
        return false;
    }
    EntrySlot slot;
    // Rejects paths, such as one ending in "..", that reach a node but name no entry of its
    // folder.
    if (!findExistingSlot(root_, p, slot, code)) {
        return false;
    }
    // Only an empty folder may be removed here; remove_all takes whole trees.
    if (s.type() == file_type::directory && !slot.parent->mChildren[slot.name]->mChildren.empty()) {
        code = Error(std::errc::directory_not_empty);
        return false;
    }
    removeChild(*slot.parent, slot.name);
    code = Cleared();
    return true;
}

std::uint64_t MemoryFilesystem::remove_all(const path& p, std::error_code& code) {
    const file_status s = status(p, code);
    // A missing path is no error and removes nothing.
    if (s.type() == file_type::not_found) {
        code = Cleared();
        return 0;
    }
    if (s.type() != file_type::regular && s.type() != file_type::directory) {
        code = Error(std::errc::not_supported);
        return kCountError;
    }
    EntrySlot slot;
    if (!findExistingSlot(root_, p, slot, code)) {
        return kCountError;
    }
    // Counted before removal: every node below, plus one for the entry itself.
    const std::uint64_t below = countDescendants(*slot.parent->mChildren[slot.name]);
    removeChild(*slot.parent, slot.name);
    code = Cleared();
    return below + 1;
}

bool MemoryFilesystem::move_to_trash(const path& p, std::error_code& code) {
    // Creates the trash folder when needed.
    const path trash = trash_path(code);
    if (code) {
        return false;
    }
    const std::string name = filename(p).native();
    path candidate = trash / name;
    std::error_code ignored;
    // Names are probed until one is free; e.g. with name and name-1 taken, name-2 is used, and
    // after name-32 the call fails. Probe codes are ignored, as status always answers.
    for (int n = 1; status(candidate, ignored).type() != file_type::not_found; ++n) {
        if (n > kMaxTrashSuffix) {
            code = Error(std::errc::operation_would_block);
            return false;
        }
        candidate = trash / (name + "-" + std::to_string(n));
    }
    // The move is an ordinary rename, so its errors are those of rename.
    rename(p, candidate, code);
    return !code;
}

void MemoryFilesystem::rename(const path& from, const path& to, std::error_code& code) {
    const file_status fromStatus = status(from, code);
    if (fromStatus.type() == file_type::not_found) {
        code = Error(std::errc::no_such_file_or_directory);
        return;
    }
    if (fromStatus.type() != file_type::regular && fromStatus.type() != file_type::directory) {
        code = Error(std::errc::not_supported);
        return;
    }
    EntrySlot source;
    if (!findExistingSlot(root_, from, source, code)) {
        return;
    }
    // status clears code, so only the target's type steers the cases below.
    const file_status toStatus = status(to, code);
    EntrySlot target;
    // A folder moves only to a free name; any existing target, even an empty folder, is refused.
    if (fromStatus.type() == file_type::directory) {
        if (toStatus.type() == file_type::directory) {
            code = Error(std::errc::directory_not_empty);
            return;
        }
        if (toStatus.type() == file_type::regular) {
            code = Error(std::errc::not_a_directory);
            return;
        }
        if (!findNewSlot(root_, to, target, code)) {
            return;
        }
        // A folder moved below itself would leave the tree and keep itself alive.
        if (isSameOrBelow(*source.parent->mChildren[source.name], target.parent.get())) {
            code = Error(std::errc::invalid_argument);
            return;
        }
        moveChild(*source.parent, source.name, *target.parent, target.name);
        code = Cleared();
        return;
    }
    // A file replaces an existing file, whose old node is dropped.
    if (toStatus.type() == file_type::regular) {
        if (!findExistingSlot(root_, to, target, code)) {
            return;
        }
        replaceChild(*source.parent, source.name, *target.parent, target.name);
        code = Cleared();
        return;
    }
    // A file moves to a free name in an existing folder.
    if (toStatus.type() == file_type::not_found) {
        if (!findNewSlot(root_, to, target, code)) {
            return;
        }
        moveChild(*source.parent, source.name, *target.parent, target.name);
        code = Cleared();
        return;
    }
    // A file cannot be moved onto a folder.
    code = Error(std::errc::not_supported);
}

void MemoryFilesystem::resize_file(const path& p, std::uint64_t size, std::error_code& code) {
    std::shared_ptr<FSNode> node = findNode(root_, p, code, false);
    if (!node) {
        code = Error(std::errc::no_such_file_or_directory);
        return;
    }
    if (node->mType != file_type::regular) {
        code = Error(std::errc::not_supported);
        return;
    }
    code = Cleared();
    // Only a real size change touches the file: content is cut or padded with zero bytes and the
    // write time set to now.
    if (node->mSize != size) {
        node->mSize = size;
        node->mContent.resize(static_cast<std::size_t>(size), '\0');
        node->mLastWriteTime = Now();
    }
}

space_info MemoryFilesystem::space(const path&, std::error_code& code) {
    code = Error(std::errc::function_not_supported);
    return {};
}

file_status MemoryFilesystem::status(const path& p, std::error_code& code) {
    // Every lookup failure, a missing element or a file on the way, becomes not_found with a clear
    // code, so status itself never fails.
    std::shared_ptr<FSNode> node = findNode(root_, p, code, false);
    code = Cleared();
    return file_status(node ? node->mType : file_type::not_found, perms::unknown);
}

file_status MemoryFilesystem::symlink_status(const path& p, std::error_code& code) {
    // With no links in the tree, an entry's own status and its target's are the same.
    return status(p, code);
}

bool MemoryFilesystem::is_hidden(const path& p, std::error_code& code) {
    code = Cleared();
    const std::string name = filename(p).native();
    // A name starting with a dot is hidden whatever the flag says; otherwise the node's own flag
    // decides.
    if (!name.empty() && name.front() == '.') {
        return true;
    }
    return hidden_attribute(p, code);
}

path MemoryFilesystem::trash_path(std::error_code& code) {
    // If the folder cannot be made, create_directories' error is left in code and an empty path
    // returned.
    if (!create_directories(TrashFolder(), code)) {
        return {};
    }
    return TrashFolder();
}

bool MemoryFilesystem::set_hidden(const path& p, bool hidden, std::error_code& code) {
    // A missing path returns false with findNode's error; only a found node sets code to success.
    if (std::shared_ptr<FSNode> node = findNode(root_, p, code, false)) {
        node->mHidden = hidden;
        code = Cleared();
    }
    return !code;
}

bool MemoryFilesystem::hidden_attribute(const path& p, std::error_code& code) {
    code = Cleared();
    // A missing node reads as not hidden, with findNode's error left in code.
    std::shared_ptr<FSNode> node = findNode(root_, p, code, false);
    return node && node->mHidden;
}

void MemoryFilesystem::dump(std::ostream& out) const {
    const std::string rule(65, '-');
    out << rule << '\n';
    std::error_code ignored;
    // The dump starts at the "/" folder, below the unnamed root.
    if (std::shared_ptr<FSNode> top = findNode(root_, path("/"), ignored, false)) {
        dumpNode(out, *top, 1);
    }
    out << rule << '\n';
}

// Shares the root with the filesystem that made it, so content written back at close lands in the
// same tree.
MemoryVfsFileImpl::MemoryVfsFileImpl(std::shared_ptr<FSNode> root) : root_(std::move(root)) {}

MemoryVfsFileImpl::~MemoryVfsFileImpl() {
    // Closing here stores any written content in the node.
    if (isOpen()) {
        std::error_code ignored;
        close(ignored);
    }
}

std::iostream& MemoryVfsFileImpl::open(const path& p, std::ios_base::openmode mode,
                                       std::error_code& code) {
    KESTRUN_ASSERT(!isOpen());
    const path reduced = reduce_virtual_path(p);
    const bool in = (mode & std::ios_base::in) != 0;
    const bool out = (mode & std::ios_base::out) != 0;
    const bool app = (mode & std::ios_base::app) != 0;
    const bool trunc = (mode & std::ios_base::trunc) != 0;
    // Refused mode pairs: app with trunc, and trunc with in but no out.
    if ((app && trunc) || (in && trunc && !out)) {
        code = Error(std::errc::io_error);
        return stream_;
    }
    // The string buffer writes only in "out" mode; appending implies writing.
    const std::ios_base::openmode streamMode = app ? (mode | std::ios_base::out) : mode;

    std::error_code findCode;
    std::shared_ptr<FSNode> node = findNode(root_, reduced, findCode, false);
    if (!node) {
        // A missing file is created only for out without in, or for any mode with app; e.g. out
        // creates, in|out fails with no_such_file_or_directory, in|app creates.
        if ((!out || in) && !app) {
            code = Error(std::errc::no_such_file_or_directory);
            return stream_;
        }
        EntrySlot slot;
        if (!findNewSlot(root_, reduced, slot, code)) {
            return stream_;
        }
        // The empty node joins the tree at once; its content is stored only at close.
        mNode = addFile(slot.parent.get(), slot.name);
        stream_ = std::stringstream(std::string(), streamMode);
    } else if (node->mType == file_type::regular) {
        // The stream starts empty for out without app, unless in is set without trunc; e.g. out
        // and in|out|trunc start empty, in|out keeps the content.
        const bool empty = out && !app && (!in || trunc);
        stream_ = std::stringstream(empty ? std::string() : node->mContent, streamMode);
        mNode = std::move(node);
    } else {
        code = Error(std::errc::is_a_directory);
        return stream_;
    }
    // Set only on success: no in means write only, in without out or app means read only, and
    // anything else read and write.
    openKind_ = !in ? kWrite : (!out && !app ? kRead : kReadWrite);
    code = Cleared();
    return stream_;
}

void MemoryVfsFileImpl::close(std::error_code& code) {
    if (openKind_ == kClosed) {
        code = Error(std::errc::bad_file_descriptor);
        return;
    }
    // Only a write-capable open copies the stream back; a read leaves the node and its time
    // untouched.
    if (openKind_ == kWrite || openKind_ == kReadWrite) {
        KESTRUN_ASSERT(mNode);
        mNode->mContent = stream_.str();
        mNode->mSize = mNode->mContent.size();
        mNode->mLastWriteTime = Now();
    }
    code = Cleared();
    // Resetting stream, node and kind lets the same object be opened again.
    stream_ = std::stringstream();
    mNode.reset();
    openKind_ = kClosed;
}

std::unique_ptr<detail::IDirEntryImpl> MemoryVfsDirEntryImpl::clone() const {
    return std::make_unique<MemoryVfsDirEntryImpl>(*this);
}

// Both status calls give the status captured when the entry was made.
file_status MemoryVfsDirEntryImpl::status(std::error_code& code) {
    code = Cleared();
    return status_;
}

file_status MemoryVfsDirEntryImpl::symlink_status(std::error_code& code) {
    code = Cleared();
    return status_;
}

// Size, link count and time are asked by path through the namespace-level functions, so they
// reflect the tree at the time of the call.
std::uint64_t MemoryVfsDirEntryImpl::file_size(std::error_code& code) {
    return kestrun::filesystem::file_size(path_, code);
}

std::uint64_t MemoryVfsDirEntryImpl::hard_link_count(std::error_code& code) {
    return kestrun::filesystem::hard_link_count(path_, code);
}

file_time_type MemoryVfsDirEntryImpl::last_write_time(std::error_code& code) {
    return kestrun::filesystem::last_write_time(path_, code);
}

bool MemoryVfsDirEntryImpl::is_hidden(std::error_code& code) {
    code = Cleared();
    const std::string name = path_.filename().native();
    // The hidden flag is the one captured when the entry was made.
    return (!name.empty() && name.front() == '.') || hidden_;
}

bool MemoryVfsDirEntryImpl::is_hidden() {
    std::error_code code;
    return is_hidden(code);
}

MemoryVfsDirIter::MemoryVfsDirIter(std::shared_ptr<FSNode> folder, path folderPath)
    : folder_(std::move(folder)), folderPath_(std::move(folderPath)) {
    // The children are copied once, so entries added or removed later are not listed; the nodes
    // themselves stay shared, and clones share this snapshot.
    auto entries = std::make_shared<Entries>();
    entries->reserve(folder_->mChildren.size());
    for (const auto& child : folder_->mChildren) {
        entries->push_back(child);
    }
    entries_ = std::move(entries);
}

std::unique_ptr<detail::IDirIterImpl> MemoryVfsDirIter::clone() const {
    return std::make_unique<MemoryVfsDirIter>(*this);
}

void MemoryVfsDirIter::increment(std::error_code& code) {
    // At the end, increment does nothing and leaves code as it was.
    if (at_end()) {
        return;
    }
    ++position_;
    currentValid_ = false;
    // The cached entry is dropped; dereference builds the next one on demand.
    current_ = directory_entry();
    code = Cleared();
}

directory_entry& MemoryVfsDirIter::dereference() {
    KESTRUN_ASSERT(!at_end());
    // Built once per position and reused until the next increment.
    if (!currentValid_) {
        const auto& [name, node] = (*entries_)[position_];
        current_ = directory_entry(std::make_unique<MemoryVfsDirEntryImpl>(
            folderPath_ / path(name), file_status(node->mType, perms::unknown), node->mHidden));
        currentValid_ = true;
    }
    return current_;
}

bool MemoryVfsDirIter::equal(const detail::IDirIterImpl& other) const {
    const auto* walk = dynamic_cast<const MemoryVfsDirIter*>(&other);
    // Equal when both walk the same folder node and stand at the same position, as a clone does.
    return walk != nullptr && walk->folder_ == folder_ && walk->position_ == position_;
}

bool MemoryVfsDirIter::at_end() const {
    return position_ >= entries_->size();
}

std::unique_ptr<detail::IDirIterImpl> MemoryFilesystem::make_dir_iter_impl(const path& p,
                                                                           std::error_code& code) {
    // The folder is looked up by its reduced path, but entries are named below p as given, so
    // listed paths keep the caller's form.
    std::shared_ptr<FSNode> node = findNode(root_, reduce_virtual_path(p), code, false);
    if (!node) {
        // A missing folder returns null with findNode's error.
        return nullptr;
    }
    if (node->mType != file_type::directory) {
        code = Error(std::errc::not_a_directory);
        return nullptr;
    }
    code = Cleared();
    return std::make_unique<MemoryVfsDirIter>(std::move(node), p);
}

} // namespace kestrun::filesystem

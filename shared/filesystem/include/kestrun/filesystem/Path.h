#pragma once
// The path type of the filesystem library and of every newer component. It keeps the text as
// written (UTF-8 bytes, the host's native form) and follows Boost.Filesystem's version 3 rules
// for decomposition, iteration and joining. Equality and order are element-wise.

#include <boost/filesystem/path.hpp>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun::logging {
class LogLine;
}

namespace kestrun::filesystem {

class path {
public:
    using value_type = char;
    using string_type = std::string;
    class iterator;
    class reverse_iterator;
    using const_iterator = iterator;
    using const_reverse_iterator = reverse_iterator;

    path() = default;
    // UTF-8 text, kept as written.
    path(const char* text) : path_(text) {}
    path(const std::string& text) : path_(text) {}
    path(std::string&& text) : path_(std::move(text)) {}
    explicit path(std::string_view text) : path_(std::string(text)) {}
    // UTF-16 text up to its first NUL, converted to UTF-8.
    path(const char16_t* text);
    path(const std::u16string& text);
    explicit path(const boost::filesystem::path& other) : path_(other) {}
    explicit path(boost::filesystem::path&& other) noexcept : path_(std::move(other)) {}

    const boost::filesystem::path& boost_path() const noexcept { return path_; }
    const std::string& native() const noexcept { return path_.native(); }
    const char* c_str() const noexcept { return path_.c_str(); }
    bool empty() const noexcept { return path_.empty(); }
    void clear() noexcept { path_.clear(); }

    // UTF-16 copy; bytes that are not valid UTF-8 become U+FFFD.
    std::u16string wstring() const;
    std::string string() const { return path_.string(); }
    std::string u8string() const { return path_.string(); }
    // The native text is narrow already, so the facet has nothing to convert.
    std::string string(const boost::filesystem::path::codecvt_type& facet) const {
        return path_.string(facet);
    }
    std::string generic_string() const { return path_.generic_string(); }

    path root_name() const { return path(path_.root_name()); }
    path root_directory() const { return path(path_.root_directory()); }
    path root_path() const { return path(path_.root_path()); }
    path relative_path() const { return path(path_.relative_path()); }
    path parent_path() const { return path(path_.parent_path()); }
    path filename() const { return path(path_.filename()); }
    path stem() const { return path(path_.stem()); }
    path extension() const { return path(path_.extension()); }
    bool has_root_name() const { return path_.has_root_name(); }
    bool has_root_directory() const { return path_.has_root_directory(); }
    bool has_relative_path() const { return path_.has_relative_path(); }
    bool has_parent_path() const { return path_.has_parent_path(); }
    bool has_filename() const { return path_.has_filename(); }
    bool has_stem() const { return path_.has_stem(); }
    // Has a root directory.
    bool is_absolute() const { return path_.is_absolute(); }
    bool is_relative() const { return !is_absolute(); }

    path lexically_normal() const { return path(path_.lexically_normal()); }
    path lexically_relative(const path& base) const {
        return path(path_.lexically_relative(base.path_));
    }

    // Both paths absolute and different, and every element of `ancestor` equal to the element
    // of this path at the same position. Lexical.
    bool is_strict_descendant_of(const path& ancestor) const;

    path& operator/=(const path& other) {
        path_ /= other.path_;
        return *this;
    }
    path& operator+=(const path& other) {
        path_ += other.path_;
        return *this;
    }

    // -1, 0 or +1, element by element, each element by its bytes (unsigned); a path with an
    // element more is greater.
    int compare(const path& other) const;

    iterator begin() const;
    iterator end() const;
    reverse_iterator rbegin() const;
    reverse_iterator rend() const;

private:
    boost::filesystem::path path_;
};

class path::iterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = path;
    using difference_type = std::ptrdiff_t;
    using pointer = const path*;
    using reference = const path&;

    iterator() = default;

    reference operator*() const noexcept { return element_; }
    pointer operator->() const noexcept { return &element_; }
    iterator& operator++() {
        ++it_;
        element_ = path(*it_);
        return *this;
    }
    iterator operator++(int) {
        iterator old = *this;
        ++*this;
        return old;
    }
    iterator& operator--() {
        StepBack();
        element_ = path(*it_);
        return *this;
    }
    iterator operator--(int) {
        iterator old = *this;
        --*this;
        return old;
    }
    // Same iterated path and same position.
    friend bool operator==(const iterator& a, const iterator& b) { return a.it_ == b.it_; }

private:
    friend class path;
    iterator(const boost::filesystem::path& iterated, boost::filesystem::path::iterator it)
        : iterated_(&iterated), it_(it), element_(*it) {}

    void StepBack() {
        // Boost 1.74 steps back wrongly over a path that starts with "//": it never gets past
        // the root directory when three or more '/' lead (returning to the last element for
        // ever), and gives an empty element for "//" alone. Such a path is walked from the start.
        if (iterated_->native().compare(0, 2, "//") != 0) {
            --it_;
            return;
        }
        auto at = iterated_->begin();
        auto previous = at;
        while (at != it_) {
            previous = at;
            ++at;
        }
        it_ = previous;
    }

    const boost::filesystem::path* iterated_ = nullptr;
    boost::filesystem::path::iterator it_;
    path element_;
};

// The element before the base position, made on first access and kept so that a reference
// to it stays valid while the iterator lives.
class path::reverse_iterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = path;
    using difference_type = std::ptrdiff_t;
    using pointer = const path*;
    using reference = const path&;

    reverse_iterator() = default;
    explicit reverse_iterator(iterator base) : base_(std::move(base)) {}

    iterator base() const { return base_; }
    reference operator*() const {
        if (!element_) {
            iterator previous = base_;
            --previous;
            element_ = *previous;
        }
        return *element_;
    }
    pointer operator->() const { return &**this; }
    reverse_iterator& operator++() {
        --base_;
        element_.reset();
        return *this;
    }
    reverse_iterator operator++(int) {
        reverse_iterator old = *this;
        ++*this;
        return old;
    }
    reverse_iterator& operator--() {
        ++base_;
        element_.reset();
        return *this;
    }
    reverse_iterator operator--(int) {
        reverse_iterator old = *this;
        --*this;
        return old;
    }
    friend bool operator==(const reverse_iterator& a, const reverse_iterator& b) {
        return a.base_ == b.base_;
    }

private:
    iterator base_;
    mutable std::optional<path> element_;
};

inline path::iterator path::begin() const {
    return iterator(path_, path_.begin());
}
inline path::iterator path::end() const {
    return iterator(path_, path_.end());
}
inline path::reverse_iterator path::rbegin() const {
    return reverse_iterator(end());
}
inline path::reverse_iterator path::rend() const {
    return reverse_iterator(begin());
}

// Appends `right` by Boost version 3's rule: nothing for an empty right path, otherwise a
// separator unless the left path is empty or ends with one or the right path starts with one.
inline path operator/(const path& left, const path& right) {
    path result(left);
    result /= right;
    return result;
}

inline bool operator==(const path& a, const path& b) {
    return a.compare(b) == 0;
}
inline std::strong_ordering operator<=>(const path& a, const path& b) {
    return a.compare(b) <=> 0;
}

// Hash over the elements, equal for paths that compare equal.
std::uint64_t hash_value(const path& p);

struct path_hash {
    std::size_t operator()(const path& p) const { return static_cast<std::size_t>(hash_value(p)); }
};

// The library data model's information names, which the file database treats as hidden.
inline const path KPresetInfoName{".KestrunPresetInfo"};
inline const path KProjectInfoFolderName{"Kestrun Project Info"};

// True as soon as an element of [first, last) is empty, starts with '.', or is one of the two
// information names above.
bool HasHiddenPathElement(path::iterator first, path::iterator last);

} // namespace kestrun::filesystem

template <>
struct std::hash<kestrun::filesystem::path> {
    std::size_t operator()(const kestrun::filesystem::path& p) const {
        return kestrun::filesystem::path_hash{}(p);
    }
};

namespace kestrun::logging {

// The path's UTF-8 text in double quotes; '"' and '&' inside are preceded by '&'. Nothing on a
// line without a logger.
LogLine& operator<<(LogLine& line, const kestrun::filesystem::path& p);

} // namespace kestrun::logging

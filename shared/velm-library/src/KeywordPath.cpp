/*
 * Builds and edits keyword paths, which are texts whose levels are joined by a bar, such as
 * "A|B|C". Split and IsValid check the raw text, while Levels and Join trim each level, so the
 * editing functions that go through Levels return trimmed paths. IsAncestorOrSelf underlies prefix
 * replacement and the three list functors, which add, remove or rename paths in a vector in place.
 */
#include <kestrun/velm_library/KeywordPath.h>

#include <kestrun/string/natural_compare.h>

#include <algorithm>
#include <cstddef>

// This bar must stay in step with the literal u'|' tested in HoldsSeparator and IsAncestorOrSelf.
const TString& KKeywordSeparator() {
    static const TString text("|");
    return text;
}

const TString& KCreatorKeyword() {
    static const TString text("Creator");
    return text;
}

const TString& KKeywordDisplayMark() {
    static const TString text(u"\u203A");
    return text;
}

const TString& KKeywordDisplaySeparator() {
    static const TString text(u" \u203A ");
    return text;
}

const TString& KKeywordPrefix() {
    static const TString text("keyword:");
    return text;
}

const TString& KIntrinsicPrefix() {
    static const TString text("intrinsic:");
    return text;
}

namespace NKeywordPath {

namespace {

bool HoldsSeparator(const TString& text) {
    return text.View().find(u'|') != std::u16string_view::npos;
}

} // namespace

std::vector<std::u16string_view> Split(std::u16string_view text, std::u16string_view separator) {
    // An empty separator would match everywhere, so the whole text becomes one piece. Adjacent
    // separators give empty pieces: "a||b" splits into "a", "" and "b", and an empty text gives
    // one empty piece.
    if (separator.empty()) {
        return {text};
    }
    std::vector<std::u16string_view> views;
    size_t start = 0;
    for (size_t found = text.find(separator); found != std::u16string_view::npos;
         found = text.find(separator, start)) {
        views.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    views.push_back(text.substr(start));
    return views;
}

bool IsValid(const TString& path) {
    // An empty level anywhere makes a path invalid, so "|A", "A|" and "A||B" are rejected. Levels
    // are not trimmed here, so "A| |B" passes.
    if (path.View().empty()) {
        return false;
    }
    const std::vector<std::u16string_view> levels = Split(path.View(), KKeywordSeparator().View());
    return std::none_of(levels.begin(), levels.end(),
                        [](std::u16string_view level) { return level.empty(); });
}

std::vector<TString> Levels(const TString& path) {
    std::vector<TString> levels;
    if (path.View().empty()) {
        return levels;
    }
    for (const TString& level : path.Split(KKeywordSeparator())) {
        levels.push_back(level.Trim());
    }
    return levels;
}

TString Join(const std::vector<TString>& levels) {
    std::vector<TString> trimmed;
    trimmed.reserve(levels.size());
    for (const TString& level : levels) {
        trimmed.push_back(level.Trim());
    }
    return SJoinStrings(trimmed, KKeywordSeparator());
}

bool IsAncestorOrSelf(const TString& a, const TString& b) {
    if (!IsValid(a) || !IsValid(b)) {
        return false;
    }
    const std::u16string_view ancestor = a.View();
    const std::u16string_view path = b.View();
    // The character after the prefix must be the bar, so "A|B" is an ancestor of "A|B|C" but not
    // of "A|BC". The raw text is compared, so untrimmed spaces must match exactly.
    return path == ancestor || (path.size() > ancestor.size() && path.starts_with(ancestor) &&
                                path[ancestor.size()] == u'|');
}

TString ReplaceComponent(const TString& path, const TString& name, std::int32_t level) {
    // level is zero-based. A negative or too-large level, or a name holding a bar, gives an empty
    // TString. Example: "A|B|C" with "X" at level 1 gives "A|X|C".
    if (!IsValid(path) || !IsValid(name) || HoldsSeparator(name) || level < 0) {
        return TString();
    }
    std::vector<TString> levels = Levels(path);
    if (static_cast<size_t>(level) >= levels.size()) {
        return TString();
    }
    levels[static_cast<size_t>(level)] = name;
    return Join(levels);
}

TString WithTopLevel(const TString& path, const TString& name) {
    if (!IsValid(path) || name.View().empty() || HoldsSeparator(name)) {
        return TString();
    }
    const std::vector<TString> levels = Levels(path);
    // Everything past the first level is replaced: "A|B|C" with "X" gives "A|X", and a one-level
    // path becomes just the name.
    if (levels.size() > 1) {
        return levels.front() + KKeywordSeparator() + name;
    }
    return name;
}

TString ReplacePrefix(const TString& path, const TString& oldPrefix, const TString& newPrefix) {
    if (!IsValid(path) || !IsValid(oldPrefix) || !IsValid(newPrefix) ||
        !IsAncestorOrSelf(oldPrefix, path)) {
        return TString();
    }
    // The tail after oldPrefix is either empty or starts with the bar, so "A|B" with old "A" and
    // new "X|Y" gives "X|Y|B".
    TString result = newPrefix;
    result.Append(path.View().substr(oldPrefix.View().size()));
    return result;
}

void AddIfAbsent::operator()(std::vector<TString>& paths) const {
    const bool present = std::any_of(paths.begin(), paths.end(), [this](const TString& path) {
        // Presence is decided by natural_compare returning zero, not by exact text equality.
        return kestrun::string::natural_compare(path.View(), mPath.View()) == 0;
    });
    if (!present) {
        paths.push_back(mPath);
    }
}

void RemoveWithDescendants::operator()(std::vector<TString>& paths) const {
    std::erase_if(paths, [this](const TString& path) { return IsAncestorOrSelf(mPath, path); });
}

void RenameAll::operator()(std::vector<TString>& paths) const {
    std::vector<TString> renamed;
    renamed.reserve(paths.size());
    for (const TString& path : paths) {
        // Paths outside mPath stay as they are. A path under mPath that ReplaceComponent rejects
        // becomes an empty TString.
        renamed.push_back(IsAncestorOrSelf(mPath, path) ? ReplaceComponent(path, mName, mLevel)
                                                        : path);
    }
    paths = std::move(renamed);
}

} // namespace NKeywordPath

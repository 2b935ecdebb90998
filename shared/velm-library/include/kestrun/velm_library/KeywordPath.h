#pragma once
// Keyword paths: the levels of a keyword in the keyword tree, joined by "|" ("Creator|Vendor").
// Every operation answers the empty text where it cannot apply.

#include <core/TString.h>

#include <cstdint>
#include <string_view>
#include <vector>

// "|", between the levels of a keyword path.
const TString& KKeywordSeparator();
// "Creator", the top level of the vendor keywords of plug-ins.
const TString& KCreatorKeyword();
// U+203A, and a blank, U+203A and a blank: how keyword levels are shown.
const TString& KKeywordDisplayMark();
const TString& KKeywordDisplaySeparator();
const TString& KKeywordPrefix();
const TString& KIntrinsicPrefix();

namespace NKeywordPath {

// The text cut at every occurrence of the separator; the whole text is one view when the
// separator is empty. The views point into `text`.
std::vector<std::u16string_view> Split(std::u16string_view text, std::u16string_view separator);

// Not empty, and no level empty (so no "|" at either end and no "||").
bool IsValid(const TString& path);
// The levels, each trimmed; none for the empty path.
std::vector<TString> Levels(const TString& path);
// The levels, each trimmed, joined by "|".
TString Join(const std::vector<TString>& levels);

// Both valid, and `b` is `a` or lies below it.
bool IsAncestorOrSelf(const TString& a, const TString& b);
// Level `level` (0-based) of the path replaced by `name`.
TString ReplaceComponent(const TString& path, const TString& name, std::int32_t level);
// The path's first level and `name`; `name` alone for a path of one level.
TString WithTopLevel(const TString& path, const TString& name);
// The path with its leading `oldPrefix` (whole levels only) replaced by `newPrefix`.
TString ReplacePrefix(const TString& path, const TString& oldPrefix, const TString& newPrefix);

// Edits of a list of keyword paths, applied in place.

// Appends the path unless the list holds one equal to it in natural order.
struct AddIfAbsent {
    TString mPath;
    void operator()(std::vector<TString>& paths) const;
};

// Removes the path and every path below it; the others keep their order.
struct RemoveWithDescendants {
    TString mPath;
    void operator()(std::vector<TString>& paths) const;
};

// Renames level `mLevel` of the path and of every path below it (the empty text where that
// fails); the others stay.
struct RenameAll {
    TString mPath;
    TString mName;
    std::int32_t mLevel = 0;
    void operator()(std::vector<TString>& paths) const;
};

} // namespace NKeywordPath

#pragma once
// Size texts and blank escaping.

#include <core/TString.h>

#include <cstdint>

// The count, one blank and a decimal unit ("Bytes", "KB", "MB", "GB", "TB"), with "." as the
// decimal point whatever the locale: 499 Bytes, 0.5 KB, 1000 KB, 1.5 MB, 1 TB. The units are
// fixed English words.
TString ByteSizeText(uint64_t bytes);

// Every blank as "%20", for paths handed on as URLs.
TString SEscapeBlanks(const TString& text);

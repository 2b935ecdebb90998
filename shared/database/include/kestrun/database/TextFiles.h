#pragma once
// Whole UTF-8 text files through the file device: written with its safe save, so that a reader
// never sees half a file, and read whole or as lines. Failures of the device leave as its
// TException; after a failed write the old content stays.

#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <vector>

class AStreamDevice;

// The text's UTF-8 bytes as the whole file, without a byte-order mark and with the line ends the
// text holds. As a text file, ".txt" is appended unless the path has a text extension already.
void SWriteTextFile(const kestrun::filesystem::path& file, const TString& text, bool asTextFile);
void SWriteTextFile(const TString& text, const kestrun::filesystem::path& file);

// The whole file at exactly this path; a leading UTF-8 byte-order mark is skipped.
TString SReadTextFile(const kestrun::filesystem::path& file);

// The lines of the file (".txt" appended unless the path has a text extension). Lines end at CR,
// LF, CR LF, U+2028 or U+2029; empty lines are kept, but a break at the very end adds no empty
// last line. The flag is not used.
std::vector<TString> SReadTextFileLines(const kestrun::filesystem::path& file, bool unused);

// The text's UTF-8 bytes, without the terminating NUL, at the device's position.
void SWriteUtf8(AStreamDevice& device, const TString& text);
void SWriteUtf8(const TString& text, AStreamDevice& device);

#pragma once
// The version of the operating system, in the terms of the Windows version checks that callers
// were written against. This host answers as version 10.0 without a build number: checks up to
// 10.0 pass, the Windows 11 check fails, and the version text names the distribution (the
// os-release PRETTY_NAME) and the kernel release.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The facts the version functions read, replaceable so that every branch can be tested.
struct TWindowsVersionFacts {
    // Whether the system's version is at least major.minor with that service pack, compared
    // major first.
    std::function<bool(uint16_t major, uint16_t minor, uint16_t servicePackMajor)>
        isVersionOrGreater;
    // A text value of the current-version key ("CurrentBuildNumber", "EditionID",
    // "DisplayVersion", "ProductName", "ReleaseId"); "" when it has none.
    std::function<std::u16string(const char16_t* valueName)> currentVersionValue;
};

// IsWindowsVersionOrGreater and ReadCurrentVersionValue.
TWindowsVersionFacts HostWindowsVersionFacts();

bool IsWindowsVersionOrGreater(uint16_t major, uint16_t minor, uint16_t servicePackMajor);

// This host: "ProductName" is the os-release PRETTY_NAME (else NAME, else "Linux"), "ReleaseId"
// the kernel release; other names have no value (""). Names are matched without regard to ASCII
// case.
std::u16string ReadCurrentVersionValue(const char16_t* valueName);

// At least 10.0 and a build number of at least 22000.
bool IsWindows11OrGreater();
bool IsWindows11OrGreater(const TWindowsVersionFacts& facts);

// "CurrentBuildNumber" as a number; 0 when negative or out of range.
int32_t GetWindowsBuildNumber();
int32_t GetWindowsBuildNumber(const TWindowsVersionFacts& facts);

// The version text, computed on first use and kept for the life of the process.
const char* WindowsVersionText();
// The version text of those facts: at most 63 bytes of UTF-8, cut before a character that does
// not fit.
std::string FormatWindowsVersionText(const TWindowsVersionFacts& facts);

// The leading decimal number of a text as the C run-time reads it: blanks, an optional sign,
// digits; 0 without digits; clamped to the int32 range.
int32_t ParseLeadingInt(std::u16string_view text);

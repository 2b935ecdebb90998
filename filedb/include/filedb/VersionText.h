#pragma once

#include <core/TString.h>

#include <cstdint>

// The three numbers in decimal joined by ".", as in "11.2.0".
TString SVersionToText(std::int32_t major, std::int32_t minor, std::int32_t patch);

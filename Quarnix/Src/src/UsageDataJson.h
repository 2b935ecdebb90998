#pragma once
// The JSON object text of string properties, one member per entry in map order.

#include <core/TString.h>

#include <map>
#include <string>

std::string UsageDataPropertiesJson(const std::map<TString, TString>& properties);

#pragma once

class TFileTypeRegistry;

// Adds every row of the table; only the registry's one-time build calls it.
void SBuildFileTypeTable(TFileTypeRegistry& registry);

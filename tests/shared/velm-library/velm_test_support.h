#pragma once
// Shorthands for the metadata tests.

#include <kestrun/velm_library/MetadataChanges.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>

namespace kestrun::velm_library {

// Found through the alternatives' namespace, so failures print the changes readably.
inline void PrintTo(const MetadataChange& change, std::ostream* out) {
    *out << (change.valueless_by_exception() ? std::string("(nothing)")
                                             : formatMetadataChange(change));
}

} // namespace kestrun::velm_library

namespace velm_test {

using Ints = std::set<std::int64_t>;
using Strings = std::set<std::string>;

} // namespace velm_test

// A failed assertion aborts; its report names the expression, in the log (stdout) or on stderr.
#define EXPECT_VELM_ASSERTION(statement, expression)                                               \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
            ::dup2(STDERR_FILENO, STDOUT_FILENO);                                                  \
            statement;                                                                             \
        },                                                                                         \
        testing::KilledBySignal(SIGABRT),                                                          \
        testing::HasSubstr(std::string("ASSERT '") + (expression) + "'"))

// Every test of this program binds parameters strictly: a name the statement lacks stops it.

#include <kestrun/database/TDbStatement.h>

namespace {

const bool gStrict = [] {
    SSetAssertUnknownParameters(true);
    return true;
}();

} // namespace

#pragma once
// What a call of a pure virtual function does. The C++ run-time calls __cxa_pure_virtual; this
// system defines it so that an installed handler decides. Without one the call writes
// "pure virtual method called" to stderr and terminates, as the run-time would.

namespace platform {

using PureCallHandler = void (*)();

// Returns the handler installed before; null restores the default.
PureCallHandler SetPureCallHandler(PureCallHandler handler);

} // namespace platform

#pragma once
// The standard streams of a console tool whose caller may have closed them.

namespace platform {

// Makes sure descriptors 0, 1 and 2 are open (a closed one is opened on /dev/null, so that no
// file the tool opens later takes its place and receives console output), and makes a write to
// a pipe whose reader has gone fail with EPIPE instead of ending the process. Call first thing
// in main, before any file is opened.
void GuardStandardStreams();

} // namespace platform

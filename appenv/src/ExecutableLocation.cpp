/*
 * Answers where the running executable is, through a source that can be replaced. While no source
 * is set, the system's GetExecutablePath answers.
 */
#include <appenv/ExecutableLocation.h>

#include <system/ExecutablePath.h>

namespace NAppEnv {

namespace {

ExecutablePathSource& CurrentSource() {
    static ExecutablePathSource source = nullptr;
    return source;
}

} // namespace

kestrun::filesystem::path EnvironmentExecutablePath() {
    const ExecutablePathSource source = CurrentSource();
    // A null source means no replacement is installed, so the system lookup is used.
    return source != nullptr ? source() : GetExecutablePath();
}

kestrun::filesystem::path EnvironmentExecutableFolder() {
    return EnvironmentExecutablePath().parent_path();
}

// Hands back the source it replaces, so a caller can put that source back later; passing null
// restores the system lookup.
ExecutablePathSource SetExecutablePathSource(ExecutablePathSource source) {
    const ExecutablePathSource previous = CurrentSource();
    CurrentSource() = source;
    return previous;
}

} // namespace NAppEnv

/*
 * Checks that RunProgram starts a program from an argument list without a shell and reports the
 * outcome: error holds a start failure code, exited tells a normal exit from death by a signal,
 * and status holds the exit code or the signal number.
 */
#include <platform/RunProgram.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace {

TEST(RunProgramTest, ReportsExitStatusSignalAndStartFailure) {
    const platform::ProgramRun exited = platform::RunProgram({"sh", "-c", "exit 3"});
    EXPECT_EQ(exited.error, 0);
    EXPECT_TRUE(exited.exited);
    EXPECT_EQ(exited.status, 3);

    // $$ is the shell's own process, so the shell dies by SIGTERM.
    const platform::ProgramRun killed = platform::RunProgram({"sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(killed.error, 0);
    EXPECT_FALSE(killed.exited);
    EXPECT_EQ(killed.status, SIGTERM);

    // A program that cannot be found gives ENOENT, and an empty argument list EINVAL.
    EXPECT_EQ(platform::RunProgram({"kestrun-no-such-program"}).error, ENOENT);
    EXPECT_EQ(platform::RunProgram({}).error, EINVAL);
}

TEST(RunProgramTest, ArgumentsReachTheProgramUnchangedAndUnexpanded) {
    // The program sees exactly one argument; a shell would have split and expanded it.
    const platform::ProgramRun run = platform::RunProgram(
        {"sh", "-c", "[ \"$#\" = 1 ] && [ \"$1\" = 'a b;$(false) *' ]", "sh", "a b;$(false) *"});
    EXPECT_EQ(run.error, 0);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
}

} // namespace

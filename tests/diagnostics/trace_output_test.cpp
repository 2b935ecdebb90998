/*
 * Checks where trace text goes: before debug options load, and when no usable trace file is named,
 * each line goes to both stderr and the debugger hook; once a usable -TraceLog file is open, lines
 * go only to that file, after a header. Each test runs in a fresh process, so the trace state,
 * which is fixed at start-up, begins unset every time. CaptureStderr, UseOptions and StderrText
 * must run in that child, with CaptureStderr before any trace output so both sinks are recorded.
 */
#include "options_test_support.h"

#include <diagnostics/AssertMode.h>
#include <diagnostics/DebugOptions.h>
#include <diagnostics/TraceOutput.h>

#include <platform/Debugger.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using options_test::ExpectInFreshProcess;
using options_test::TempHome;

// Reads the whole file as bytes; a missing file gives an empty string because the stream fails and
// the iterator range is empty.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects everything sent through the debugger output hook; it starts empty in each fresh child
// process.
std::string gDebuggerText;

void RecordDebuggerText(const char* text) {
    gDebuggerText += text;
}

// Sends this child's stderr to a file of the home, read back by StderrText.
void CaptureStderr(const TempHome& home) {
    // Reopens stderr onto a file, so the C stream writes of the trace code land where StderrText
    // can read them.
    ASSERT_NE(std::freopen((home.root() / "stderr.txt").c_str(), "w", stderr), nullptr);
    platform::SetDebugOutputFunction(&RecordDebuggerText);
}

std::string StderrText(const TempHome& home) {
    // Flushes first so buffered stderr text reaches the file before it is read.
    std::fflush(stderr);
    return ReadAll(home.root() / "stderr.txt");
}

// Writes the options file and points VELMDEBUGOPTIONS at it, replacing any earlier value.
void UseOptions(const TempHome& home, const std::string& text) {
    ::setenv("VELMDEBUGOPTIONS", home.Write("options.txt", text).c_str(), 1);
}

// Text written at the top of the trace file when it is opened, in both append and truncate mode.
constexpr char KHeader[] = "\n### Debugging started ###\n\n";

TEST(TraceOutputTest, PlusNameAppendsAfterAHeaderOnceOptionsAreLoaded) {
    ExpectInFreshProcess([] {
        TempHome home;
        CaptureStderr(home);
        const std::string log = home.Write("trace.log", "old\n");
        UseOptions(home, "-TraceLog=+" + log);
        // Written before LoadDebugOptions, so it goes to stderr and the debugger, never to the
        // log.
        WriteTrace("early\n", true);
        LoadDebugOptions();
        InitAssertions();
        WriteTrace("one ", false);
        WriteTraceLine("prefix", "text");
        TraceLogLine("line");
        TraceFormat("%d-%s", 5, "five");
        EXPECT_EQ(ReadAll(log),
                  std::string("old\n") + KHeader + "one prefix: text\nline\n5-five\n");
        EXPECT_EQ(StderrText(home), "early\n");
        EXPECT_EQ(gDebuggerText, "early\n");
        EXPECT_NE(TraceLogFile(), nullptr);
    });
}

TEST(TraceOutputTest, PlainNameEmptiesTheFileAndTheNameIsFixedAtStartUp) {
    ExpectInFreshProcess([] {
        TempHome home;
        CaptureStderr(home);
        const std::string log = home.Write("trace.log", "old content\n");
        UseOptions(home, "-TraceLog=" + log);
        LoadDebugOptions();
        InitAssertions();
        // Changing TraceLog after start-up leaves the already chosen path in place.
        SetDebugOption(DebugOptionEntry("TraceLog", "elsewhere.log"));
        EXPECT_EQ(TraceLogPath(), log);
        TraceLogLine("fresh");
        EXPECT_EQ(ReadAll(log), std::string(KHeader) + "fresh\n");
        EXPECT_EQ(StderrText(home), "");
    });
}

TEST(TraceOutputTest, WithoutAFileOutputGoesToTheDebuggerAndStderr) {
    // Absent, empty, and in a folder that does not exist (made after the one attempt).
    for (const char* options : {"", "-TraceLog=", "-TraceLog=+missing/trace.log"}) {
        ExpectInFreshProcess([options] {
            TempHome home;
            CaptureStderr(home);
            UseOptions(home, options);
            // Makes the relative "missing/trace.log" resolve inside the temporary home.
            ASSERT_EQ(::chdir(home.root().c_str()), 0);
            LoadDebugOptions();
            WriteTraceLine("p", "one");
            // The folder appears only after the first write, and no later line creates the file in
            // it.
            std::filesystem::create_directories(home.root() / "missing");
            TraceLogLine("two");
            EXPECT_EQ(TraceLogFile(), nullptr);
            EXPECT_EQ(StderrText(home), "p: one\ntwo\n") << options;
            EXPECT_EQ(gDebuggerText, "p: one\ntwo\n") << options;
            EXPECT_FALSE(std::filesystem::exists(home.root() / "missing/trace.log"));
        });
    }
}

TEST(TraceOutputTest, ALinkOrAFolderIsNeverOpenedAsTheTraceFile) {
    // A symbolic link, the same link in append mode, and a directory.
    for (const char* name : {"link.log", "+link.log", "folder"}) {
        ExpectInFreshProcess([name] {
            TempHome home;
            CaptureStderr(home);
            const std::string precious = home.Write("precious.txt", "keep me\n");
            std::filesystem::create_symlink(precious, home.root() / "link.log");
            std::filesystem::create_directory(home.root() / "folder");
            ASSERT_EQ(::chdir(home.root().c_str()), 0);
            UseOptions(home, std::string("-TraceLog=") + name);
            LoadDebugOptions();
            TraceLogLine("text");
            EXPECT_EQ(TraceLogFile(), nullptr) << name;
            EXPECT_EQ(ReadAll(precious), "keep me\n") << name;
            EXPECT_EQ(StderrText(home), "text\n") << name;
        });
    }
}

TEST(TraceOutputTest, TraceFormatNeverCutsItsText) {
    ExpectInFreshProcess([] {
        TempHome home;
        const std::string log = home.root() / "trace.log";
        UseOptions(home, "-TraceLog=" + log);
        LoadDebugOptions();
        // 2000 characters, and a 5000-character line with a formatted suffix, show no length cut
        // at either size.
        const std::string exact(2000, 'e');
        const std::string longer(5000, 'l');
        TraceFormat("%s", exact.c_str());
        TraceFormat("%s|%d", longer.c_str(), 42);
        EXPECT_EQ(ReadAll(log), std::string(KHeader) + exact + "\n" + longer + "|42\n");
    });
}

} // namespace

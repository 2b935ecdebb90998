#pragma once
// Simple text logs: lines of UTF-8 appended to one file, each ended by CR LF, with a banner when
// the log is opened. Only threads of the product's own families write to the file; lines made on
// any other thread go to the trace output instead. The file is opened for each flush only.
//
// The one text log of the program is the profile log, "Profilings.txt", into which scoped
// profiling loggers write one line per finished scope.

#include <core/TForgetable.h>
#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <string>
#include <vector>

class ALogBase : public TForgetable {
public:
    virtual void Flush() = 0;
    // release false holds the lines back; release true undoes one hold.
    virtual void Hold(bool release) = 0;
    virtual void AddLine(const std::string& prefix, const std::string& text) = 0;
};

class ALog : public ALogBase {
public:
    // A file of this size or more is emptied when a log opens it.
    static constexpr int64_t KReplaceSize = 0x100000;
    // Longest text of AddFormattedLine, in bytes.
    static constexpr int32_t KMaxFormattedLength = 1999;

    // Opens the log: an existing file below KReplaceSize is appended to, a larger one emptied,
    // a missing one created; then the banner is added. The file is never reached through a
    // symbolic link and must be a regular file. Failures throw TException.
    explicit ALog(const kestrun::filesystem::path& path);
    // The profile log: "Profilings.txt" in the folder of the debug option "LogFilesDir", else in
    // the environment's preferences folder.
    ALog();
    // Pending lines are dropped unwritten.
    ~ALog() override;

    // Appends every pending line, oldest first. A failed open or write is swallowed: the lines
    // not written completely stay pending for the next flush.
    void Flush() override;
    void Hold(bool release) override;
    // On a thread of neither family the line goes to the trace output at once; otherwise it is
    // "prefix: text" (or the text alone for an empty prefix), pending until the flush that
    // follows when nothing holds the log.
    void AddLine(const std::string& prefix, const std::string& text) override;

    void AddText(const char* text);
    void AddText(const TString& text);
    // printf-style, cut to KMaxFormattedLength bytes.
    void AddFormattedLine(const char* prefix, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    const kestrun::filesystem::path& GetPath() const { return mPath; }
    const std::vector<std::string>& PendingLines() const { return mPending; }
    int32_t HoldCount() const { return mHold; }

    // The path of the profile log as ALog() computes it.
    static kestrun::filesystem::path ProfileLogPath();

private:
    std::vector<std::string> mPending;
    kestrun::filesystem::path mPath;
    int32_t mHold = 0;
    bool mCrLfLineEnds = true;
};

// Reads the debug option "EnableProfileLog": when present, opens a new profile log in place of
// the previous one and switches profiling on once it is open; a log that cannot be opened is
// reported by one error line and leaves profiling off and no profile log. When absent, profiling
// is switched off and the profile log kept.
void EnableProfileLog();
// Null until EnableProfileLog opened one; released at process exit.
ALog* GetProfileLog();
bool IsProfiling();
// Two blanks of line prefix per open profiling scope.
int32_t ProfileNestingDepth();

namespace AProfile {

// Measures a scope. While profiling is on, the profile log is held for the scope's life, so that
// the lines of inner scopes are written together with the outermost one's, inner scopes first.
// The recorder receives "Work" marks when recording is on.
class TLogger {
public:
    // An empty name writes no line.
    explicit TLogger(const TString& name);
    ~TLogger();
    TLogger(const TLogger&) = delete;
    TLogger& operator=(const TLogger&) = delete;

private:
    int64_t mStart;
    TString mName;
    TString mPrefix;
};

} // namespace AProfile

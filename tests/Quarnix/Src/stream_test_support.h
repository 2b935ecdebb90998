/*
 * Gives the stream tests helpers that clean up after themselves. The folder is made unique by
 * mkdtemp and removed with its contents on destruction. File contents are read and written whole
 * in binary. Thrown exceptions are reduced to their key or text. Log capture and fault injection
 * each last exactly as long as their scope object.
 */
#pragma once
// Helpers of the stream device tests: a temporary folder, whole-file reads and writes, the key
// of a thrown TException, a log capture and a scope that injects file faults.

#include <core/TException.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/logging/CaptureScope.h>
#include <kestrun/logging/ILogLines.h>
#include <platform/FileFaults.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace stream_test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrun-streams-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so pattern then
        // holds the real name.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        mRoot = pattern;
    }
    ~TempFolder() {
        // Removal errors are ignored, so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }
    // Copying is deleted so that only one object ever removes the folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& name) const { return mRoot + "/" + name; }
    const std::string& str() const { return mRoot; }

    // The names in the folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        // Lists only the folder's own entries, as bare file names without paths.
        for (const auto& entry : std::filesystem::directory_iterator(mRoot)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string mRoot;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    // Truncates any existing file, so afterwards it holds exactly bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
    std::error_code ignored;
    // symlink_status does not follow links, so a link whose target is missing still counts as
    // existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// The key of the TException that `action` throws; "(none)" when it throws nothing.
inline std::string ThrownKey(const std::function<void()>& action) {
    // Only TException is caught; any other exception passes to the caller.
    try {
        action();
    } catch (const TException& exception) {
        return exception.GetKeyName().ToStdString();
    }
    return "(none)";
}

inline std::string ThrownText(const std::function<void()>& action) {
    try {
        action();
    } catch (const TException& exception) {
        return exception.GetText().ToStdString();
    }
    return "(none)";
}

class CapturedLines : public kestrun::logging::ILogLines {
public:
    void AddLine(std::string_view line) override {
        // The mutex serializes AddLine and Text, which may run on different threads. Lines are
        // appended without any separator.
        std::lock_guard<std::mutex> lock(mMutex);
        mText.append(line);
    }
    std::string Text() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mText;
    }

private:
    std::mutex mMutex;
    std::string mText;
};

class LogCapture {
public:
    // mLines is declared before mScope, so it exists when the scope is installed with it.
    // Destruction runs in reverse, ending the scope before the lines go.
    LogCapture()
        : mLines(std::make_shared<CapturedLines>()),
          mScope(kestrun::logging::CaptureScope::install(mLines)) {}
    std::string Text() { return mLines->Text(); }

private:
    std::shared_ptr<CapturedLines> mLines;
    kestrun::logging::CaptureScope::Pointer mScope;
};

// While it lives, every call at `point` fails with `code`.
class FaultScope {
public:
    FaultScope(platform::FileFaultPoint point, int code) {
        // Point and code are static because Hook is a plain function stored in the slot. A second
        // live FaultScope overwrites the first one's settings.
        sPoint = point;
        sCode = code;
        platform::FileFaultHookSlot().store(&Hook);
    }
    ~FaultScope() { platform::FileFaultHookSlot().store(nullptr); }
    FaultScope(const FaultScope&) = delete;
    FaultScope& operator=(const FaultScope&) = delete;

private:
    // Returns the configured code for the chosen point and 0 for every other point.
    static int Hook(platform::FileFaultPoint point, int) { return point == sPoint ? sCode : 0; }

    static inline platform::FileFaultPoint sPoint = platform::FileFaultPoint::write;
    static inline int sCode = 0;
};

} // namespace stream_test

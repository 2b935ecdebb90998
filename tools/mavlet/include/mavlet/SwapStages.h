#pragma once
// The swap itself: the installed folder moves aside, the prepared copy moves into its place, the
// old folder is deleted; each move and the deletion is a stage with its usage-data events and
// log lines. None of these throws: failures are return values and log lines.

#include <kestrun/filesystem/Path.h>

#include <string>

// Appended to the installed folder's text unchanged, without a separator.
inline constexpr char KOldFolderSuffix[] = ".Old";

// True when the copy is in place and the old folder is deleted. A failed second move is rolled
// back; a failed delete leaves the old folder under its ".Old" name.
bool SwapInstallation(const kestrun::filesystem::path& installedFolder,
                      const kestrun::filesystem::path& preparedCopy);

// Why the last SwapInstallation of the process returned false, as one sentence for the terminal
// (the log holds every step); empty after a success.
const std::string& SwapFailureReason();

// The stage's events ("<stage>", then "<stage>_succeeded" or "<stage>_failed") around one rename.
bool RenameStage(const char* stageName, const kestrun::filesystem::path& from,
                 const kestrun::filesystem::path& to);

// The stage "delete": removes the old folder's tree.
bool DeleteStage(const kestrun::filesystem::path& oldFolder);

// Creates the file empty when missing, else sets its modification time to now; a failure is
// only a warning line.
void TouchSentinelFile(const kestrun::filesystem::path& sentinel);

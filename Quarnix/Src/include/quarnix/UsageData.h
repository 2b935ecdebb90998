#pragma once
// Reporting usage events from anywhere: the records go to the current usage-data writer, and
// without one (or with a writer that has no file) every report does nothing.
// No lock: records are expected from one thread at a time.

#include <core/Fatal.h>
#include <core/TPtr.h>
#include <core/TString.h>
#include <quarnix/AUsageDataWriter.h>
#include <quarnix/NJson.h>

#include <string>

// The override writer when one is set, else the installed writer; may be null.
AUsageDataWriter* CurrentUsageDataWriter();

// Installs `writer` as the process-wide writer (releasing the previous one); it is released
// at process exit at the latest.
void SetUsageDataWriter(TPtr<AUsageDataWriter> writer);

// A writer that takes precedence over the installed one, not owned; null clears it.
void SetUsageDataWriterOverride(AUsageDataWriter* writer);

// Clears the override and releases the installed writer (closing its file when that was the
// last reference).
void ReleaseUsageDataWriter();

// A timed record: an event without JSON ("start") or a prepared one ("abort {...}").
void WriteUsageDataLine(const TString& record);

// A timed record of the event name, one blank and the value's compact JSON text.
void WriteUsageDataEvent(const std::string& name, const NJson::TValue& value);
void WriteUsageDataEvent(const char* name, const NJson::TValue& value);
void WriteUsageDataEvent(const TString& name, const NJson::TValue& value);

// The "database" event {"error":"corrupt","database-file":name}, at most once per file name
// (case matters) and process; the name counts as reported even when no writer is installed.
void ReportCorruptDatabase(const TString& databaseFile);

// "abort " and the JSON object of the process's memory figures ("mem_private",
// "mem_resident", "mem_virtual", decimal byte counts) and the message, all strings.
TString MakeUsageDataAbortEvent(TStringRef message);

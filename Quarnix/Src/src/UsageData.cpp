/*
 * Routes usage-data records to a process-wide writer: an override writer, held without a
 * reference, takes precedence over the installed one, which holds a reference and is released at
 * exit through an atexit function registered on the first install. Events are written as their
 * name, a blank and JSON text; a corrupt database is reported once per file, and abort events
 * carry the process's memory figures and a message.
 */
#include <quarnix/UsageData.h>

#include "UsageDataJson.h"

#include <platform/ProcessMemory.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace {

// Plain pointers, so that no static destructor races the exit function that releases them.
AUsageDataWriter* gUsageDataWriter = nullptr; // holds one reference
AUsageDataWriter* gOverrideWriter = nullptr;  // holds none

std::set<TString>& ReportedCorruptDatabases() {
    static std::set<TString> names;
    return names;
}

void ReleaseUsageDataWriterAtExit() {
    ReleaseUsageDataWriter();
}

} // namespace

std::string UsageDataPropertiesJson(const std::map<TString, TString>& properties) {
    NJson::TDocument document;
    document.SetObject();
    for (const auto& [name, value] : properties) {
        document.AddMember(NJson::MakeStringValue(name, document.GetAllocator()),
                           NJson::MakeStringValue(value, document.GetAllocator()),
                           document.GetAllocator());
    }
    return NJson::Serialize(document, false);
}

AUsageDataWriter* CurrentUsageDataWriter() {
    // The override wins whenever one is set, without touching the installed writer's reference.
    return gOverrideWriter != nullptr ? gOverrideWriter : gUsageDataWriter;
}

void SetUsageDataWriter(TPtr<AUsageDataWriter> writer) {
    if (writer) {
        // The new writer gets its reference before the old one is released, so installing the
        // current writer again cannot free it in between.
        writer->AddReference();
    }
    AUsageDataWriter* previous = gUsageDataWriter;
    gUsageDataWriter = writer.Get();
    if (previous != nullptr) {
        previous->Release();
    }
    // Once is enough: a later run finds nothing more to release.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(ReleaseUsageDataWriterAtExit); });
}

void SetUsageDataWriterOverride(AUsageDataWriter* writer) {
    gOverrideWriter = writer;
}

void ReleaseUsageDataWriter() {
    // The override is cleared too, so no record reaches a writer after release.
    gOverrideWriter = nullptr;
    AUsageDataWriter* writer = gUsageDataWriter;
    // The global is cleared before Release, so a lookup made during Release finds no writer.
    gUsageDataWriter = nullptr;
    if (writer != nullptr) {
        writer->Release();
    }
}

void WriteUsageDataLine(const TString& record) {
    const std::string text = record.ToStdString();
    if (AUsageDataWriter* writer = CurrentUsageDataWriter()) {
        writer->WriteRecord(text);
    }
}

void WriteUsageDataEvent(const std::string& name, const NJson::TValue& value) {
    const std::string json = NJson::Serialize(value, false);
    // A value that cannot be written is left out rather than recorded cut short.
    if (json.empty()) {
        return;
    }
    // The record is the name, one blank, then the JSON text.
    const std::string record = name + " " + json;
    if (AUsageDataWriter* writer = CurrentUsageDataWriter()) {
        writer->WriteRecord(record);
    }
}

void WriteUsageDataEvent(const char* name, const NJson::TValue& value) {
    // A null name becomes the empty string, giving a record that starts with the blank.
    WriteUsageDataEvent(std::string(name != nullptr ? name : ""), value);
}

void WriteUsageDataEvent(const TString& name, const NJson::TValue& value) {
    WriteUsageDataEvent(name.ToStdString(), value);
}

void ReportCorruptDatabase(const TString& databaseFile) {
    std::set<TString>& reported = ReportedCorruptDatabases();
    // Each file is reported once per process; the name is remembered even when no writer is
    // installed, so a writer installed later never sees that report.
    if (reported.count(databaseFile) != 0) {
        return;
    }
    NJson::TDocument event;
    NJson::SetStringMember(event, "error", TString("corrupt"), event.GetAllocator());
    NJson::SetStringMember(event, "database-file", databaseFile, event.GetAllocator());
    WriteUsageDataEvent("database", event);
    reported.insert(databaseFile);
}

TString MakeUsageDataAbortEvent(TStringRef message) {
    const platform::ProcessMemory memory = platform::QueryProcessMemory();
    std::map<TString, TString> figures;
    figures.emplace(TString("mem_virtual"),
                    TString::FromInt64(static_cast<int64_t>(memory.addressSpaceBytes)));
    figures.emplace(TString("mem_resident"),
                    TString::FromInt64(static_cast<int64_t>(memory.residentBytes)));
    figures.emplace(TString("mem_private"),
                    TString::FromInt64(static_cast<int64_t>(memory.privateBytes)));
    figures.emplace(TString("message"), TString(message.Chars(), message.Length()));
    // The record is the word abort, a blank, then the JSON object of the three memory figures and
    // the message.
    return TString::FromUtf8("abort " + UsageDataPropertiesJson(figures));
}

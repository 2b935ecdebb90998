/*
 * Tests the usage data writer and its helpers. It checks the UTC time stamp on records and how
 * lines, properties and JSON events are appended to an existing file with CRLF endings. It also
 * covers file modes and open failures, and the behaviour with an empty path, with no writer, or
 * with an override. Further tests cover once-only corrupt database reports, swallowed write
 * errors, the abort event, device removal reports and the lock-file locker. The fixture pins the
 * real-time source to gNow, which tests change between records. After each test it releases the
 * installed writer and restores the previous clock, so nothing carries over.
 */
#include <quarnix/AUsageDataDeviceRegistry.h>
#include <quarnix/AUsageDataWriter.h>
#include <quarnix/UsageData.h>

#include <core/TException.h>
#include <kestrun_test/TempDir.h>
#include <platform/FileFaults.h>
#include <platform/SystemClock.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using kestrun::filesystem::path;

namespace {

// 2025-05-03T12:07:09 UTC.
constexpr int64_t KMay3Seconds = 1746274029;

// The time every clock read returns while the fixture is active.
platform::RealTime gNow;

platform::RealTime PinnedNow() {
    return gNow;
}

// Keeps the permission bits including setuid, setgid and sticky; a failed stat fails the test,
// naming the file.
uint32_t ModeOf(const std::string& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

// Binary mode writes the bytes without line-end translation; the temporary stream closes, and so
// flushes, at the end of the statement.
void WriteBytes(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

class UsageDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is pinned before any writer exists, so every record sees the fixed time.
        gNow = {KMay3Seconds, 120034000};
        mPreviousClock = platform::SetRealTimeSource(&PinnedNow);
    }
    void TearDown() override {
        // Releasing first leaves no writer installed for the next test, even one that stopped
        // early.
        ReleaseUsageDataWriter();
        platform::SetRealTimeSource(mPreviousClock);
    }

    TPtr<AUsageDataWriter> OpenWriter(const std::string& file) {
        TPtr<AUsageDataWriter> writer(new AUsageDataWriter(path(file)));
        // Open can throw, as the open-failure test shows, so a writer returned here has already
        // opened its file.
        writer->Open();
        return writer;
    }

    kestrun_test::TempDir mFolder{"usage"};
    std::string mFile = mFolder.file("usage.txt");
    platform::RealTimeSource mPreviousClock = nullptr;
};

TEST_F(UsageDataTest, EventLinesCarryTheUtcTimeInIsoExtendedForm) {
    struct Case {
        const char* name;
        platform::RealTime now;
        std::string expected;
    };
    // The fraction is microseconds, truncated: 120034000 ns gives .120034 and 999999999 ns gives
    // .999999, not a rounded next second. Below 1000 ns no fraction is written at all.
    const std::vector<Case> cases = {
        {"microseconds", {KMay3Seconds, 120034000}, "2025-05-03T12:07:09.120034=start\r\n"},
        {"on the second", {KMay3Seconds, 0}, "2025-05-03T12:07:09=start\r\n"},
        {"below a microsecond", {KMay3Seconds, 999}, "2025-05-03T12:07:09=start\r\n"},
        {"one microsecond", {KMay3Seconds, 1000}, "2025-05-03T12:07:09.000001=start\r\n"},
        {"year end", {946684799, 999999999}, "1999-12-31T23:59:59.999999=start\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = mFolder.file(std::string(c.name) + ".txt");
        // Each case writes to its own file, so the expected text is that case's only record.
        SetUsageDataWriter(OpenWriter(file));
        gNow = c.now;
        WriteUsageDataLine(TString("start"));
        EXPECT_EQ(kestrun_test::read_file(file), c.expected);
        ReleaseUsageDataWriter();
    }
}

TEST_F(UsageDataTest, PropertiesAndEventsAreAppendedByteForByte) {
    // The last byte of what is there is not a line end: the first record follows it directly.
    WriteBytes(mFile, "old=1\r\nhalf");
    SetUsageDataWriter(OpenWriter(mFile));
    AUsageDataWriter* writer = CurrentUsageDataWriter();
    ASSERT_NE(writer, nullptr);

    // WriteLine adds only CRLF with no time stamp, and an empty line leaves a bare CRLF.
    writer->WriteLine(std::string("pid=42"));
    writer->WriteLine(TString(u"commit_id=\u00e9"));
    writer->WriteLine(std::string());
    // Records through WriteUsageDataLine carry the time stamp and an equals sign before the text.
    WriteUsageDataLine(TString("start"));

    NJson::TDocument event;
    NJson::SetStringMember(event, "path", TString(u"/a/\"b\"\\\u00fc"), event.GetAllocator());
    NJson::SetStringMember(event, "new-name", TString("c"), event.GetAllocator());
    // Moving the clock to a whole second makes every later record show no fraction.
    gNow = {KMay3Seconds + 1, 0};
    // An event becomes its name, a space and the compact JSON. Members keep insertion order,
    // quotes and backslashes are escaped, and non-ASCII stays raw UTF-8. A number document is
    // written as the number alone.
    WriteUsageDataEvent("rename_1", event);
    WriteUsageDataEvent(std::string("rename_1_succeeded"), event);
    NJson::TDocument number;
    number.SetInt(7);
    WriteUsageDataEvent(TString("count"), number);
    writer->WriteRecord(TString("end"));

    EXPECT_EQ(kestrun_test::read_file(mFile),
              "old=1\r\n"
              "halfpid=42\r\n"
              "commit_id=\xC3\xA9\r\n"
              "\r\n"
              "2025-05-03T12:07:09.120034=start\r\n"
              "2025-05-03T12:07:10=rename_1 "
              "{\"path\":\"/a/\\\"b\\\"\\\\\xC3\xBC\",\"new-name\":\"c\"}\r\n"
              "2025-05-03T12:07:10=rename_1_succeeded {\"path\":\"/a/\\\"b\\\"\\\\\xC3\xBC\","
              "\"new-name\":\"c\"}\r\n"
              "2025-05-03T12:07:10=count 7\r\n"
              "2025-05-03T12:07:10=end\r\n");
}

TEST_F(UsageDataTest, ANewFileIsPrivateAndAnExistingOneKeepsItsMode) {
    // A zero umask lets the file show exactly the mode the writer chose; the previous mask comes
    // back right after opening.
    const mode_t previousMask = ::umask(0);
    TPtr<AUsageDataWriter> created = OpenWriter(mFile);
    ::umask(previousMask);
    EXPECT_TRUE(created->HasFile());
    EXPECT_EQ(kestrun_test::read_file(mFile), "");
    EXPECT_EQ(ModeOf(mFile), 0600u);

    const std::string existing = mFolder.file("existing.txt");
    WriteBytes(existing, "x\r\n");
    ASSERT_EQ(::chmod(existing.c_str(), 0644), 0);
    // Reopening an existing file keeps its 0644 mode and appends after its content.
    TPtr<AUsageDataWriter> reopened = OpenWriter(existing);
    reopened->WriteLine(std::string("y"));
    EXPECT_EQ(ModeOf(existing), 0644u);
    EXPECT_EQ(kestrun_test::read_file(existing), "x\r\ny\r\n");
}

TEST_F(UsageDataTest, AFileThatCannotBeOpenedOrCreatedThrows) {
    const std::vector<std::string> paths = {
        mFolder.file("missing/usage.txt"), // no folder to create it in
        mFolder.str(),                     // a folder
    };
    for (const std::string& file : paths) {
        SCOPED_TRACE(file);
        TPtr<AUsageDataWriter> writer(new AUsageDataWriter(path(file)));
        // Neither a path inside a missing folder nor a folder can be opened; both throw TException
        // and leave the writer without a file.
        EXPECT_THROW(writer->Open(), TException);
        EXPECT_FALSE(writer->HasFile());
        // The writer without a file drops records quietly.
        SetUsageDataWriter(writer);
        EXPECT_NO_THROW(WriteUsageDataLine(TString("start")));
        EXPECT_NO_THROW(writer->WriteLine(std::string("pid=1")));
        ReleaseUsageDataWriter();
    }
    // A failed open must not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(mFolder.file("missing")));
}

TEST_F(UsageDataTest, AnEmptyPathOpensNothing) {
    TPtr<AUsageDataWriter> writer(new AUsageDataWriter(path()));
    // An empty path is not an error: Open succeeds, but no file exists, and later records and
    // reports create nothing in the folder.
    EXPECT_NO_THROW(writer->Open());
    EXPECT_FALSE(writer->HasFile());
    SetUsageDataWriter(writer);
    WriteUsageDataLine(TString("start"));
    ReportCorruptDatabase(TString("empty-path.db"));
    EXPECT_TRUE(std::filesystem::is_empty(mFolder.root()));
}

TEST_F(UsageDataTest, WithoutAWriterNothingHappens) {
    ASSERT_EQ(CurrentUsageDataWriter(), nullptr);
    NJson::TDocument event;
    NJson::SetStringMember(event, "a", TString("b"), event.GetAllocator());
    // With no writer installed, every entry point returns without throwing.
    EXPECT_NO_THROW(WriteUsageDataEvent("event", event));
    EXPECT_NO_THROW(WriteUsageDataLine(TString("start")));
    EXPECT_NO_THROW(ReportCorruptDatabase(TString("no-writer.db")));

    // The name counts as reported although nothing was written.
    SetUsageDataWriter(OpenWriter(mFile));
    // A second report of the same name writes nothing, even though the first report found no
    // writer.
    ReportCorruptDatabase(TString("no-writer.db"));
    EXPECT_EQ(kestrun_test::read_file(mFile), "");
}

TEST_F(UsageDataTest, TheOverrideTakesPrecedenceAndIsClearedOnRelease) {
    const std::string overrideFile = mFolder.file("override.txt");
    TPtr<AUsageDataWriter> installed = OpenWriter(mFile);
    TPtr<AUsageDataWriter> overriding = OpenWriter(overrideFile);
    SetUsageDataWriter(installed);
    // SetUsageDataWriter holds a reference of its own, beside the local one.
    EXPECT_EQ(installed->ReferenceCount(), 2);

    // The override is set by raw pointer and, as the later count shows, takes no reference; it
    // wins over the installed writer until cleared.
    SetUsageDataWriterOverride(overriding.Get());
    EXPECT_EQ(CurrentUsageDataWriter(), overriding.Get());
    WriteUsageDataLine(TString("to-override"));
    SetUsageDataWriterOverride(nullptr);
    WriteUsageDataLine(TString("to-installed"));

    SetUsageDataWriterOverride(overriding.Get());
    // Release clears the override as well as the installed writer.
    ReleaseUsageDataWriter();
    EXPECT_EQ(CurrentUsageDataWriter(), nullptr);
    // Releasing gave up the installed writer's reference but none of the override's.
    EXPECT_EQ(installed->ReferenceCount(), 1);
    EXPECT_EQ(overriding->ReferenceCount(), 1);

    EXPECT_EQ(kestrun_test::read_file(overrideFile), "2025-05-03T12:07:09.120034=to-override\r\n");
    EXPECT_EQ(kestrun_test::read_file(mFile), "2025-05-03T12:07:09.120034=to-installed\r\n");
}

TEST_F(UsageDataTest, EachCorruptDatabaseIsReportedOnce) {
    SetUsageDataWriter(OpenWriter(mFile));
    ReportCorruptDatabase(TString("/db/a.db"));
    ReportCorruptDatabase(TString("/db/a.db"));
    // Names are compared exactly, so /db/A.db is a new report after /db/a.db; each report lists
    // the error, then the file.
    ReportCorruptDatabase(TString("/db/A.db"));
    EXPECT_EQ(kestrun_test::read_file(mFile),
              "2025-05-03T12:07:09.120034=database "
              "{\"error\":\"corrupt\",\"database-file\":\"/db/a.db\"}\r\n"
              "2025-05-03T12:07:09.120034=database "
              "{\"error\":\"corrupt\",\"database-file\":\"/db/A.db\"}\r\n");
}

TEST_F(UsageDataTest, AFileErrorDuringAWriteIsSwallowed) {
    SetUsageDataWriter(OpenWriter(mFile));
    // Every write fails with ENOSPC while other fault points pass; the hook stays in force until
    // it is cleared.
    platform::FileFaultHookSlot().store([](platform::FileFaultPoint point, int) {
        return point == platform::FileFaultPoint::write ? ENOSPC : 0;
    });
    // Longer than the device's buffer, so the failing write reaches the device at once.
    const std::string large(10000, 'x');
    EXPECT_NO_THROW(WriteUsageDataLine(TString::FromUtf8(large)));
    EXPECT_NO_THROW(CurrentUsageDataWriter()->WriteLine(large));
    platform::FileFaultHookSlot().store(nullptr);

    WriteUsageDataLine(TString("next"));
    // The failing records left nothing behind: only the record written after the hook was cleared
    // is in the file.
    EXPECT_EQ(kestrun_test::read_file(mFile), "2025-05-03T12:07:09.120034=next\r\n");
}

TEST_F(UsageDataTest, AbortEventHoldsMemoryFiguresAndTheMessage) {
    const TString event = MakeUsageDataAbortEvent(TString(u"Out of memory \"\u00e9\""));
    const std::string text = event.ToStdString();
    // substr(6) skips "abort " so the JSON object starts the parsed text.
    ASSERT_EQ(text.rfind("abort {", 0), 0u) << text;

    NJson::TDocument json;
    ASSERT_TRUE(NJson::Parse(text.substr(6), json)) << text;
    ASSERT_TRUE(json.IsObject());
    const std::vector<std::string> names = {"mem_private", "mem_resident", "mem_virtual",
                                            "message"};
    ASSERT_EQ(json.MemberCount(), names.size());
    size_t index = 0;
    // Const iterators: two mutable ones compare ambiguously under C++20's reversed operators.
    const NJson::TValue& object = json;
    // Members must come in the listed order. The three memory figures are non-empty decimal
    // strings other than "0", and the message round-trips with its quote and UTF-8.
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member, ++index) {
        SCOPED_TRACE(names[index]);
        EXPECT_EQ(member->name.GetString(), names[index]);
        ASSERT_TRUE(member->value.IsString());
        const std::string value = member->value.GetString();
        if (names[index] == "message") {
            EXPECT_EQ(value, "Out of memory \"\xC3\xA9\"");
        } else {
            ASSERT_FALSE(value.empty());
            EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << value;
            EXPECT_NE(value, "0");
        }
    }

    // Written as a prepared record.
    SetUsageDataWriter(OpenWriter(mFile));
    // The prepared event is written like any record, after the time stamp and equals sign.
    WriteUsageDataLine(event);
    EXPECT_EQ(kestrun_test::read_file(mFile), "2025-05-03T12:07:09.120034=" + text + "\r\n");
}

TEST_F(UsageDataTest, DeviceRegistryReportsRemovedDevicesInKeyOrder) {
    TPtr<AUsageDataWriter> writer = OpenWriter(mFile);
    {
        // Clear reports each device as device_remove with its properties as JSON. Devices come in
        // key order, a before b, and properties in key order, model before vendor.
        TPtr<AUsageDataDeviceRegistry> registry(new AUsageDataDeviceRegistry(writer.Get()));
        registry->SetDevice(TString("b"), {{TString("vendor"), TString("V")},
                                           {TString("model"), TString(u"M\u00e9")}});
        registry->SetDevice(TString("a"), {{TString("name"), TString("first")}});
        registry->Clear();
        // Cleared devices are gone; a new one is reported when the registry goes.
        registry->SetDevice(TString("c"), {});
    }
    // A registry without a writer records devices but reports them nowhere.
    TPtr<AUsageDataDeviceRegistry> withoutWriter(new AUsageDataDeviceRegistry(nullptr));
    withoutWriter->SetDevice(TString("d"), {{TString("x"), TString("y")}});
    withoutWriter->Clear();

    EXPECT_EQ(kestrun_test::read_file(mFile),
              "2025-05-03T12:07:09.120034=device_remove {\"name\":\"first\"}\r\n"
              "2025-05-03T12:07:09.120034=device_remove "
              "{\"model\":\"M\xC3\xA9\",\"vendor\":\"V\"}\r\n"
              "2025-05-03T12:07:09.120034=device_remove {}\r\n");
}

TEST_F(UsageDataTest, LockerRemovesItsFileOnlyWhenItHeldTheLock) {
    for (bool held : {true, false}) {
        SCOPED_TRACE(held);
        const std::string lockFile = mFolder.file(held ? "held.lock" : "free.lock");
        TPtr<AFile> file = AFile::Create();
        file->SetPath(path(lockFile));
        // The lock file is opened read-write and locked; in the not-held case the lock is released
        // again before the locker takes the file.
        file->Open(AStreamDevice::KOpenReadWrite);
        ASSERT_TRUE(file->TryLock());
        if (!held) {
            file->ReleaseLock();
        }
        { TPtr<AUsageDataWriter::TLocker> locker(new AUsageDataWriter::TLocker(file, held)); }
        EXPECT_FALSE(file->IsOpen());
        EXPECT_EQ(std::filesystem::exists(lockFile), !held);
    }
}

} // namespace

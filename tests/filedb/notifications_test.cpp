/*
 * Checks how TFileSystemNotifications passes events on to its observers. Observers are added as
 * raw pointers while the test keeps the only TPtr, so releasing that pointer destroys an observer
 * the notifier still lists. Each RecordingObserver writes every callback as "name: event" into the
 * fixture's single journal, and Take empties it, so each expectation sees exactly the events since
 * the previous Take, in call order. The tests cover the filter on unforced file events, the
 * open-batch count behind pending and completion events, duplicate and destroyed entries, and
 * observers that throw or change the list while events are being sent.
 */
#include <filedb/TFileSystemNotifications.h>

#include <core/TPtr.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = kestrun::filesystem;

// Writes every event it receives as one line of a shared journal.
class RecordingObserver : public TFileSystemObserver {
public:
    // The journal is held by reference, so it must outlive the observer; the fixture's journal
    // does.
    RecordingObserver(std::string name, std::vector<std::string>& journal, bool ignoresUnforced)
        : mName(std::move(name)), mJournal(journal), mIgnoresUnforced(ignoresUnforced) {}

    // Counts each question, so tests can tell which events consult the filter.
    bool IgnoresUnforcedChanges() override {
        ++mFilterQuestions;
        return mIgnoresUnforced;
    }
    void OnFileRemoved(const TFileSystemChange& change, const fs::path& path, bool flag) override {
        // " copy" is added when the path passed in is not the very object inside the change; no
        // expectation has it, so the notifier passes change.path itself.
        Note("removed " + std::to_string(change.fileId) + " " + path.string() +
             (flag ? " folder" : " file") + (&path == &change.path ? "" : " copy"));
    }
    void OnFileChanged(const TFileChangeRecord& record, bool flag) override {
        // No expected line ends in " flagged", so NotifyFileChanged, as called here, leaves both
        // the record flag and the argument false.
        Note("changed " + std::to_string(record.fileId) + (record.flag || flag ? " flagged" : ""));
    }
    void OnMetadataChanged(const int32_t* fileId) override {
        Note("metadata " + std::to_string(*fileId));
    }
    void OnRefresh() override { Note("refresh"); }
    void OnChangesPending() override { Note("pending"); }
    void OnChangesCompleted() override { Note("completed"); }
    void OnVolumeChangeOfFirstKind(const TVolumeChange& change) override {
        // " wrong kind" would mark a volume change whose kind field does not suit the callback; no
        // expectation shows it.
        Note("volume first " + change.path.string() + (change.kind ? "" : " wrong kind"));
    }
    void OnVolumeChangeOfSecondKind(const TVolumeChange& change) override {
        Note("volume second " + change.path.string() + (change.kind ? " wrong kind" : ""));
    }

    int mFilterQuestions = 0;

protected:
    // Each entry starts with the observer's name, so the journal shows the order of observers
    // within one round of calls.
    virtual void Note(const std::string& event) { mJournal.push_back(mName + ": " + event); }

    std::string mName;
    std::vector<std::string>& mJournal;
    bool mIgnoresUnforced;
};

class NotificationsTest : public ::testing::Test {
protected:
    // The returned TPtr is the observer's only owner because the notifier gets a raw pointer, so a
    // result that is not kept, as with "gone" below, destroys the observer at the end of the
    // statement.
    TPtr<RecordingObserver> Observer(const std::string& name, bool ignoresUnforced = false) {
        return TPtr<RecordingObserver>(new RecordingObserver(name, mJournal, ignoresUnforced));
    }
    // std::exchange hands back the journal and leaves it empty.
    std::vector<std::string> Take() { return std::exchange(mJournal, {}); }

    std::vector<std::string> mJournal;
    TPtr<TFileSystemNotifications> mNotifications{new TFileSystemNotifications()};
};

TEST_F(NotificationsTest, AFilteringObserverGetsOnlyForcedFileEvents) {
    TPtr<RecordingObserver> all = Observer("all");
    TPtr<RecordingObserver> filtering = Observer("filtering", true);
    mNotifications->AddObserver(all.Get());
    mNotifications->AddObserver(filtering.Get());

    mNotifications->NotifyFileChanged(7, false);
    mNotifications->NotifyFileChanged(8, true);
    mNotifications->NotifyMetadataChanged(9, false);
    mNotifications->NotifyMetadataChanged(10, true);
    mNotifications->NotifyFileRemoved(11, fs::path("/lib/a.wav"), false, false);
    mNotifications->NotifyFileRemoved(12, fs::path("/lib/folder"), true, true);
    // "all" hears all six calls in order, while the filtering observer hears only those whose last
    // flag is true: 8, 10 and 12. The two removals differ in both flags, 11 being a file and 12 a
    // folder.
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "all: changed 7", "all: changed 8", "filtering: changed 8",
                          "all: metadata 9", "all: metadata 10", "filtering: metadata 10",
                          "all: removed 11 /lib/a.wav file", "all: removed 12 /lib/folder folder",
                          "filtering: removed 12 /lib/folder folder"}));
    // The filter is asked for forced events too.
    EXPECT_EQ(filtering->mFilterQuestions, 6);

    // Refresh, completion and volume events always arrive.
    mNotifications->NotifyRefresh();
    mNotifications->NotifyChangesCompleted();
    mNotifications->OnVolumeChangeOfFirstKind(fs::path("/media/usb"));
    mNotifications->OnVolumeChangeOfSecondKind(fs::path("/media/disk"));
    // Three of these four events ask the filter, so the count goes from 6 to 9, yet the filtering
    // observer hears all four.
    EXPECT_EQ(Take(),
              (std::vector<std::string>{
                  "all: refresh", "filtering: refresh", "all: completed", "filtering: completed",
                  "all: volume first /media/usb", "filtering: volume first /media/usb",
                  "all: volume second /media/disk", "filtering: volume second /media/disk"}));
    // Completion does not ask the filter.
    EXPECT_EQ(filtering->mFilterQuestions, 9);
}

TEST_F(NotificationsTest, VolumeEventsArriveThroughTheVolumeObserverInterface) {
    TPtr<RecordingObserver> filtering = Observer("filtering", true);
    mNotifications->AddObserver(filtering.Get());
    // The notifier is also an IOsVolumeChangesObserver; calls made through that base reach the
    // filtering observer just as direct ones do.
    IOsVolumeChangesObserver& volumes = *mNotifications.Get();
    volumes.OnVolumeChangeOfFirstKind(fs::path("/media/a"));
    volumes.OnVolumeChangeOfSecondKind(fs::path("/media/b"));
    EXPECT_EQ(Take(), (std::vector<std::string>{"filtering: volume first /media/a",
                                                "filtering: volume second /media/b"}));
}

TEST_F(NotificationsTest, ADestroyedObserverIsSkippedAndThenDropped) {
    TPtr<RecordingObserver> kept = Observer("kept");
    TPtr<RecordingObserver> other = Observer("other");
    // The TPtr from Observer("gone") is a temporary, so "gone" is destroyed before any event, and
    // the notifier must skip its dead entry rather than call it.
    mNotifications->AddObserver(Observer("gone").Get());
    mNotifications->AddObserver(kept.Get());
    mNotifications->AddObserver(other.Get());
    mNotifications->NotifyFileChanged(1, true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"kept: changed 1", "other: changed 1"}));

    // Removing another observer also drops the empty entry; the rest keep their order.
    TPtr<RecordingObserver> late = Observer("late");
    mNotifications->AddObserver(late.Get());
    mNotifications->RemoveObserver(other.Get());
    mNotifications->NotifyRefresh();
    EXPECT_EQ(Take(), (std::vector<std::string>{"kept: refresh", "late: refresh"}));
    // Releasing the test's last references destroys both observers; the notifier owns none of
    // them, so the next refresh reaches no one.
    late = nullptr;
    kept = nullptr;
    mNotifications->NotifyRefresh();
    EXPECT_TRUE(Take().empty());
}

TEST_F(NotificationsTest, ATwiceAddedObserverHearsTwiceAndOneRemovalDropsBoth) {
    TPtr<RecordingObserver> twice = Observer("twice");
    mNotifications->AddObserver(twice.Get());
    // Adding is not deduplicated: both entries stay and each is called.
    mNotifications->AddObserver(twice.Get());
    mNotifications->NotifyMetadataChanged(5, false);
    EXPECT_EQ(Take(), (std::vector<std::string>{"twice: metadata 5", "twice: metadata 5"}));
    // One removal drops every entry for that pointer, so event 6 reaches no one although the
    // observer is still alive.
    mNotifications->RemoveObserver(twice.Get());
    mNotifications->NotifyMetadataChanged(6, true);
    EXPECT_TRUE(Take().empty());
}

TEST_F(NotificationsTest, CompletionComesOnceWhenTheLastBatchEnds) {
    TPtr<RecordingObserver> early = Observer("early");
    mNotifications->AddObserver(early.Get());
    // Batches nest, so two begins need two ends, and the first end sends no completion.
    mNotifications->BeginChanges();
    mNotifications->BeginChanges();
    mNotifications->EndChanges();
    EXPECT_TRUE(Take().empty());
    // Added while a batch is open: told at once.
    TPtr<RecordingObserver> late = Observer("late", true);
    mNotifications->AddObserver(late.Get());
    // The pending event reaches "late" although it filters unforced changes, so this event is not
    // filtered.
    EXPECT_EQ(Take(), (std::vector<std::string>{"late: pending"}));
    mNotifications->EndChanges();
    EXPECT_EQ(Take(), (std::vector<std::string>{"early: completed", "late: completed"}));
    EXPECT_EQ(mNotifications->OpenBatches(), 0);

    // An end without an open batch changes nothing, and the next batch still completes.
    mNotifications->EndChanges();
    EXPECT_EQ(mNotifications->OpenBatches(), 0);
    {
        // TChangesBatch opens a batch when constructed and ends it when destroyed, which here
        // sends the completion.
        TChangesBatch batch(*mNotifications.Get());
        EXPECT_EQ(mNotifications->OpenBatches(), 1);
        TPtr<RecordingObserver> inside = Observer("inside");
        mNotifications->AddObserver(inside.Get());
    }
    // "inside" is declared after the batch, so it is destroyed first and is already gone when the
    // completion goes out; only its pending event remains.
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"inside: pending", "early: completed", "late: completed"}));
    // No batch open: a new observer hears nothing.
    TPtr<RecordingObserver> quiet = Observer("quiet");
    mNotifications->AddObserver(quiet.Get());
    EXPECT_TRUE(Take().empty());
}

// Throws from every file change after noting it.
class ThrowingObserver : public RecordingObserver {
public:
    using RecordingObserver::RecordingObserver;
    void OnFileChanged(const TFileChangeRecord& record, bool flag) override {
        RecordingObserver::OnFileChanged(record, flag);
        // Notes the change before throwing, so the journal shows how far the sending got.
        throw std::runtime_error("observer failed");
    }
};

TEST_F(NotificationsTest, AnObserverExceptionEndsTheFanOut) {
    TPtr<RecordingObserver> first = Observer("first");
    TPtr<ThrowingObserver> throwing(new ThrowingObserver("throwing", mJournal, false));
    TPtr<RecordingObserver> last = Observer("last");
    mNotifications->AddObserver(first.Get());
    mNotifications->AddObserver(throwing.Get());
    mNotifications->AddObserver(last.Get());
    // The exception leaves NotifyFileChanged uncaught, so "last", listed after the thrower, never
    // hears change 3.
    EXPECT_THROW(mNotifications->NotifyFileChanged(3, true), std::runtime_error);
    EXPECT_EQ(Take(), (std::vector<std::string>{"first: changed 3", "throwing: changed 3"}));
    // The list itself is intact: refresh reaches all three, the thrower included, since it throws
    // only from file changes.
    mNotifications->NotifyRefresh();
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"first: refresh", "throwing: refresh", "last: refresh"}));
}

// Changes the observer list while it is notified.
class MeddlingObserver : public RecordingObserver {
public:
    MeddlingObserver(std::vector<std::string>& journal, TFileSystemNotifications& notifications,
                     TPtr<RecordingObserver>& victim, TPtr<RecordingObserver> added)
        : RecordingObserver("meddling", journal, false), mNotifications(notifications),
          mVictim(victim), mAdded(std::move(added)) {}
    // During its own callback it adds mAdded, removes itself and, through the reference, resets
    // the test's only TPtr to the victim, destroying it.
    void OnRefresh() override {
        RecordingObserver::OnRefresh();
        mNotifications.AddObserver(mAdded.Get());
        mNotifications.RemoveObserver(this);
        mVictim = nullptr;
    }

private:
    TFileSystemNotifications& mNotifications;
    TPtr<RecordingObserver>& mVictim;
    TPtr<RecordingObserver> mAdded;
};

TEST_F(NotificationsTest, ObserversChangedDuringAFanOutAreSafe) {
    TPtr<RecordingObserver> victim = Observer("victim");
    TPtr<RecordingObserver> added = Observer("added");
    TPtr<MeddlingObserver> meddling(
        new MeddlingObserver(mJournal, *mNotifications.Get(), victim, added));
    mNotifications->AddObserver(meddling.Get());
    mNotifications->AddObserver(victim.Get());
    mNotifications->NotifyRefresh();
    // The destroyed observer hears nothing more; the new one starts with the next event.
    EXPECT_EQ(Take(), (std::vector<std::string>{"meddling: refresh"}));
    mNotifications->NotifyRefresh();
    // Meddling removed itself, so only the added observer hears the second refresh, although the
    // test still holds meddling.
    EXPECT_EQ(Take(), (std::vector<std::string>{"added: refresh"}));
}

} // namespace

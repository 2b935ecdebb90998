/*
 * Tests cover TList, an intrusive, reference-counted list of TListable elements. Inserting links
 * an element and takes a reference to it. Unlinking, erasing, clearing or destroying the list
 * drops that reference and nothing more. TElement logs its id into a caller's vector when it is
 * destroyed, so tests can see which elements the list freed and in what order. The death test
 * checks that pointing an iterator at an element of a different list ends the process.
 */
#include <kestrun/database/TList.h>

#include <kestrun/logging/CaptureScope.h>
#include <kestrun/logging/ILogLines.h>

#include <core/TPtr.h>
#include <diagnostics/MessageBox.h>
#include <system/ThreadKind.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// An element that records its destruction.
class TElement : public TListable {
public:
    // mDestroyed refers to the caller's vector, which must outlive every element that writes to
    // it.
    TElement(std::vector<int>& destroyed, int id) : mDestroyed(destroyed), mId(id) {}
    ~TElement() override { mDestroyed.push_back(mId); }

private:
    std::vector<int>& mDestroyed;
    int mId;
};

// An empty list is its own sentinel: its next and previous point back to the list head, and First
// is null.
void ExpectEmpty(const UList& list) {
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetNext(), &list);
    EXPECT_EQ(list.GetPrevious(), &list);
    EXPECT_EQ(list.First(), nullptr);
}

std::vector<TListable*> Elements(const UList& list) {
    std::vector<TListable*> elements;
    for (UList::UConstIterator it(list); !it.AtEnd(); it.Advance()) {
        elements.push_back(it.Get());
    }
    return elements;
}

TEST(StatementListTest, InsertsTakeAReferenceAndKeepTheirOrder) {
    std::vector<int> destroyed;
    TList<TElement> list;
    TPtr<TElement> a(new TElement(destroyed, 1));
    TPtr<TElement> b(new TElement(destroyed, 2));
    TPtr<TElement> c(new TElement(destroyed, 3));
    // InsertFront puts the newest element first, so after inserting a and then b the order is b,
    // a.
    list.InsertFront(a.Get());
    list.InsertFront(b.Get()); // newest first
    UList::UConstIterator position(list);
    position.SetToObject(a.Get());
    // Inserting c after a puts it between a and the end, giving b, a, c.
    list.InsertAfter(position, c.Get());
    EXPECT_EQ(Elements(list), (std::vector<TListable*>{b.Get(), a.Get(), c.Get()}));
    EXPECT_EQ(list.Count(), 3);
    // The count of 2 is the test's TPtr plus the list's own reference.
    EXPECT_EQ(a->ReferenceCount(), 2);
    EXPECT_EQ(a->GetList(), &list);
    EXPECT_EQ(list.First(), b.Get());
    EXPECT_EQ(list.Last(), c.Get());
    // Inserting before the end appends.
    TPtr<TElement> d(new TElement(destroyed, 4));
    UList::UConstIterator end(list);
    // Positioning on nullptr places the iterator at the end of the list.
    end.SetToObject(nullptr);
    list.InsertBefore(end, d.Get());
    EXPECT_EQ(list.Last(), d.Get());
    list.Clear();
    ExpectEmpty(list);
    // Clear drops only the list's references; the TPtrs keep every element alive, so nothing is
    // destroyed.
    EXPECT_EQ(a->ReferenceCount(), 1);
    EXPECT_TRUE(destroyed.empty());
}

TEST(StatementListTest, UnlinkingTheOnlyElementEmptiesTheList) {
    std::vector<int> destroyed;
    TList<TElement> list;
    TPtr<TElement> only(new TElement(destroyed, 1));
    list.InsertFront(only.Get());
    // Unlink removes the element and drops the list's reference, leaving only the TPtr.
    only->Unlink();
    ExpectEmpty(list);
    EXPECT_EQ(only->GetList(), nullptr);
    EXPECT_EQ(only->GetNext(), nullptr);
    EXPECT_EQ(only->GetPrevious(), nullptr);
    EXPECT_EQ(only->ReferenceCount(), 1);
    // Not listed: nothing happens.
    only->Unlink();
    EXPECT_EQ(only->ReferenceCount(), 1);
    EXPECT_TRUE(destroyed.empty());
}

TEST(StatementListTest, AnElementOwnedOnlyByTheListGoesWhenUnlinked) {
    std::vector<int> destroyed;
    TList<TElement> list;
    // The list's reference is the only owner here, so removing an element destroys it.
    list.InsertFront(new TElement(destroyed, 1));
    list.InsertFront(new TElement(destroyed, 2));
    UList::UConstIterator position(list);
    // EraseAndAdvance releases the element at the position and leaves the position on the element
    // that followed it.
    list.EraseAndAdvance(position); // 2, the newest
    EXPECT_EQ(destroyed, std::vector<int>{2});
    ASSERT_FALSE(position.AtEnd());
    EXPECT_EQ(position.Get(), list.First());
    list.EraseAndAdvance(position);
    EXPECT_TRUE(position.AtEnd());
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
    ExpectEmpty(list);
}

TEST(StatementListTest, DestroyingAListReleasesOnlyItsOwnReferences) {
    std::vector<int> destroyed;
    TPtr<TElement> kept(new TElement(destroyed, 3));
    {
        TList<TElement> list;
        list.InsertFront(new TElement(destroyed, 1));
        list.InsertFront(new TElement(destroyed, 2));
        list.InsertFront(kept.Get());
        EXPECT_EQ(kept->ReferenceCount(), 2);
    }
    // From the front: the newest first.
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
    // The list's reference was released and the element was unlinked, so only the test's TPtr
    // remains.
    EXPECT_EQ(kept->ReferenceCount(), 1);
    EXPECT_EQ(kept->GetList(), nullptr);
}

TEST(StatementListTest, ReleaseHookLeavesTheList) {
    std::vector<int> destroyed;
    TList<TElement> list;
    TPtr<TElement> element(new TElement(destroyed, 1));
    list.InsertFront(element.Get());
    // OnRelease takes the element out of its list, and the list's reference goes with it.
    element->OnRelease();
    ExpectEmpty(list);
    EXPECT_EQ(element->ReferenceCount(), 1);
}

// Each log line goes to stderr, where the death test's output check can find the fatal message.
class StderrLines final : public kestrun::logging::ILogLines {
public:
    void AddLine(std::string_view line) override {
        std::fprintf(stderr, "log: %.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(stderr);
    }
};

TEST(StatementListDeathTest, SetToObjectWithAnElementOfAnotherListIsFatal) {
    // The threadsafe style runs the child by re-executing the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child sends log capture to stderr and sets the thread kind and NoDialogs before the bad
    // call. "still running" would appear only if SetToObject returned, and the expected result is
    // exit code 1 with the fatal message.
    EXPECT_EXIT(
        {
            static auto scope =
                kestrun::logging::CaptureScope::install(std::make_shared<StderrLines>());
            SetCurrentThreadKind(KGui);
            NoDialogs = true;
            std::vector<int> destroyed;
            TList<TElement> mine;
            TList<TElement> other;
            TPtr<TElement> stranger(new TElement(destroyed, 1));
            other.InsertFront(stranger.Get());
            UList::UConstIterator position(mine);
            position.SetToObject(stranger.Get());
            std::fputs("still running\n", stderr);
        },
        ::testing::ExitedWithCode(1), "Fatal Error: UConstIterator::SetToObject");
}

} // namespace

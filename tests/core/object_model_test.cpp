/*
 * Exercises the reference-counted object model. TPtr counts strong references to TForgetable
 * objects, while TWeakPtr and other TWeakPtrBase nodes register in a list on their target. When
 * the last strong reference goes, or ForgetAndDelete is called, the object first runs Forget,
 * which clears each registered node, and is destroyed only after that. TTracked and
 * TRecordingReference append lines to the shared gEvents log, so a test can compare the exact
 * order of forget, clear, release and destroy steps; the fixture empties the log before each test.
 * Further tests cover interface pointers, sized deletion of derived objects, TFunctionGuard and
 * the abort on deleting a heap weak pointer.
 */
#include <core/MemoryStats.h>
#include <core/TForgetable.h>
#include <core/TFunctionGuard.h>
#include <core/TInterfacePtr.h>
#include <core/TPtr.h>
#include <core/TWeakPtr.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace {

// Shared, ordered event log; tests clear it right before the steps whose lines they compare.
std::vector<std::string> gEvents;

class TTracked : public TForgetable {
public:
    explicit TTracked(std::string name) : mName(std::move(name)) {}
    // For each watcher, the destructor records whether it still sees the object, so a "null" entry
    // proves the weak pointer was cleared before the destructor body ran.
    ~TTracked() override {
        std::string event = "destroy " + mName;
        for (const TWeakPtr<TTracked>* watcher : mWatchers) {
            event += watcher->Get() ? " seen" : " null";
        }
        gEvents.push_back(event);
    }
    // Logs before delegating, so the "forget" line comes before each "clear" line the base Forget
    // triggers.
    void Forget() override {
        gEvents.push_back("forget " + mName);
        TForgetable::Forget();
    }
    // Only reached for types whose pointers call OnRelease (see TFileLike); other tests expect no
    // "release" lines.
    void OnRelease() override { gEvents.push_back("release " + mName); }

    // Weak pointers whose state the destructor reports.
    std::vector<const TWeakPtr<TTracked>*> mWatchers;
    std::string mName;
};

// A weak reference that reports when its target forgets it.
class TRecordingReference : public TWeakPtrBase {
public:
    TRecordingReference(std::string name, TForgetable* target)
        : TWeakPtrBase(target), mName(std::move(name)) {}
    // The moved-to node takes the source name plus an apostrophe, so "clear B'" in the log shows
    // the list reached the new node in B's place.
    TRecordingReference(TRecordingReference&& other) noexcept
        : TWeakPtrBase(std::move(other)), mName(other.mName + "'") {}
    // Forget calls this for each listed node; it logs first, then lets the base drop the target.
    void Clear() override {
        gEvents.push_back("clear " + mName);
        TWeakPtrBase::Clear();
    }
    // Exposes Reset so a test can point a node at another target, the same one, or none.
    void Retarget(TForgetable* target) { Reset(target); }

private:
    std::string mName;
};

class ObjectModel : public ::testing::Test {
protected:
    void SetUp() override { gEvents.clear(); }
};

TEST_F(ObjectModel, LastReleaseClearsWeakPointersBeforeTheDestructorRuns) {
    TWeakPtr<TTracked> a;
    TWeakPtr<TTracked> b;
    TWeakPtr<TTracked> c;
    {
        TPtr<TTracked> object(new TTracked("x"));
        EXPECT_EQ(object->ReferenceCount(), 1);
        // A weak pointer can be set from a TPtr or from a raw pointer; all three register on the
        // same object.
        a = object;
        b = object.Get();
        c = object;
        // Listed as watchers so the destructor reports what each weak pointer sees while it runs.
        object->mWatchers = {&a, &b, &c};
        EXPECT_EQ(a.Get(), object.Get());
        EXPECT_TRUE(c);
    }
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(b.Get(), nullptr);
    EXPECT_EQ(c.Get(), nullptr);
    EXPECT_FALSE(a);
    // One "forget" line, then a destroy line with "null" for all three watchers: the last release
    // cleared them before the destructor body ran.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"forget x", "destroy x null null null"}));
}

// Forget takes the node after the head each time, so the order of clearing shows which node is the
// head: with nodes linked A, B, C the order is A, B, C.
TEST_F(ObjectModel, WeakListKeepsItsHeadThroughUnlinkRetargetAndMove) {
    struct TCase {
        const char* name;
        // Changes the three nodes before the object is forgotten; cleared is the log expected
        // after that.
        void (*change)(std::vector<TRecordingReference>& nodes, TForgetable* target);
        std::vector<std::string> cleared;
    };
    // "same target" retargets A to the object it already has and must leave the order unchanged;
    // "retargeted away" must unlist B only.
    const TCase cases[] = {
        {"untouched", [](auto&, TForgetable*) {}, {"forget x", "clear A", "clear B", "clear C"}},
        // Destroying the head makes its predecessor the head.
        {"head destroyed",
         [](auto& nodes, TForgetable*) { nodes.pop_back(); },
         {"forget x", "clear A", "clear B"}},
        {"same target",
         [](auto& nodes, TForgetable* target) { nodes[0].Retarget(target); },
         {"forget x", "clear A", "clear B", "clear C"}},
        {"retargeted away",
         [](auto& nodes, TForgetable*) { nodes[1].Retarget(nullptr); },
         {"forget x", "clear A", "clear C"}},
    };
    for (const TCase& c : cases) {
        gEvents.clear();
        auto* object = new TTracked("x");
        std::vector<TRecordingReference> nodes;
        // Reserving 3 keeps emplace_back from reallocating, which would move the nodes and give
        // them apostrophe names.
        nodes.reserve(3);
        for (const char* name : {"A", "B", "C"}) {
            nodes.emplace_back(name, object);
        }
        // pop_back destroys C, so only A and B are left to be cleared in that case.
        c.change(nodes, object);
        // Drops whatever the change logged, so only the forget sequence is compared.
        gEvents.clear();
        // Forgets, then deletes the object; afterwards each remaining node must read null.
        object->ForgetAndDelete();
        // The destructor's own line is removed because the expected lists cover only forget and
        // clear.
        gEvents.pop_back(); // the destructor's line
        EXPECT_EQ(gEvents, c.cleared) << c.name;
        for (const auto& node : nodes) {
            EXPECT_EQ(node.Target(), nullptr) << c.name;
        }
    }
}

TEST_F(ObjectModel, MovedWeakReferenceTakesTheSourcesPlace) {
    auto* object = new TTracked("x");
    {
        TRecordingReference a("A", object);
        TRecordingReference b("B", object);
        TRecordingReference c("C", object);
        // Moving B empties B and puts B' in the list where B was, which the expected order A, B',
        // C confirms.
        TRecordingReference moved(std::move(b));
        EXPECT_EQ(b.Target(), nullptr);
        EXPECT_EQ(moved.Target(), object);
        gEvents.clear();
        // Forget alone clears the nodes but does not delete; the object is deleted only after the
        // nodes have left scope.
        object->Forget();
        EXPECT_EQ(gEvents,
                  (std::vector<std::string>{"forget x", "clear A", "clear B'", "clear C"}));
    }
    object->ForgetAndDelete();
}

TEST_F(ObjectModel, DestroyingTheLastWeakPointerEmptiesTheList) {
    auto* object = new TTracked("x");
    {
        TWeakPtr<TTracked> only(object);
        TWeakPtr<TTracked> copy(only);
        // Moving a weak pointer leaves the source null and the target registered.
        TWeakPtr<TTracked> moved(std::move(copy));
        EXPECT_EQ(copy.Get(), nullptr);
        EXPECT_EQ(moved.Get(), object);
    }
    gEvents.clear();
    object->ForgetAndDelete(); // would touch the destroyed pointers if they were still listed
    // No "clear" lines appear because plain TWeakPtr logs nothing, and mWatchers is empty, so the
    // destroy line has no suffix.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"forget x", "destroy x"}));
}

TEST_F(ObjectModel, WeakPointerOutlivesAnObjectDestroyedWithoutForget) {
    TWeakPtr<TTracked> weak;
    {
        TTracked local("local");
        // The weak pointer holds a stack object that is destroyed at scope end without Forget; the
        // test expects it to read null afterwards.
        weak = &local;
    }
    EXPECT_EQ(weak.Get(), nullptr);
}

TEST_F(ObjectModel, AssigningTheHeldObjectKeepsItAlive) {
    TPtr<TTracked> object(new TTracked("x"));
    TTracked* raw = object.Get();
    // Assigning the raw pointer the TPtr already holds must not drop the count to zero and delete
    // the object before adding it back.
    object = raw;
    EXPECT_EQ(object->ReferenceCount(), 1);
    TPtr<TTracked>& alias = object;
    object = alias;
    EXPECT_EQ(object->ReferenceCount(), 1);
    object = std::move(alias); // self-move leaves the pointer as it was
    ASSERT_EQ(object.Get(), raw);
    EXPECT_EQ(object->ReferenceCount(), 1);
    // No events, because the object was never forgotten or destroyed.
    EXPECT_TRUE(gEvents.empty());
}

TEST_F(ObjectModel, CopiesMovesAndAssignmentsCountReferences) {
    TPtr<TTracked> first(new TTracked("first"));
    TPtr<TTracked> copy = first;
    EXPECT_EQ(first->ReferenceCount(), 2);
    // Moving passes the reference along, so the count stays at 2.
    TPtr<TTracked> moved = std::move(copy);
    EXPECT_EQ(copy.Get(), nullptr);
    EXPECT_EQ(first->ReferenceCount(), 2);
    // Converting to a TPtr of the base adds its own reference.
    TPtr<TForgetable> base = moved;
    EXPECT_EQ(first->ReferenceCount(), 3);
    base = nullptr;
    // Counts before this line: first and moved hold it (base was just cleared), so replacing
    // moved's object leaves first at 1.
    moved = TPtr<TTracked>(new TTracked("second"));
    EXPECT_EQ(first->ReferenceCount(), 1);
    EXPECT_EQ(moved->ReferenceCount(), 1);
    EXPECT_TRUE(gEvents.empty());
    moved = std::move(first); // releases "second"
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"forget second", "destroy second"}));
    // Reset drops the last reference to "first", which forgets and destroys it.
    moved.Reset();
    EXPECT_EQ(gEvents.back(), "destroy first");
}

class TFileLike : public TTracked {
public:
    // With this flag set, TPtr calls OnRelease on each release, including the last one, which
    // comes before forget and destroy.
    static constexpr bool KPtrCallsOnRelease = true;
    using TTracked::TTracked;
};

TEST_F(ObjectModel, OnlyPointersToFileDevicesCallOnRelease) {
    {
        TPtr<TFileLike> file(new TFileLike("file"));
        { TPtr<TFileLike> other = file; }
        EXPECT_EQ(gEvents, (std::vector<std::string>{"release file"}));
    }
    // Two releases, one from other and one from file, and only the second is followed by forget
    // and destroy.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"release file", "release file", "forget file",
                                                 "destroy file"}));
    gEvents.clear();
    { TPtr<TTracked> plain(new TTracked("plain")); }
    // TTracked has no such flag, so no "release" line appears.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"forget plain", "destroy plain"}));
}

TEST_F(ObjectModel, ObjectsOfEverySizeAreFreedWithTheirOwnSize) {
    // Deleting through a base pointer must hand the derived size to the pools and the heap.
    struct TSmall : TForgetable {};
    struct TLarge : TSmall {
        char payload[500] = {};
    };
    struct TMedium : TSmall {
        char payload[40] = {};
    };
    std::vector<TForgetable*> objects;
    // 300 of each of the three sizes, interleaved, so blocks of different sizes are freed in mixed
    // order.
    for (int i = 0; i < 300; ++i) {
        objects.push_back(new TSmall);
        objects.push_back(new TLarge);
        objects.push_back(new TMedium);
    }
    for (TForgetable* object : objects) {
        object->Delete();
    }
    // The test expects CheckHeap to report nothing after every object has been freed through its
    // base pointer.
    EXPECT_EQ(NMemory::CheckHeap(), nullptr);
}

struct IGreeter {
    virtual ~IGreeter() = default;
    virtual std::string Greet() const = 0;
};

// The interface is a second base beside the TForgetable part, so an interface pointer must reach
// the counted object separately.
class TGreeter : public TTracked, public IGreeter {
public:
    using TTracked::TTracked;
    std::string Greet() const override { return "hello from " + mName; }
};

TEST_F(ObjectModel, InterfacePointersCountTheObjectAndCallTheInterface) {
    TWeakPtr<IGreeter> weak;
    {
        TInterfacePtr<IGreeter> greeter(new TGreeter("g"));
        weak = greeter.Get();
        EXPECT_EQ(weak->Greet(), "hello from g");
        // Object() gives the counted object behind the interface; the weak pointer adds nothing to
        // the count.
        EXPECT_EQ(greeter.Object()->ReferenceCount(), 1);
        TInterfacePtr<IGreeter> copy = greeter;
        EXPECT_EQ(greeter.Object()->ReferenceCount(), 2);
        TInterfacePtr<IGreeter> moved = std::move(copy);
        // A moved-from interface pointer is false and has no object.
        EXPECT_FALSE(copy);
        EXPECT_EQ(copy.Object(), nullptr);
        EXPECT_EQ(moved->Greet(), "hello from g");
        EXPECT_EQ(greeter.Object()->ReferenceCount(), 2);
        EXPECT_TRUE(gEvents.empty());
    }
    // When the last interface pointer goes, the object is destroyed and the weak interface pointer
    // reads null.
    EXPECT_EQ(weak.Get(), nullptr);
    EXPECT_EQ(gEvents.back(), "destroy g");
}

TEST(FunctionGuard, RunsAtScopeEndAndAnEmptyOneDoesNothing) {
    int calls = 0;
    {
        TFunctionGuard guard([&calls] { ++calls; });
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 1);
    { TFunctionGuard empty{std::function<void()>()}; }
    EXPECT_EQ(calls, 1);
}

TEST(ObjectModelDeathTest, DeletingAWeakPointerFromTheHeapAborts) {
    // EXPECT_EXIT runs the block in a child process, so the expected SIGABRT does not end the test
    // run.
    EXPECT_EXIT(
        {
            auto* weak = new TWeakPtr<TTracked>();
            delete weak;
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace

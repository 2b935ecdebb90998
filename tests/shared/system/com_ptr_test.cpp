/*
 * Checks a reference-holding smart pointer for COM-style interfaces against a fake object that
 * counts its AddRef and Release calls. Widget answers for three interfaces and starts with one
 * reference, which a holder takes over on construction without adding another. The tests read
 * these counters to see when the holder releases, how out-parameter access behaves, and how
 * QueryInterface passes references from one holder to another, including when the object throws.
 */
#include <kestrun/system/win/COMPtr.h>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace {

using namespace kestrun::system::win;

class IWidget : public IUnknown {
public:
    static constexpr InterfaceId kIid{1, 1};
    virtual int Value() = 0;
};

class IGadget : public IUnknown {
public:
    static constexpr InterfaceId kIid{2, 2};
};

class IThrowing : public IUnknown {
public:
    static constexpr InterfaceId kIid{3, 3};
};

class IMissing : public IUnknown {
public:
    static constexpr InterfaceId kIid{9, 9};
};

// Implements three interfaces; asking for IThrowing hands out a reference and then throws,
// as a misbehaving object might.
class Widget final : public IWidget, public IGadget, public IThrowing {
public:
    HResult QueryInterface(const InterfaceId& iid, void** object) override {
        // A request for the base interface is answered with the IWidget pointer, so the object has
        // a single identity.
        if (iid == IWidget::kIid || iid == IUnknown::kIid) {
            *object = static_cast<IWidget*>(this);
        } else if (iid == IGadget::kIid) {
            *object = static_cast<IGadget*>(this);
        } else if (iid == IThrowing::kIid) {
            *object = static_cast<IThrowing*>(this);
            // The reference is counted before the throw, so the caller has to give it back. The
            // last test checks that the holder does.
            AddRef();
            throw std::runtime_error("query failed");
        } else {
            *object = nullptr;
            return kNoInterface;
        }
        AddRef();
        return kOk;
    }
    std::uint32_t AddRef() override { return ++references; }
    std::uint32_t Release() override {
        ++releases;
        return --references;
    }
    int Value() override { return 42; }

    // Starts at 1, the reference a holder adopts. One Release brings it to 0.
    std::uint32_t references = 1;
    int releases = 0;
};

TEST(COMPtrTest, ReleasesOnceAndOnlyWhenHolding) {
    Widget widget;
    {
        COMPtr<IWidget> empty;
        empty.Release();
        EXPECT_FALSE(empty);

        COMPtr<IWidget> held(&widget);
        EXPECT_EQ(held->Value(), 42);
        // A second Release on the same holder must do nothing, so releases stays at 1.
        held.Release();
        held.Release();
        EXPECT_EQ(widget.releases, 1);
        EXPECT_FALSE(held);
    }
    EXPECT_EQ(widget.releases, 1) << "destroying an emptied holder releases nothing";

    // Resets the count used up by the first block, so the move case starts from one held
    // reference.
    widget.references = 1;
    {
        COMPtr<IWidget> held(&widget);
        // The move hands over the pointer, so only the target releases at scope end and releases
        // rises by exactly one, to 2.
        COMPtr<IWidget> moved(std::move(held));
        EXPECT_FALSE(held);
    }
    EXPECT_EQ(widget.releases, 2);
    EXPECT_EQ(widget.references, 0u);
}

TEST(COMPtrTest, OutParameters) {
    Widget first;
    Widget second;
    COMPtr<IWidget> holder;
    *holder.GetAddressOf() = &first;
    EXPECT_EQ(holder.Get(), &first);
    *holder.ReleaseAndGetAddressOf() = &second;
    EXPECT_EQ(first.releases, 1) << "the held pointer is released first";
    EXPECT_EQ(holder.Get(), &second);
}

TEST(COMPtrTest, AddressOfAHoldingHolderIsAnAssertionFailure) {
    // Handing out the address while a pointer is held would let the caller overwrite it without a
    // release, so the holder aborts instead.
    EXPECT_EXIT(
        {
            Widget widget;
            COMPtr<IWidget> holder(&widget);
            holder.GetAddressOf();
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST(COMPtrTest, QueryInterface) {
    Widget widget;
    COMPtr<IWidget> holder(&widget);
    {
        COMPtr<IGadget> gadget;
        EXPECT_EQ(holder.QueryInterface(gadget), kOk);
        EXPECT_EQ(gadget.Get(), static_cast<IGadget*>(&widget));
        // The query adds one reference for the new holder. Leaving the block releases it, which
        // brings the count back to 1.
        EXPECT_EQ(widget.references, 2u);
    }
    EXPECT_EQ(widget.references, 1u);

    COMPtr<IWidget> none;
    COMPtr<IGadget> target;
    // An empty source reports a pointer error and leaves the target untouched.
    EXPECT_EQ(none.QueryInterface(target), kPointerError);
    EXPECT_FALSE(target);

    COMPtr<IMissing> missing;
    EXPECT_EQ(holder.QueryInterface(missing), kNoInterface);
    EXPECT_FALSE(missing);

    // The reference handed out before the throw is given back.
    COMPtr<IThrowing> throwing;
    EXPECT_THROW(holder.QueryInterface(throwing), std::runtime_error);
    EXPECT_FALSE(throwing);
    EXPECT_EQ(widget.references, 1u);
}

} // namespace

#pragma once
// The minimal reference-counted interface that COMPtr holds: interfaces are identified by an
// id of their own and asked for one another through QueryInterface.

#include <cstdint>

namespace kestrun::system::win {

using HResult = std::int32_t;
inline constexpr HResult kOk = 0;
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002u);
inline constexpr HResult kPointerError = static_cast<HResult>(0x80004003u);

struct InterfaceId {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    friend constexpr bool operator==(const InterfaceId&, const InterfaceId&) = default;
};

// Every interface derives from this one and declares `static constexpr InterfaceId kIid`.
class IUnknown {
public:
    static constexpr InterfaceId kIid{0x4b657374756e0000u, 0x0000000000000001u};

    // On success stores an added reference in *object; otherwise stores null.
    virtual HResult QueryInterface(const InterfaceId& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

} // namespace kestrun::system::win

#pragma once
// The reference-counted UTF-16 string of the whole system. Copies share one body; every change
// builds a new body or copies a shared one first, so a body never changes under another holder.

#include <core/Fatal.h>
#include <core/TStringBody.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TStringBuilder;
class TNarrowString;

class TString {
public:
    // The body: the units, then a NUL unit.
    class TBuffer : public TStringBody {
    public:
        char16_t* Chars() noexcept { return reinterpret_cast<char16_t*>(Text()); }
        const char16_t* Chars() const noexcept { return reinterpret_cast<const char16_t*>(Text()); }

    private:
        friend class TString;
        using TStringBody::Allocate;
        using TStringBody::Free;
    };

    TString() noexcept;
    TString(const TString& other) noexcept : mBuffer(other.mBuffer) {
        if (mBuffer != nullptr && !mBuffer->Uncounted()) {
            mBuffer->SetCount(mBuffer->Count() + 1);
        }
    }
    TString(TString&& other) noexcept : mBuffer(other.mBuffer) { other.mBuffer = nullptr; }
    TString& operator=(const TString& other) noexcept;
    TString& operator=(TString&& other) noexcept;
    ~TString() { Release(mBuffer); }

    // Bytes 0x80..0xFF are sign-extended (0xE9 becomes 0xFFE9): callers pass ASCII.
    TString(const char* text);
    TString(const char16_t* text);
    // At most count units, stopping at a NUL.
    TString(const char16_t* text, int32_t count);
    TString(const std::u16string& text);
    explicit TString(std::u16string_view text);

    // Units up to the first NUL.
    std::u16string wstring() const;
    std::u16string_view View() const noexcept {
        return mBuffer != nullptr ? std::u16string_view(Data(), static_cast<size_t>(Length()))
                                  : std::u16string_view();
    }
    operator TStringRef() const noexcept { return TStringRef(Data(), Length()); }

    // -1 for a moved-from string.
    int32_t Length() const noexcept {
        return mBuffer != nullptr ? mBuffer->ByteSize() / 2 - 1 : -1;
    }
    const char16_t* Data() const noexcept {
        return mBuffer != nullptr ? mBuffer->Chars() : nullptr;
    }
    // No range check.
    char16_t operator[](int32_t index) const noexcept { return Data()[index]; }
    // Copy on write.
    char16_t* MutableData();
    // An unshared body of exactly byteSize bytes (terminator included); the old text is not kept
    // when a new body is needed. Below 2 bytes the string becomes empty and null is returned.
    char16_t* PrepareBuffer(int32_t byteSize);
    // Fills this string's writable data with at most byteCount bytes of source, bounded by both
    // byte sizes.
    void CopyFrom(const TString& source, int32_t byteCount);

    bool operator==(const TString& other) const noexcept;
    bool operator!=(const TString& other) const noexcept { return !(*this == other); }
    // Unsigned unit order, a proper prefix first: the order of every TString-keyed map.
    bool operator<(const TString& other) const noexcept;
    // Each byte widened as by TString(const char*); the C text must end at the string's end.
    bool operator==(const char* text) const noexcept;
    bool operator!=(const char* text) const noexcept { return !(*this == text); }

    bool StartsWith(const char* prefix) const noexcept;
    bool StartsWith(const TString& prefix) const noexcept { return StartsWith(prefix.View()); }
    bool StartsWith(std::u16string_view prefix) const noexcept;
    bool EndsWith(const TString& suffix) const noexcept { return EndsWith(suffix.View()); }
    bool EndsWith(std::u16string_view suffix) const noexcept;

    // Folds ASCII A-Z only, as the "C" locale does.
    int32_t CompareNoCase(const TString& other) const noexcept;
    bool EqualsNoCase(const TString& other) const noexcept { return CompareNoCase(other) == 0; }
    // Runs of digits compare by value.
    int32_t CompareLogical(const TString& other) const noexcept;
    bool LessLogical(const TString& other) const noexcept { return CompareLogical(other) < 0; }

    // h = (h * 2) XOR unit over the units up to the first NUL.
    uint32_t Hash() const noexcept;

    // Searches answer -1 when absent; a position beyond the length throws std::out_of_range.
    int32_t IndexOf(char16_t unit, int32_t from = 0) const;
    int32_t Find(char16_t unit, bool forward, int32_t from) const;
    int32_t Find(const TString& needle, int32_t from = 0) const {
        return Find(needle.View(), from);
    }
    int32_t Find(std::u16string_view needle, int32_t from = 0) const;
    bool Contains(const TString& needle) const { return Find(needle.View(), 0) >= 0; }
    bool Contains(const char* needle) const;

    TString SubString(int32_t start, int32_t count) const;
    // A negative end counts from the end.
    TString Slice(int32_t begin, int32_t end) const;
    // Copies the units as they are, NULs included.
    TString& Append(std::u16string_view text);
    TString& operator+=(const TString& text) { return Append(text.View()); }
    TString& operator+=(const char* text);
    TString& operator+=(int32_t value);
    // One path separator: '/', the only one on this system.
    TString& AppendBackslash() { return Append(u"/"); }
    TString Replace(char16_t unit, const TString& text) const;
    std::vector<TString> Split(const TString& separator) const;
    std::vector<TString> Split(const char* separator) const;
    // Removes the units of " \n\r\t" at both ends.
    TString Trim() const;
    TString TrimRight(std::u16string_view set) const;

    // Conversions (TStringConversions.h): no conversion fails, bad input becomes U+FFFD.
    TNarrowString ToUtf8() const;
    std::string ToStdString() const;
    TNarrowString ToMultiByte() const;
    std::u32string ToUtf32() const;
    TString ToLower() const;
    TString ToUpper() const;
    static TString FromUtf8(const char* bytes, int32_t count);
    static TString FromUtf8(const char* text);
    static TString FromUtf8(std::string_view text);
    static TString FromUtf8(const std::string& text);
    static TString FromMultiByte(const char* text);
    static TString FromUtf32(const std::u32string& text);

    static TString FromInt(int32_t value);
    static TString FromInt64(int64_t value);
    // At least four digits, zero-filled: 7 gives 0007, -7 gives -0007.
    static TString FromIntFourDigits(int32_t value);
    // Blanks, an optional sign, decimal digits, blanks. The flag is false when no digit follows
    // the sign, something else follows the digits, or the value leaves the int32 range (the
    // result is then the value wrapped to 32 bits).
    int32_t ToInt(bool* ok = nullptr) const;

private:
    friend class TStringBuilder;
    friend class TEmptyStringInitializer;

    struct TNullTag {};
    explicit TString(TNullTag) noexcept : mBuffer(nullptr) {}
    explicit TString(TBuffer* adopted) noexcept : mBuffer(adopted) {}

    static TBuffer* NewBuffer(int32_t byteSize);
    static TBuffer* NewBufferForLength(int64_t length);
    static void FreeBuffer(TBuffer* buffer) noexcept;
    static void Release(TBuffer* buffer) noexcept {
        if (buffer != nullptr && !buffer->Uncounted()) {
            const int32_t count = buffer->Count();
            buffer->SetCount(count - 1);
            if (count == 1) {
                FreeBuffer(buffer);
            }
        }
    }
    void Assign(TBuffer* adopted) noexcept {
        TBuffer* old = mBuffer;
        mBuffer = adopted;
        Release(old);
    }
    void MakeEmpty() noexcept;

    TBuffer* mBuffer;
};

TString operator+(const TString& left, const TString& right);
TString operator+(const TString& left, const char* right);

TString SJoinStrings(const TString* first, const TString* last, const TString& separator);
TString SJoinStrings(const std::vector<TString>& strings, const TString& separator);

// The process-wide empty string, valid from the first static initialiser of any unit that
// includes this header until the last exit step of such a unit.
extern const TString& KEmptyString;

// Every unit that includes this header takes part in the life of the shared empty body: the
// first unit's start-up step creates it, the last unit's exit step frees it, so strings built
// during any unit's start-up or exit still work.
class TEmptyStringInitializer {
public:
    TEmptyStringInitializer();
    ~TEmptyStringInitializer();
    TEmptyStringInitializer(const TEmptyStringInitializer&) = delete;
    TEmptyStringInitializer& operator=(const TEmptyStringInitializer&) = delete;
};
static TEmptyStringInitializer sEmptyStringInitializer;

template <>
struct std::hash<TString> {
    size_t operator()(const TString& text) const noexcept { return text.Hash(); }
};

/*
 * Implements TString, a reference-counted UTF-16 string whose body is a TBuffer with a count, a
 * byte size and NUL-terminated units. Copies share a body and raise its count; writers go through
 * MutableData or PrepareBuffer, which first swap a shared body for a private one. One empty body,
 * marked uncounted, is built by the first TEmptyStringInitializer and shared by every default
 * string and KEmptyString until the last initializer goes. Narrow input is widened byte by byte
 * with sign extension, and searching, splitting and trimming work on a view of the units.
 */
#include <core/TString.h>

#include <core/Fatal.h>
#include <core/Memory.h>
#include <core/TStringBuilder.h>
#include <kestrun/string/natural_compare.h>

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>

namespace {

constexpr std::u16string_view KWhitespace = u" \n\r\t";

// The longest text whose block size still fits an int32.
constexpr int64_t KMaxLength = (INT32_MAX - TString::TBuffer::KHeaderSize) / 2 - 1;

// Sign-extends the byte. 'A' stays 0x41, but byte 0xE9 becomes 0xFFE9, so only ASCII maps to the
// expected UTF-16 unit.
char16_t Widen(char byte) noexcept {
    return static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(byte)));
}

// Counts the units before the first NUL, reading at most limit of them, so the text need not be
// terminated when limit bounds it.
int32_t LengthUpToNul(const char16_t* text, int32_t limit) noexcept {
    int32_t length = 0;
    while (length < limit && text[length] != 0) {
        ++length;
    }
    return length;
}

std::u16string_view UpToNul(std::u16string_view text) noexcept {
    // find returns npos when there is no NUL, and min then keeps the whole view.
    return text.substr(0, std::min(text.find(u'\0'), text.size()));
}

[[noreturn]] void ThrowInvalidPosition() {
    throw std::out_of_range("invalid string_view position");
}

// Lowers only A..Z; every other unit, including non-ASCII letters, is unchanged.
char16_t FoldAscii(char16_t unit) noexcept {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
}

// A length of 0 or less leaves the default empty string. Otherwise a body of length*2+2 bytes
// receives the widened bytes and a closing NUL.
TString FromNarrowBuffer(const char* text, int32_t length) {
    TString result;
    if (length > 0) {
        char16_t* out = result.PrepareBuffer(length * 2 + 2);
        for (int32_t i = 0; i < length; ++i) {
            out[i] = Widen(text[i]);
        }
        out[length] = 0;
    }
    return result;
}

// The empty-string holder: a pool cell holding one TString, shared by every default string.
int32_t gEmptyStringUsers = 0;
// Non-null while the shared empty body exists. TString() reads it to choose between sharing that
// body and making a private one.
TString* gEmptyStringCell = nullptr;

// KEmptyString lives in storage that needs no start-up step, so every unit can refer to it;
// the first holder step constructs it and the last exit step destroys it.
union TEmptyStringStorage {
    constexpr TEmptyStringStorage() : mUnused(0) {}
    // The destructor is empty, so the union never destroys mString itself;
    // ~TEmptyStringInitializer calls its destructor explicitly.
    ~TEmptyStringStorage() {}
    char mUnused;
    TString mString;
};
constinit TEmptyStringStorage gEmptyStringStorage;

} // namespace

// Bound at constant initialization, so the reference is ready before any constructor runs. The
// string it names exists once the first initializer has run.
constinit const TString& KEmptyString = gEmptyStringStorage.mString;

TEmptyStringInitializer::TEmptyStringInitializer() {
    // Only the first initializer builds the body; later ones just count themselves.
    if (gEmptyStringUsers++ != 0) {
        return;
    }
    TString::TBuffer* buffer = TString::NewBuffer(2);
    buffer->Chars()[0] = 0;
    // Held by the cell and by KEmptyString; shared by every thread from here on.
    buffer->SetCount(2);
    // Copy assignment skips uncounted bodies, so the count stays at 2 however many strings share
    // the body. Because the count stays above 1, MutableData always copies before a write.
    buffer->SetUncounted(true);
    static_assert(sizeof(TString) == 8, "the holder cell is one 8-byte pool block");
    void* cell = NMemory::TSmallObjectPool::Allocate(sizeof(TString));
    // The pool cell and then KEmptyString are both made from the same body.
    gEmptyStringCell = new (cell) TString(buffer);
    new (&gEmptyStringStorage.mString) TString(*gEmptyStringCell);
}

TEmptyStringInitializer::~TEmptyStringInitializer() {
    // Only the last initializer tears the body down.
    if (--gEmptyStringUsers != 0) {
        return;
    }
    // Counted again for the two holders, so that the last of them frees the body.
    gEmptyStringCell->mBuffer->SetUncounted(false);
    gEmptyStringCell->mBuffer->SetCount(2);
    // KEmptyString is torn down before the cell. gEmptyStringCell is cleared before the cell's
    // destructor runs, so a TString built meanwhile gets a private body.
    gEmptyStringStorage.mString.~TString();
    TString* cell = gEmptyStringCell;
    gEmptyStringCell = nullptr;
    cell->~TString();
    NMemory::TSmallObjectPool::FreeEmptyStringCell(cell);
}

TString::TBuffer* TString::NewBuffer(int32_t byteSize) {
    return static_cast<TBuffer*>(TBuffer::Allocate(byteSize));
}

// Reserves the length in units plus the NUL, that is length*2+2 bytes, and writes only the
// terminator; the caller fills the units before it. Lengths over KMaxLength end the run through
// FatalOutOfMemory.
TString::TBuffer* TString::NewBufferForLength(int64_t length) {
    if (length > KMaxLength) {
        FatalOutOfMemory();
    }
    TBuffer* buffer = NewBuffer(static_cast<int32_t>(length * 2 + 2));
    buffer->Chars()[length] = 0;
    return buffer;
}

void TString::FreeBuffer(TBuffer* buffer) noexcept {
    TBuffer::Free(buffer);
}

// Shares the empty body without raising its count, since that body is marked uncounted.
TString::TString() noexcept {
    if (gEmptyStringCell != nullptr) {
        mBuffer = gEmptyStringCell->mBuffer;
    } else {
        // Before the holder exists or after it is gone: a private empty body.
        mBuffer = NewBuffer(2);
        mBuffer->Chars()[0] = 0;
    }
}

void TString::MakeEmpty() noexcept {
    *this = TString();
}

// The count is raised before Assign replaces the current body, so assigning a string to itself
// keeps the body alive. Uncounted bodies are not counted.
TString& TString::operator=(const TString& other) noexcept {
    TBuffer* buffer = other.mBuffer;
    if (buffer != nullptr && !buffer->Uncounted()) {
        buffer->SetCount(buffer->Count() + 1);
    }
    Assign(buffer);
    return *this;
}

// The source is left holding a null body, not an empty string. A self-move does nothing.
TString& TString::operator=(TString&& other) noexcept {
    if (this != &other) {
        TBuffer* buffer = other.mBuffer;
        other.mBuffer = nullptr;
        Assign(buffer);
    }
    return *this;
}

// A null pointer gives an empty string, and text longer than KMaxLength is fatal. Each byte is
// widened to one unit.
TString::TString(const char* text) : TString() {
    if (text != nullptr) {
        const size_t length = std::strlen(text);
        if (static_cast<int64_t>(length) > KMaxLength) {
            FatalOutOfMemory();
        }
        *this = FromNarrowBuffer(text, static_cast<int32_t>(length));
    }
}

// Reads up to the first NUL, bounded only by INT32_MAX units.
TString::TString(const char16_t* text) : TString(text, INT32_MAX) {}

TString::TString(const char16_t* text, int32_t count) : TString() {
    // A null pointer or a nonpositive count gives an empty string. An embedded NUL ends the copy,
    // so count is only an upper bound.
    if (text == nullptr || count <= 0) {
        return;
    }
    const int32_t length = LengthUpToNul(text, count);
    if (length > 0) {
        TBuffer* buffer = NewBufferForLength(length);
        std::memcpy(buffer->Chars(), text, static_cast<size_t>(length) * 2);
        Assign(buffer);
    }
}

// Lengths past INT32_MAX are clamped, and an embedded NUL cuts the text as in the pointer
// constructor.
TString::TString(const std::u16string& text)
    : TString(text.data(), static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX))) {}

TString::TString(std::u16string_view text)
    : TString(text.data(), static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX))) {}

// Stops at the first NUL in the view.
std::u16string TString::wstring() const {
    return std::u16string(UpToNul(View()));
}

// Copy-on-write: a body shared with other strings (count above 1) is duplicated byte for byte, NUL
// included, before its units are handed out. A null body gives null.
char16_t* TString::MutableData() {
    if (mBuffer == nullptr) {
        return nullptr;
    }
    if (mBuffer->Count() > 1) {
        const int32_t byteSize = mBuffer->ByteSize();
        TBuffer* copy = NewBuffer(byteSize);
        std::memcpy(copy->Chars(), mBuffer->Chars(), static_cast<size_t>(byteSize));
        Assign(copy);
    }
    return mBuffer->Chars();
}

// Returns a writable body of exactly byteSize bytes for the caller to fill. A body of the same
// size that only this string holds is reused with its old contents; otherwise a new, uninitialized
// body replaces it. Sizes below 2, too small even for a NUL, make the string empty and return
// null.
char16_t* TString::PrepareBuffer(int32_t byteSize) {
    if (byteSize < 2) {
        MakeEmpty();
        return nullptr;
    }
    if (byteSize > INT32_MAX - TBuffer::KHeaderSize) {
        FatalOutOfMemory();
    }
    if (mBuffer == nullptr || mBuffer->Count() > 1 || mBuffer->ByteSize() != byteSize) {
        Assign(NewBuffer(byteSize));
    }
    return mBuffer->Chars();
}

// Copies the smallest of byteCount and the two body sizes, so neither body is overrun. When this
// string shares its body with source, MutableData first gives this string a private copy.
void TString::CopyFrom(const TString& source, int32_t byteCount) {
    if (mBuffer == nullptr || source.mBuffer == nullptr) {
        return;
    }
    const int32_t bytes = std::min({byteCount, source.mBuffer->ByteSize(), mBuffer->ByteSize()});
    if (bytes > 0) {
        const TBuffer* from = source.mBuffer;
        std::memmove(MutableData(), from->Chars(), static_cast<size_t>(bytes));
    }
}

// Identical bodies return early. Otherwise the lengths and then the units are compared byte for
// byte, embedded NULs included.
bool TString::operator==(const TString& other) const noexcept {
    if (mBuffer == other.mBuffer) {
        return true;
    }
    const std::u16string_view a = View();
    const std::u16string_view b = other.View();
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 2) == 0;
}

// Orders the strings lexicographically by unit value, as u16string_view does.
bool TString::operator<(const TString& other) const noexcept {
    return View() < other.View();
}

// Each byte is widened as in Widen, and text must end exactly where the string does. text must not
// be null.
bool TString::operator==(const char* text) const noexcept {
    const std::u16string_view units = View();
    size_t i = 0;
    for (; i < units.size(); ++i) {
        if (text[i] == 0 || Widen(text[i]) != units[i]) {
            return false;
        }
    }
    return text[i] == 0;
}

// An empty prefix always matches.
bool TString::StartsWith(const char* prefix) const noexcept {
    const std::u16string_view units = View();
    for (size_t i = 0; prefix[i] != 0; ++i) {
        if (i >= units.size() || Widen(prefix[i]) != units[i]) {
            return false;
        }
    }
    return true;
}

bool TString::StartsWith(std::u16string_view prefix) const noexcept {
    return View().starts_with(prefix);
}

bool TString::EndsWith(std::u16string_view suffix) const noexcept {
    return View().ends_with(suffix);
}

// Compares up to the first NUL, folding only A..Z, and returns the difference of the first folded
// units that differ. "abc" against "ABD" gives 'c' - 'd' = -1, and "ab" against "abc" gives -'c'.
int32_t TString::CompareNoCase(const TString& other) const noexcept {
    const std::u16string_view a = UpToNul(View());
    const std::u16string_view b = UpToNul(other.View());
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const int32_t difference = FoldAscii(a[i]) - FoldAscii(b[i]);
        if (difference != 0) {
            return difference;
        }
    }
    // The shorter text meets its NUL first.
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -FoldAscii(b[common]) : FoldAscii(a[common]);
}

int32_t TString::CompareLogical(const TString& other) const noexcept {
    return kestrun::string::natural_compare(UpToNul(View()), UpToNul(other.View()));
}

// Shift-and-xor over the units before the first NUL. For "ab", 0x61 becomes (0x61 << 1) ^ 0x62 =
// 0xA0, and high bits fall off the 32-bit value.
uint32_t TString::Hash() const noexcept {
    uint32_t hash = 0;
    for (const char16_t* unit = Data(); *unit != 0; ++unit) {
        hash = (hash << 1) ^ *unit;
    }
    return hash;
}

int32_t TString::IndexOf(char16_t unit, int32_t from) const {
    return Find(unit, true, from);
}

int32_t TString::Find(char16_t unit, bool forward, int32_t from) const {
    const std::u16string_view units = View();
    // The unsigned cast rejects a negative from as well as positions past the end. A from equal to
    // the length is allowed and finds nothing going forward.
    if (static_cast<uint32_t>(from) > units.size()) {
        ThrowInvalidPosition();
    }
    size_t found;
    if (forward) {
        found = units.find(unit, static_cast<size_t>(from));
    } else {
        // Backward search takes the last occurrence in the whole text and keeps it only if it lies
        // at or after from.
        found = units.rfind(unit);
        if (found != std::u16string_view::npos && found < static_cast<size_t>(from)) {
            found = std::u16string_view::npos;
        }
    }
    return found == std::u16string_view::npos ? -1 : static_cast<int32_t>(found);
}

int32_t TString::Find(std::u16string_view needle, int32_t from) const {
    const std::u16string_view units = View();
    if (static_cast<uint32_t>(from) > units.size()) {
        ThrowInvalidPosition();
    }
    const size_t found = units.find(needle, static_cast<size_t>(from));
    return found == std::u16string_view::npos ? -1 : static_cast<int32_t>(found);
}

bool TString::Contains(const char* needle) const {
    return Contains(TString(needle));
}

// A negative start throws, and a start at or past the end gives an empty string. count is clamped
// to the remaining units, so a negative count gives an empty string and "hello".SubString(3, 10)
// gives "lo". The full range returns a copy that shares the body.
TString TString::SubString(int32_t start, int32_t count) const {
    if (start < 0) {
        ThrowInvalidPosition();
    }
    const int32_t length = Length();
    if (start >= length) {
        return TString();
    }
    count = std::clamp(count, 0, length - start);
    if (start == 0 && count == length) {
        return *this;
    }
    return TString(Data() + start, count);
}

// A negative end counts from the back: on "hello", Slice(1, -1) becomes SubString(1, 3), which is
// "ell". Equal bounds return empty before any range check.
TString TString::Slice(int32_t begin, int32_t end) const {
    if (begin == end) {
        return KEmptyString;
    }
    if (end < 0) {
        end += Length();
    }
    return SubString(begin, end - begin);
}

// Always builds a new body of the combined length, so the current body, shared or not, is never
// written in place.
TString& TString::Append(std::u16string_view text) {
    if (text.empty()) {
        return *this;
    }
    const int32_t length = Length();
    TBuffer* buffer = NewBufferForLength(static_cast<int64_t>(length) + text.size());
    std::memcpy(buffer->Chars(), Data(), static_cast<size_t>(length) * 2);
    std::memcpy(buffer->Chars() + length, text.data(), text.size() * 2);
    Assign(buffer);
    return *this;
}

TString& TString::operator+=(const char* text) {
    return *this += TString(text);
}

TString& TString::operator+=(int32_t value) {
    return *this += FromInt(value);
}

TString operator+(const TString& left, const TString& right) {
    TString result(left);
    result += right;
    return result;
}

TString operator+(const TString& left, const char* right) {
    TString result(left);
    result += right;
    return result;
}

// When the unit does not occur, the string itself is returned and shares its body.
TString TString::Replace(char16_t unit, const TString& text) const {
    const std::u16string_view units = View();
    if (units.find(unit) == std::u16string_view::npos) {
        return *this;
    }
    TStringBuilder builder;
    for (char16_t current : units) {
        if (current == unit) {
            builder.Append(text);
        } else {
            builder.AppendUnit(current);
        }
    }
    return builder.ToString();
}

// Empty text gives no pieces. Adjacent separators give empty pieces, and a trailing separator
// gives a final empty piece: "a,,b," split on "," yields "a", "", "b", "".
std::vector<TString> TString::Split(const TString& separator) const {
    std::vector<TString> pieces;
    const std::u16string_view units = View();
    if (units.empty()) {
        return pieces;
    }
    const std::u16string_view sep = separator.View();
    if (sep.empty()) {
        // An empty separator would never advance: the text is one piece.
        pieces.push_back(*this);
        return pieces;
    }
    size_t position = 0;
    for (;;) {
        const size_t found = units.find(sep, position);
        if (found == std::u16string_view::npos) {
            // SubString clamps the count, and a position at the end yields an empty last piece.
            pieces.push_back(SubString(static_cast<int32_t>(position), Length()));
            return pieces;
        }
        pieces.push_back(
            SubString(static_cast<int32_t>(position), static_cast<int32_t>(found - position)));
        position = found + sep.size();
    }
}

std::vector<TString> TString::Split(const char* separator) const {
    return Split(TString(separator));
}

// Empty text, or text made only of whitespace, gives KEmptyString.
TString TString::Trim() const {
    const std::u16string_view units = View();
    const size_t first = units.find_first_not_of(KWhitespace);
    if (first == std::u16string_view::npos) {
        return KEmptyString;
    }
    const size_t last = units.find_last_not_of(KWhitespace);
    return SubString(static_cast<int32_t>(first), static_cast<int32_t>(last + 1 - first));
}

// If every unit is in set, the result is empty.
TString TString::TrimRight(std::u16string_view set) const {
    const std::u16string_view units = View();
    const size_t last = units.find_last_not_of(set);
    if (last == std::u16string_view::npos) {
        return KEmptyString;
    }
    return SubString(0, static_cast<int32_t>(last + 1));
}

// The length returned by FormatToBuffer bounds how many bytes are widened.
TString TString::FromInt(int32_t value) {
    char text[2000];
    return FromNarrowBuffer(text, FormatToBuffer(text, sizeof text, "%d", value));
}

TString TString::FromInt64(int64_t value) {
    char text[2000];
    return FromNarrowBuffer(
        text, FormatToBuffer(text, sizeof text, "%lld", static_cast<long long>(value)));
}

// Width and precision of 4 pad with zeros to four digits: 7 gives 0007, -7 gives -0007, and 12345
// stays 12345.
TString TString::FromIntFourDigits(int32_t value) {
    char text[100];
    return FromNarrowBuffer(text, FormatToBuffer(text, sizeof text, "%*.*d", 4, 4, value));
}

// Accepts spaces, one optional sign, at least one digit and trailing spaces, and nothing else.
// *ok, when given, is false for any other form or for a value outside int32, and the return is
// then the low 32 bits of the digits read. So 2147483648 returns INT32_MIN with ok false, while
// -2147483648 is accepted.
int32_t TString::ToInt(bool* ok) const {
    const std::u16string_view units = View();
    size_t i = 0;
    while (i < units.size() && units[i] == u' ') {
        ++i;
    }
    bool negative = false;
    if (i < units.size() && (units[i] == u'+' || units[i] == u'-')) {
        negative = units[i] == u'-';
        ++i;
    }
    const bool startsWithDigit = i < units.size() && units[i] >= u'0' && units[i] <= u'9';
    // The value wraps modulo 2^32; the magnitude, held apart, tells whether int32 was left.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    uint32_t value = 0;
    uint64_t magnitude = 0;
    bool overflow = false;
    while (i < units.size() && units[i] >= u'0' && units[i] <= u'9') {
        const uint32_t digit = units[i] - u'0';
        value = value * 10u + digit;
        if (!overflow) {
            magnitude = magnitude * 10 + digit;
            overflow = magnitude > limit;
        }
        ++i;
    }
    while (i < units.size() && units[i] == u' ') {
        ++i;
    }
    if (ok != nullptr) {
        *ok = startsWithDigit && i == units.size() && !overflow;
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// Reserves room for one separator per piece, one more than is written, capped at INT32_MAX. An
// empty range appends nothing.
TString SJoinStrings(const TString* first, const TString* last, const TString& separator) {
    int64_t total = 0;
    for (const TString* text = first; text != last; ++text) {
        total += text->Length() + separator.Length();
    }
    TStringBuilder builder;
    builder.Reserve(static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
    for (const TString* text = first; text != last; ++text) {
        if (text != first) {
            builder.Append(separator);
        }
        builder.Append(*text);
    }
    return builder.ToString();
}

TString SJoinStrings(const std::vector<TString>& strings, const TString& separator) {
    return SJoinStrings(strings.data(), strings.data() + strings.size(), separator);
}

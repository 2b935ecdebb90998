// Strict block steps between UTF-8, UTF-16 and UTF-32. Each step stops at the first sequence it
// cannot convert and leaves the source cursor on it; the drivers decide what to do next.
//
// Runs of ASCII are copied in 16-byte blocks: most text that passes through here is ASCII, and
// the per-sequence path costs several branches per unit.

#include <kestrun/string/conversion.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrun::string {

namespace {

// Trailing-bytes count by lead byte.
constexpr unsigned char trailing_bytes(unsigned b) {
    // Classifies by the top bits of the lead: 00-BF (ASCII and stray continuation bytes) give 0,
    // C0-DF 1, E0-EF 2, F0-F7 3, F8-FB 4, FC-FF 5. For example 0xE2 gives 2. Counts of 4 and 5
    // only ever reach legal_utf8, which rejects those lengths.
    return b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
}

// Lookup form of trailing_bytes, filled at compile time so the strict path indexes an array
// instead of running the comparison chain.
struct TrailingTable {
    unsigned char count[256];
    constexpr TrailingTable() : count{} {
        for (unsigned b = 0; b < 256; ++b) {
            count[b] = trailing_bytes(b);
        }
    }
};
constexpr TrailingTable kTrailing;

// First-byte marks by sequence length.
constexpr unsigned char kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// Largest Unicode scalar value; the decoders and the UTF-32 checks reject anything above it.
constexpr char32_t kMaxLegal = 0x10FFFF;

// Checks one sequence of `length` bytes, 1 to 4; any other length is false. The cases fall through
// from the last byte to the first: bytes 3 and 4 must be 80-BF, byte 2 gets a range that depends
// on the lead, and the lead must not be 80-C1 or above F4. The per-lead ranges exclude overlong
// forms (E0 80-9F, F0 80-8F), surrogates (ED A0-BF) and values past 10FFFF (F4 90-BF). For
// example, ED A0 80 would be U+D800 and fails at the ED case.
inline bool legal_utf8(const unsigned char* p, int length) {
    unsigned char a;
    switch (length) {
    default:
        return false;
    case 4:
        if ((a = p[3]) < 0x80 || a > 0xBF) {
            return false;
        }
        [[fallthrough]];
    case 3:
        if ((a = p[2]) < 0x80 || a > 0xBF) {
            return false;
        }
        [[fallthrough]];
    case 2:
        // The upper bound is shared by all leads; the lower bound depends on the lead and is
        // checked in the switch below.
        if ((a = p[1]) > 0xBF) {
            return false;
        }
        switch (p[0]) {
        case 0xE0:
            if (a < 0xA0) {
                return false;
            }
            break;
        // ED and F4 check the lower bound too: otherwise an ASCII byte after them would be
        // taken into a wrongly decoded character instead of standing for itself.
        case 0xED:
            if (a < 0x80 || a > 0x9F) {
                return false;
            }
            break;
        case 0xF0:
            if (a < 0x90) {
                return false;
            }
            break;
        case 0xF4:
            if (a < 0x80 || a > 0x8F) {
                return false;
            }
            break;
        default:
            if (a < 0x80) {
                return false;
            }
        }
        [[fallthrough]];
    case 1:
        // 80-BF cannot start a sequence, and C0/C1 could only start overlong two-byte forms, such
        // as C0 AF for '/'.
        if (p[0] >= 0x80 && p[0] < 0xC2) {
            return false;
        }
    }
    // Leads F5-FF would start values above 10FFFF or sequences longer than four bytes.
    return p[0] <= 0xF4;
}

// Value of a sequence that passed the legality test (its trailing bytes are all 80-BF).
inline char32_t decode_legal(const unsigned char* p, unsigned trailing) {
    // Strips the length marker from the lead and the 10 prefix from each trailing byte, then joins
    // the 6-bit groups. For E2 82 AC: (0x2 << 12) | (0x02 << 6) | 0x2C = 0x20AC.
    switch (trailing) {
    case 0:
        return p[0];
    case 1:
        return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 2:
        return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
        return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
               (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
}

// Gives the number of bytes needed for a scalar value, so 0x20AC gives 3. Callers pass only values
// already known to be at most 0x10FFFF.
inline unsigned utf8_length(char32_t value) {
    return value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
}

// Writes `length` bytes of `value` (which must fit) and returns the new cursor.
inline unsigned char* encode_utf8(unsigned char* t, char32_t value, unsigned length) {
    // Fills from the last byte backwards, six bits at a time with the 10 prefix, and gives the
    // lead the remaining bits plus kFirstByteMark[length]. For 0x20AC with length 3: t[2] = 0xAC,
    // t[1] = 0x82, t[0] = 0x2 | 0xE0 = 0xE2. Length 1 uses mark 0 and stores the value itself.
    switch (length) {
    case 4:
        t[3] = static_cast<unsigned char>((value & 0x3F) | 0x80);
        value >>= 6;
        [[fallthrough]];
    case 3:
        t[2] = static_cast<unsigned char>((value & 0x3F) | 0x80);
        value >>= 6;
        [[fallthrough]];
    case 2:
        t[1] = static_cast<unsigned char>((value & 0x3F) | 0x80);
        value >>= 6;
        [[fallthrough]];
    default:
        t[0] = static_cast<unsigned char>(value | kFirstByteMark[length]);
    }
    return t + length;
}

// Copies ASCII units from s to t while both have room for a whole block; returns the number of
// units copied. It may write further units of the block beyond that count (up to 16 units past
// the cursor, all before the target end); they are overwritten by whatever follows.
template <typename Out>
inline std::size_t widen_ascii(const unsigned char* s, std::size_t count, Out* t) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Only a UTF-16 target has a vector path: one 16-byte load is split into two sets of eight
    // 16-bit units by interleaving with zero bytes. UTF-32 targets start at the eight-byte loop.
    if constexpr (sizeof(Out) == 2) {
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= count) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i + 8), _mm_unpackhi_epi8(bytes, zero));
            // The block is stored before it is tested, so a block holding a non-ASCII byte still
            // writes all 16 units. The high bit of each byte goes into the mask, and the lowest
            // set bit is the first non-ASCII position.
            const int mask = _mm_movemask_epi8(bytes);
            if (mask != 0) {
                return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            }
            i += 16;
        }
    }
#endif
    // memcpy reads eight bytes with no alignment or aliasing concern. A word with any high bit set
    // is not written; it is left to the byte loop, which stops exactly at the first non-ASCII
    // byte.
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s + i, sizeof word);
        if (word & 0x8080808080808080ull) {
            break;
        }
        for (std::size_t k = 0; k < 8; ++k) {
            t[i + k] = static_cast<Out>(s[i + k]);
        }
    }
    for (; i < count && s[i] < 0x80; ++i) {
        t[i] = static_cast<Out>(s[i]);
    }
    return i;
}

// Copies ASCII units narrowed to bytes; the same contract as widen_ascii.
template <typename In>
inline std::size_t narrow_ascii(const In* s, std::size_t count, unsigned char* t) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(In) == 2) {
        // A unit is ASCII when none of bits 7-15 are set, so AND with 0xFF80 and compare with zero
        // gives 0xFFFF for each ASCII unit. The saturating pack writes all 16 bytes before this
        // test.
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= count) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), _mm_packus_epi16(a, b));
            const int asciiA = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero));
            const int asciiB = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(b, high), zero));
            const unsigned ascii =
                static_cast<unsigned>(asciiA) | (static_cast<unsigned>(asciiB) << 16);
            // The first clear bit of the combined mask marks the first non-ASCII unit. If unit 5
            // is the first, bits 10 and 11 are clear, ctz(~ascii) is 10, and 10 / 2 gives 5.
            if (ascii != 0xFFFFFFFFu) {
                // Two mask bits per unit.
                return i + static_cast<std::size_t>(__builtin_ctz(~ascii)) / 2;
            }
            i += 16;
        }
    }
#endif
    // This is the scalar tail, and it is the whole path when In is not 16-bit or SSE2 is absent.
    // It compares the full unit, so values 0x100 and above also stop the copy.
    for (; i < count && s[i] < 0x80; ++i) {
        t[i] = static_cast<unsigned char>(s[i]);
    }
    return i;
}

// Writes a scalar value as UTF-16 or UTF-32; false when the target has no room for it.
template <typename Out>
inline bool put_code_point(Out*& t, Out* targetEnd, char32_t value) {
    // Room is checked before any unit is written, so a failure leaves t unchanged and the caller
    // can retry the same value. Values above FFFF become a surrogate pair: U+1F600 has offset
    // 0xF600, giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
    if constexpr (sizeof(Out) == 2) {
        if (value <= 0xFFFF) {
            if (t >= targetEnd) {
                return false;
            }
            *t++ = static_cast<Out>(value);
        } else {
            if (targetEnd - t < 2) {
                return false;
            }
            const char32_t offset = value - 0x10000;
            *t++ = static_cast<Out>(0xD800 + (offset >> 10));
            *t++ = static_cast<Out>(0xDC00 + (offset & 0x3FF));
        }
    } else {
        if (t >= targetEnd) {
            return false;
        }
        *t++ = static_cast<Out>(value);
    }
    return true;
}

inline bool continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Alternates between ASCII runs, copied in bulk, and runs of bytes 80 or above, decoded one
// sequence at a time. Every exit goes through done, which writes s and t back. On any error the
// source cursor therefore sits on the first byte of the failing sequence, and the target holds
// only complete code points.
template <typename Out>
conversion_result utf8_source_block(const char*& source, const char* sourceEnd, Out*& target,
                                    Out* targetEnd) {
    auto* s = reinterpret_cast<const unsigned char*>(source);
    auto* const se = reinterpret_cast<const unsigned char*>(sourceEnd);
    Out* t = target;
    conversion_result result = conversion_ok;
    while (s < se) {
        if (*s < 0x80) {
            // The ASCII copy is bounded by both the source left and the target room, so block
            // writes stay before targetEnd. Because the first byte is ASCII, at least one unit is
            // copied and the loop always advances.
            const std::size_t room = static_cast<std::size_t>(targetEnd - t);
            if (room == 0) {
                result = target_exhausted;
                break;
            }
            const std::size_t available = static_cast<std::size_t>(se - s);
            const std::size_t copied = widen_ascii(s, available < room ? available : room, t);
            s += copied;
            t += copied;
            // When the copy stopped at a non-ASCII byte, the next pass enters the sequence loop
            // below.
            continue;
        }
        // A run of multi-byte sequences. The common well-formed cases are decoded directly;
        // anything else takes the strict path, which decides exactly like the checks above it
        // for well-formed input and classifies everything else.
        do {
            const unsigned lead = *s;
            const std::size_t available = static_cast<std::size_t>(se - s);
            char32_t value;
            unsigned length;
            // Two-byte fast path: leads C2-DF with one continuation byte always give 0x80-0x7FF,
            // so no range check is needed.
            if (lead >= 0xC2 && lead < 0xE0 && available >= 2 && continuation(s[1])) {
                value = (char32_t(lead & 0x1F) << 6) | (s[1] & 0x3F);
                length = 2;
            } else if (lead >= 0xE0 && lead < 0xF0 && available >= 3 && continuation(s[1]) &&
                       continuation(s[2]) &&
                       (value = (char32_t(lead & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) |
                                (s[2] & 0x3F)) >= 0x800 &&
                       (value < 0xD800 || value > 0xDFFF)) {
                // The three-byte condition assigns value only after both continuation bytes are
                // seen. It accepts the value only when it is at least 0x800 (not overlong) and
                // outside D800-DFFF.
                length = 3;
            } else if (lead >= 0xF0 && lead <= 0xF4 && available >= 4 && continuation(s[1]) &&
                       continuation(s[2]) && continuation(s[3]) &&
                       (value = (char32_t(lead & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) |
                                (char32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F)) >= 0x10000 &&
                       value <= kMaxLegal) {
                // In the four-byte case the value must lie in 0x10000-0x10FFFF, which rules out
                // overlong forms and F4 90 and above.
                length = 4;
            } else {
                // Handles what the fast paths declined: lone continuation bytes, C0/C1, F5-FF, and
                // bad or short sequences. A lead whose announced length runs past sourceEnd is
                // reported as source_exhausted before the present bytes are examined. Otherwise
                // legal_utf8 decides, so a lone 0x80 (length 1) is source_illegal, and so is F8
                // followed by four or more bytes (length 5).
                const unsigned trailing = kTrailing.count[lead];
                if (trailing >= available) {
                    result = source_exhausted;
                    goto done;
                }
                if (!legal_utf8(s, static_cast<int>(trailing) + 1)) {
                    result = source_illegal;
                    goto done;
                }
                value = decode_legal(s, trailing);
                length = trailing + 1;
            }
            // s advances only after the value is written, so a full target leaves the cursor at
            // the start of this sequence.
            if (!put_code_point(t, targetEnd, value)) {
                result = target_exhausted;
                goto done;
            }
            s += length;
        } while (s < se && *s >= 0x80);
    }
// Reached by break, goto and normal loop end alike. This write-back is what puts the caller's
// cursors at the exact stopping point.
done:
    source = reinterpret_cast<const char*>(s);
    target = t;
    return result;
}

// Mirrors utf8_source_block for UTF-16 or UTF-32 input: ASCII runs are narrowed in bulk, and other
// units are checked, turned into a scalar value and encoded. The source cursor moves past a unit
// or surrogate pair only after its bytes are written, and done writes both cursors back.
template <typename In>
conversion_result to_utf8_block(const In*& source, const In* sourceEnd, char*& target,
                                char* targetEnd) {
    const In* s = source;
    auto* t = reinterpret_cast<unsigned char*>(target);
    auto* const te = reinterpret_cast<unsigned char*>(targetEnd);
    conversion_result result = conversion_ok;
    while (s < sourceEnd) {
        // Uses the same bounding as the UTF-8 decoder: the copy count is the smaller of units left
        // and bytes of room. The first unit is ASCII, so at least one is copied.
        if (*s < 0x80) {
            const std::size_t room = static_cast<std::size_t>(te - t);
            if (room == 0) {
                result = target_exhausted;
                break;
            }
            const std::size_t available = static_cast<std::size_t>(sourceEnd - s);
            const std::size_t copied = narrow_ascii(s, available < room ? available : room, t);
            s += copied;
            t += copied;
            continue;
        }
        do {
            char32_t value = *s;
            const In* next = s + 1;
            if constexpr (sizeof(In) == 2) {
                // A low surrogate seen first is illegal. A high surrogate at sourceEnd is
                // source_exhausted. A high surrogate followed by anything outside DC00-DFFF is
                // illegal.
                if (value >= 0xD800 && value <= 0xDFFF) {
                    if (value >= 0xDC00) {
                        result = source_illegal;
                        goto done;
                    }
                    if (next == sourceEnd) {
                        result = source_exhausted;
                        goto done;
                    }
                    const char32_t low = *next;
                    if (low < 0xDC00 || low > 0xDFFF) {
                        result = source_illegal;
                        goto done;
                    }
                    // Takes ten bits from each half and adds 0x10000: D83D DE00 gives (0x3D << 10)
                    // + 0x200 + 0x10000 = 0x1F600.
                    value = ((value - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
                    ++next;
                }
            } else {
                // UTF-32 units are taken as scalar values directly, so surrogate code points and
                // values past 0x10FFFF are rejected here.
                if ((value >= 0xD800 && value <= 0xDFFF) || value > kMaxLegal) {
                    result = source_illegal;
                    goto done;
                }
            }
            const unsigned length = utf8_length(value);
            // The whole sequence must fit before any byte is written, so no partial character is
            // left in the target.
            if (static_cast<std::size_t>(te - t) < length) {
                result = target_exhausted;
                goto done;
            }
            t = encode_utf8(t, value, length);
            s = next;
        } while (s < sourceEnd && *s >= 0x80);
    }
done:
    source = s;
    target = reinterpret_cast<char*>(t);
    return result;
}

} // namespace

// Exported form of legal_utf8 with the same contract: length 1 to 4, otherwise false.
bool is_legal_utf8(const unsigned char* lead, int length) {
    return legal_utf8(lead, length);
}

// The four UTF-8 wrappers only pick the template instantiation for their unit types.
conversion_result utf8_to_utf32_block(const char*& source, const char* sourceEnd, char32_t*& target,
                                      char32_t* targetEnd) {
    return utf8_source_block(source, sourceEnd, target, targetEnd);
}

conversion_result utf8_to_utf16_block(const char*& source, const char* sourceEnd, char16_t*& target,
                                      char16_t* targetEnd) {
    return utf8_source_block(source, sourceEnd, target, targetEnd);
}

conversion_result utf16_to_utf8_block(const char16_t*& source, const char16_t* sourceEnd,
                                      char*& target, char* targetEnd) {
    return to_utf8_block(source, sourceEnd, target, targetEnd);
}

conversion_result utf32_to_utf8_block(const char32_t*& source, const char32_t* sourceEnd,
                                      char*& target, char* targetEnd) {
    return to_utf8_block(source, sourceEnd, target, targetEnd);
}

// Runs unit by unit, with no ASCII block path. Legality is checked before room, so an illegal
// value is reported even when the target is full. The for loop's ++s runs only after a value is
// fully written, so a break leaves s on the failing value. A supplementary value needs two units
// and gets target_exhausted when only one is left.
conversion_result utf32_to_utf16_block(const char32_t*& source, const char32_t* sourceEnd,
                                       char16_t*& target, char16_t* targetEnd) {
    const char32_t* s = source;
    char16_t* t = target;
    conversion_result result = conversion_ok;
    for (; s < sourceEnd; ++s) {
        const char32_t value = *s;
        if ((value >= 0xD800 && value <= 0xDFFF) || value > kMaxLegal) {
            result = source_illegal;
            break;
        }
        if (t >= targetEnd) {
            result = target_exhausted;
            break;
        }
        if (value <= 0xFFFF) {
            *t++ = static_cast<char16_t>(value);
        } else {
            if (targetEnd - t < 2) {
                result = target_exhausted;
                break;
            }
            const char32_t offset = value - 0x10000;
            *t++ = static_cast<char16_t>(0xD800 + (offset >> 10));
            *t++ = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        }
    }
    source = s;
    target = t;
    return result;
}

// Checks a high surrogate first: it needs a following DC00-DFFF unit, giving source_exhausted at
// the end and source_illegal otherwise. A lone low surrogate is illegal, and target room is
// checked only after that. s moves to next after the write, past both units of a pair.
conversion_result utf16_to_utf32_block(const char16_t*& source, const char16_t* sourceEnd,
                                       char32_t*& target, char32_t* targetEnd) {
    const char16_t* s = source;
    char32_t* t = target;
    conversion_result result = conversion_ok;
    while (s < sourceEnd) {
        char32_t value = *s;
        const char16_t* next = s + 1;
        if (value >= 0xD800 && value <= 0xDBFF) {
            if (next == sourceEnd) {
                result = source_exhausted;
                break;
            }
            const char32_t low = *next;
            if (low < 0xDC00 || low > 0xDFFF) {
                result = source_illegal;
                break;
            }
            value = ((value - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
            ++next;
        } else if (value >= 0xDC00 && value <= 0xDFFF) {
            result = source_illegal;
            break;
        }
        if (t >= targetEnd) {
            result = target_exhausted;
            break;
        }
        *t++ = value;
        s = next;
    }
    source = s;
    target = t;
    return result;
}

} // namespace kestrun::string

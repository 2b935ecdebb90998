/*
 * Decides whether a word break falls between two adjacent code points, using class tests from the
 * generated tables included into this namespace. Only the pair is examined, with no wider context.
 * The rules run in a fixed order and the first that applies decides; a pair that matches none
 * breaks.
 */
#include "kestrun/string/word_boundary.h"

namespace kestrun::string {

#include "generated/word_break_tables.inc"

bool is_ahletter(char32_t c) noexcept {
    return is_aletter(c) || is_hebrew_letter(c);
}

bool is_word_boundary(char32_t a, char32_t b) noexcept {
    constexpr char32_t zwj = 0x200D;
    // CR LF stays together. CR before anything else breaks, even before Extend or ZWJ, because
    // this test runs first.
    if (is_cr(a)) {
        return !is_lf(b);
    }
    // Breaks on either side of a line break; because this comes before the Extend rule, a mark
    // after a newline still starts a new word.
    if (is_lf(a) || is_newline(a) || is_lf(b) || is_cr(b) || is_newline(b)) {
        return true;
    }
    // A pictograph after ZWJ stays joined to it, as in emoji sequences.
    if (a == zwj && is_extended_pictographic(b)) {
        return false;
    }
    if (is_wseg_space(a) && is_wseg_space(b)) {
        return false;
    }
    // Extend, Format and ZWJ attach to what precedes them; they are not skipped over.
    if (b == zwj || is_extend(b) || is_format(b)) {
        return false;
    }
    const bool aAHLetter = is_ahletter(a);
    const bool bAHLetter = is_ahletter(b);
    // Letters join letters; the numeric and Katakana tests below follow the same pattern for their
    // own classes.
    if (aAHLetter && bAHLetter) {
        return false;
    }
    if (is_hebrew_letter(a) && is_single_quote(b)) {
        return false;
    }
    const bool aNumeric = is_numeric(a);
    const bool bNumeric = is_numeric(b);
    if (aNumeric && bNumeric) {
        return false;
    }
    const bool aKatakana = is_katakana(a);
    const bool bKatakana = is_katakana(b);
    if (aKatakana && bKatakana) {
        return false;
    }
    const bool aExtendNumLet = is_extend_num_let(a);
    const bool bExtendNumLet = is_extend_num_let(b);
    // ExtendNumLet joins onto a letter, digit, Katakana or another ExtendNumLet before it.
    // Letters, digits or Katakana join onto an ExtendNumLet before them, so letter, ExtendNumLet,
    // letter stays one word.
    if (bExtendNumLet && (aAHLetter || aNumeric || aKatakana || aExtendNumLet)) {
        return false;
    }
    if (aExtendNumLet && (bAHLetter || bNumeric || bKatakana)) {
        return false;
    }
    // Regional indicators are not paired: a run of them stays one word.
    if (is_regional_indicator(a) && is_regional_indicator(b)) {
        return false;
    }
    return true;
}

} // namespace kestrun::string

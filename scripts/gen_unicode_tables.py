#!/usr/bin/env python3
"""Generate the Unicode 12.1 case-mapping and word-break tables of kestrun_string.

The tables are built from the Unicode Character Database that Debian's unicode-data package
installs (Unicode 15.0) and reduced to Unicode 12.1: code points assigned after 12.1 are dropped,
and the few properties of older code points that changed after 12.1 are put back as they were.
The output is committed under shared/string/src/generated/; running this script again must
reproduce it byte for byte, so nothing in it depends on time, locale or dictionary order.

Usage: gen_unicode_tables.py [--data-dir /usr/share/unicode] [--output-dir DIR]
Prints the size of every table and exits non-zero when one differs from the expected size.
"""

import argparse
import os
import sys

TARGET_VERSION = (12, 1)

# --- Case maps -------------------------------------------------------------------------------

# Code points whose upper-case mapping of UnicodeData.txt is not used: they map to themselves.
UPPER_EXCLUDED = [
    (0x00B5, 0x00B5),  # MICRO SIGN
    (0x0131, 0x0131),  # LATIN SMALL LETTER DOTLESS I
    (0x017F, 0x017F),  # LATIN SMALL LETTER LONG S
    (0x01C5, 0x01C5), (0x01C8, 0x01C8), (0x01CB, 0x01CB), (0x01F2, 0x01F2),  # title-case digraphs
    (0x0280, 0x0280),  # LATIN LETTER SMALL CAPITAL R
    (0x0345, 0x0345),  # COMBINING GREEK YPOGEGRAMMENI
    (0x03C2, 0x03C2),  # GREEK SMALL LETTER FINAL SIGMA
    (0x03D0, 0x03D1), (0x03D5, 0x03D6), (0x03F0, 0x03F1), (0x03F5, 0x03F5),  # Greek symbols
    (0x03D9, 0x03D9), (0x03DB, 0x03DB), (0x03DD, 0x03DD), (0x03DF, 0x03DF),  # archaic Greek
    (0x03E1, 0x03E1),
    (0x04CF, 0x04CF),  # CYRILLIC SMALL LETTER PALOCHKA
    (0x13F8, 0x13FD), (0xAB70, 0xABBF),  # Cherokee small letters
    (0x1C80, 0x1C88),  # Cyrillic small letter variants
    (0x1E9B, 0x1E9B),  # LATIN SMALL LETTER LONG S WITH DOT ABOVE
    (0x1FBE, 0x1FBE),  # GREEK PROSGEGRAMMENI
    (0x2170, 0x217F),  # small Roman numerals
    (0x2184, 0x2184),  # LATIN SMALL LETTER REVERSED C
]

# Mappings added to the upper-case map.
UPPER_ADDED = {0x00DF: 0x1E9E}  # LATIN SMALL LETTER SHARP S -> LATIN CAPITAL LETTER SHARP S

# Code points whose lower-case mapping of UnicodeData.txt is not used: they map to themselves.
LOWER_EXCLUDED = [
    (0x0130, 0x0130),  # LATIN CAPITAL LETTER I WITH DOT ABOVE
    (0x01A6, 0x01A6),  # LATIN LETTER YR
    (0x03D8, 0x03D8), (0x03DA, 0x03DA), (0x03DC, 0x03DC), (0x03DE, 0x03DE),  # archaic Greek
    (0x03E0, 0x03E0),
    (0x04C0, 0x04C0),  # CYRILLIC LETTER PALOCHKA
    (0x13A0, 0x13F5),  # Cherokee letters
    (0x2126, 0x2126),  # OHM SIGN
    (0x212A, 0x212B),  # KELVIN SIGN, ANGSTROM SIGN
    (0x2160, 0x216F),  # Roman numerals
    (0x2183, 0x2183),  # ROMAN NUMERAL REVERSED ONE HUNDRED
]

# Mappings that must hold in the output (easy to get wrong).
UPPER_SPOT_CHECKS = {
    0x00DF: 0x1E9E, 0x1F80: 0x1F88, 0x1FB3: 0x1FBC, 0x1FC3: 0x1FCC, 0x1FF3: 0x1FFC,
    0x10D0: 0x1C90, 0x24D0: 0x24B6, 0x24E9: 0x24CF,
}
LOWER_SPOT_CHECKS = {
    0x1E9E: 0x00DF, 0x01C5: 0x01C6, 0x03F4: 0x03B8, 0x1C90: 0x10D0, 0x24B6: 0x24D0,
    0x24CF: 0x24E9,
}

EXPECTED_UPPER_COUNT = 1271
EXPECTED_LOWER_COUNT = 1276

# --- Word-break properties -------------------------------------------------------------------

# ALetter code points that later versions added; they are not ALetter in 12.1.
ALETTER_ADDED_LATER = [(0x02E5, 0x02EB), (0x055A, 0x055A), (0x058A, 0x058A), (0xA708, 0xA716)]

# Extended_Pictographic of 12.1 still reserved this block; later versions removed it.
PICTOGRAPHIC_REMOVED_LATER = [(0x1FB00, 0x1FBFF)]

# (C++ predicate, property value, expected code points, expected ranges, exact ranges or None)
WORD_BREAK_SETS = [
    ("is_cr", "CR", 1, 1, [(0x000D, 0x000D)]),
    ("is_lf", "LF", 1, 1, [(0x000A, 0x000A)]),
    ("is_newline", "Newline", 5, 3,
     [(0x000B, 0x000C), (0x0085, 0x0085), (0x2028, 0x2029)]),
    ("is_wseg_space", "WSegSpace", 14, 6,
     [(0x0020, 0x0020), (0x1680, 0x1680), (0x2000, 0x2006), (0x2008, 0x200A), (0x205F, 0x205F),
      (0x3000, 0x3000)]),
    ("is_extend", "Extend", 2372, 284, None),
    ("is_format", "Format", 62, 19,
     [(0x00AD, 0x00AD), (0x0600, 0x0605), (0x061C, 0x061C), (0x06DD, 0x06DD), (0x070F, 0x070F),
      (0x08E2, 0x08E2), (0x180E, 0x180E), (0x200E, 0x200F), (0x202A, 0x202E), (0x2060, 0x2064),
      (0x2066, 0x206F), (0xFEFF, 0xFEFF), (0xFFF9, 0xFFFB), (0x110BD, 0x110BD),
      (0x110CD, 0x110CD), (0x13430, 0x13438), (0x1BCA0, 0x1BCA3), (0x1D173, 0x1D17A),
      (0xE0001, 0xE0001)]),
    ("is_single_quote", "Single_Quote", 1, 1, [(0x0027, 0x0027)]),
    ("is_aletter", "ALetter", 28693, 537, None),
    ("is_hebrew_letter", "Hebrew_Letter", 75, 10,
     [(0x05D0, 0x05EA), (0x05EF, 0x05F2), (0xFB1D, 0xFB1D), (0xFB1F, 0xFB28), (0xFB2A, 0xFB36),
      (0xFB38, 0xFB3C), (0xFB3E, 0xFB3E), (0xFB40, 0xFB41), (0xFB43, 0xFB44), (0xFB46, 0xFB4F)]),
    ("is_numeric", "Numeric", 631, 60, None),
    ("is_katakana", "Katakana", 314, 10,
     [(0x3031, 0x3035), (0x309B, 0x309C), (0x30A0, 0x30FA), (0x30FC, 0x30FF), (0x31F0, 0x31FF),
      (0x32D0, 0x32FE), (0x3300, 0x3357), (0xFF66, 0xFF9D), (0x1B000, 0x1B000),
      (0x1B164, 0x1B167)]),
    ("is_extend_num_let", "ExtendNumLet", 11, 7,
     [(0x005F, 0x005F), (0x202F, 0x202F), (0x203F, 0x2040), (0x2054, 0x2054), (0xFE33, 0xFE34),
      (0xFE4D, 0xFE4F), (0xFF3F, 0xFF3F)]),
    ("is_regional_indicator", "Regional_Indicator", 26, 1, [(0x1F1E6, 0x1F1FF)]),
    ("is_extended_pictographic", "Extended_Pictographic", 3793, 77, None),
]

# Ranges the Extended_Pictographic set must contain whole, as one range each.
PICTOGRAPHIC_RANGE_CHECKS = [(0x1F000, 0x1F0FF), (0x1F947, 0x1FFFD)]

# Ranges folded into an expression instead of a chain of early exits.
MAX_EXPRESSION_RANGES = 8


class CheckFailed(Exception):
    pass


def parse_version(text):
    return tuple(int(part) for part in text.split("."))


def read_property_file(path):
    """Map each property value of a `range ; value # comment` file to its set of code points."""
    values = {}
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [field.strip() for field in line.split(";")]
            bounds = fields[0].split("..")
            first = int(bounds[0], 16)
            last = int(bounds[-1], 16)
            values.setdefault(fields[1], set()).update(range(first, last + 1))
    return values


def read_unicode_data(path):
    """Return (upper map, lower map, set of Nd code points) of UnicodeData.txt."""
    upper = {}
    lower = {}
    decimal_digits = set()
    range_start = None
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            fields = line.rstrip("\n").split(";")
            code = int(fields[0], 16)
            name = fields[1]
            category = fields[2]
            if name.endswith(", First>"):
                range_start = code
                continue
            codes = [code]
            if name.endswith(", Last>"):
                codes = range(range_start, code + 1)
            if category == "Nd":
                decimal_digits.update(codes)
            if fields[12]:
                upper[code] = int(fields[12], 16)
            if fields[13]:
                lower[code] = int(fields[13], 16)
    return upper, lower, decimal_digits


def expand(ranges):
    result = set()
    for first, last in ranges:
        result.update(range(first, last + 1))
    return result


def to_ranges(code_points):
    ranges = []
    for code in sorted(code_points):
        if ranges and ranges[-1][1] == code - 1:
            ranges[-1][1] = code
        else:
            ranges.append([code, code])
    return [(first, last) for first, last in ranges]


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def build_case_maps(unicode_data, assigned):
    upper, lower, _ = unicode_data
    # A mapping exists in 12.1 only when both ends were assigned by then.
    upper = {c: t for c, t in upper.items() if c in assigned and t in assigned}
    lower = {c: t for c, t in lower.items() if c in assigned and t in assigned}
    for code in expand(UPPER_EXCLUDED):
        check(code in upper, "U+%04X has no upper-case mapping to exclude" % code)
        del upper[code]
    for code, target in UPPER_ADDED.items():
        check(code not in upper, "U+%04X already has an upper-case mapping" % code)
        upper[code] = target
    for code in expand(LOWER_EXCLUDED):
        check(code in lower, "U+%04X has no lower-case mapping to exclude" % code)
        del lower[code]
    for code, target in UPPER_SPOT_CHECKS.items():
        check(upper.get(code) == target, "upper map of U+%04X is not U+%04X" % (code, target))
    for code, target in LOWER_SPOT_CHECKS.items():
        check(lower.get(code) == target, "lower map of U+%04X is not U+%04X" % (code, target))
    return upper, lower


def build_word_break_sets(data_dir, assigned, decimal_digits):
    word_break = read_property_file(os.path.join(data_dir, "auxiliary", "WordBreakProperty.txt"))
    emoji = read_property_file(os.path.join(data_dir, "emoji", "emoji-data.txt"))
    sets = {}
    for _, value, _, _, _ in WORD_BREAK_SETS:
        if value == "Extended_Pictographic":
            # Extended_Pictographic also covers reserved code points, so it is not reduced by age.
            removed = expand(PICTOGRAPHIC_REMOVED_LATER)
            check(not (emoji[value] & removed), "Extended_Pictographic already has U+1FBxx")
            sets[value] = emoji[value] | removed
        else:
            sets[value] = word_break.get(value, set()) & assigned
    added_later = expand(ALETTER_ADDED_LATER)
    check(added_later <= sets["ALetter"], "ALetter lacks a code point added after 12.1")
    sets["ALetter"] -= added_later
    check(sets["Numeric"] == (decimal_digits & assigned) | {0x066B},
          "Numeric is not the decimal digits and U+066B")
    pictographic = to_ranges(sets["Extended_Pictographic"])
    for wanted in PICTOGRAPHIC_RANGE_CHECKS:
        check(wanted in pictographic, "Extended_Pictographic lacks U+%04X..U+%04X" % wanted)
    return sets


def header(lines, what):
    lines.append("// Generated by scripts/gen_unicode_tables.py; do not edit.")
    lines.append("// Unicode %d.%d %s." % (TARGET_VERSION + (what,)))
    lines.append("// clang-format off")


def format_case_table(name, mapping):
    lines = ["inline constexpr case_mapping %s[] = {" % name]
    entries = ["{0x%04X, 0x%04X}," % (code, mapping[code]) for code in sorted(mapping)]
    for start in range(0, len(entries), 5):
        lines.append("    " + " ".join(entries[start:start + 5]))
    lines.append("};")
    return lines


def generate_case_tables(upper, lower):
    lines = []
    header(lines, "simple case mappings: one entry per mapped code point, in code point order")
    lines.append("")
    lines.extend(format_case_table("kUpperCaseMap", upper))
    lines.append("")
    lines.extend(format_case_table("kLowerCaseMap", lower))
    lines.append("// clang-format on")
    return "\n".join(lines) + "\n"


def range_term(first, last):
    if first == last:
        return "c == 0x%04X" % first
    return "(c >= 0x%04X && c <= 0x%04X)" % (first, last)


def format_predicate(function, value, ranges):
    lines = ["// Word_Break=%s" % value if value != "Extended_Pictographic" else
             "// Extended_Pictographic",
             "bool %s(char32_t c) noexcept {" % function]
    if len(ranges) <= MAX_EXPRESSION_RANGES:
        terms = [range_term(first, last) for first, last in ranges]
        text = "    return " + " ||\n           ".join(terms) + ";"
        lines.extend(text.split("\n"))
    else:
        # Sorted ranges tested in turn: the first range that does not end below c decides.
        lines.append("    if (c > 0x%04X) return false;" % ranges[-1][1])
        for first, last in ranges[:-1]:
            if first == last:
                lines.append("    if (c <= 0x%04X) return c == 0x%04X;" % (last, first))
            else:
                lines.append("    if (c <= 0x%04X) return c >= 0x%04X;" % (last, first))
        lines.append("    return c >= 0x%04X;" % ranges[-1][0])
    lines.append("}")
    return lines


def generate_word_break_tables(sets):
    lines = []
    header(lines, "word-break property tests: sorted ranges, tested in turn")
    for function, value, _, _, _ in WORD_BREAK_SETS:
        lines.append("")
        lines.extend(format_predicate(function, value, to_ranges(sets[value])))
    lines.append("// clang-format on")
    return "\n".join(lines) + "\n"


def report(label, actual, expected, failures):
    status = "ok" if actual == expected else "MISMATCH (expected %s)" % (expected,)
    print("%-34s %8s  %s" % (label, actual, status))
    if actual != expected:
        failures.append(label)


def main():
    script_dir = os.path.dirname(os.path.abspath(__file__))
    default_output = os.path.join(script_dir, "..", "shared", "string", "src", "generated")
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data-dir", default="/usr/share/unicode")
    parser.add_argument("--output-dir", default=os.path.normpath(default_output))
    args = parser.parse_args()

    try:
        ages = read_property_file(os.path.join(args.data_dir, "DerivedAge.txt"))
        assigned = set()
        for version, code_points in ages.items():
            if parse_version(version) <= TARGET_VERSION:
                assigned |= code_points
        unicode_data = read_unicode_data(os.path.join(args.data_dir, "UnicodeData.txt"))
        upper, lower = build_case_maps(unicode_data, assigned)
        sets = build_word_break_sets(args.data_dir, assigned, unicode_data[2])
    except (OSError, CheckFailed) as error:
        print("gen_unicode_tables: %s" % error, file=sys.stderr)
        return 1

    failures = []
    report("upper-case map entries", len(upper), EXPECTED_UPPER_COUNT, failures)
    report("lower-case map entries", len(lower), EXPECTED_LOWER_COUNT, failures)
    for _, value, count, range_count, exact in WORD_BREAK_SETS:
        ranges = to_ranges(sets[value])
        report(value + " code points", len(sets[value]), count, failures)
        report(value + " ranges", len(ranges), range_count, failures)
        if exact is not None and ranges != exact:
            print("%-34s differs from the expected ranges" % value)
            failures.append(value)
    if failures:
        print("gen_unicode_tables: unexpected tables: %s" % ", ".join(failures), file=sys.stderr)
        return 1

    outputs = {
        "case_tables.inc": generate_case_tables(upper, lower),
        "word_break_tables.inc": generate_word_break_tables(sets),
    }
    os.makedirs(args.output_dir, exist_ok=True)
    for name in sorted(outputs):
        path = os.path.join(args.output_dir, name)
        with open(path, "w", encoding="ascii", newline="\n") as handle:
            handle.write(outputs[name])
        print("wrote %s" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main())

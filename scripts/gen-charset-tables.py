#!/usr/bin/env python3
"""Writes src/message/charset_tables.cpp and
src/message/charset_multibyte_tables.cpp: the charset names the footer step
recognises, the tables of the single-byte charsets it transcodes into, and
the encode tables (Unicode to bytes) of the Japanese, Chinese and Korean
charsets.

Usage:
  scripts/gen-charset-tables.py           print both files to standard output
  scripts/gen-charset-tables.py --write   rewrite both files
  scripts/gen-charset-tables.py --check   exit 1 when a committed file differs
                                          from what this script writes now

Names come from three sources, in this order of precedence: the IANA
Character Sets registry (scripts/charset-data/iana-charsets.txt), Python's
codec aliases (the `encodings` package), and the labels of the WHATWG
Encoding Standard (scripts/charset-data/whatwg-labels.txt). Where the WHATWG
standard reads a label as another encoding than the registry or Python does
("us-ascii" and "iso-8859-1" as windows-1252), the earlier source holds.

The character data comes from Python's own codec set, so the program needs
no conversion library at run time and both platforms carry the same bytes.
Before it writes anything the script checks its output against Python: every
name taken from Python resolves, through codecs.lookup, to the codec it is
filed under; the lookup rule the C++ side applies agrees with codecs.lookup
on many spellings; and encoding every code point of the Basic Multilingual
Plane (and a sample above it) through the tables, the way the C++ side does,
gives what Python's encoder gives, with "?" for what it cannot encode. A
disagreement stops the script with a message and exit status 1, and nothing
is written.

The codec set changes rarely between Python releases; run --check with the
Python that wrote the committed files (3.11) when in doubt.
"""

import codecs
import encodings
import encodings.aliases
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "scripts" / "charset-data"
OUTPUT = ROOT / "src" / "message" / "charset_tables.cpp"
OUTPUT_MB = ROOT / "src" / "message" / "charset_multibyte_tables.cpp"

# The single-byte charsets a plain footer is transcoded into: the name the
# tables carry (the charset's preferred MIME name) and Python's codec module.
# New ones go at the end: the index of each is its number in the tables.
SINGLE_BYTE = (
    [("ISO-8859-1", "latin_1")]
    + [("ISO-8859-%d" % n, "iso8859_%d" % n) for n in range(2, 17) if n != 12]
    + [("windows-125%d" % n, "cp125%d" % n) for n in range(9)]
    + [("KOI8-R", "koi8_r"), ("KOI8-U", "koi8_u")]
    + [("windows-874", "cp874"), ("IBM866", "cp866"), ("macintosh", "mac_roman"),
       ("x-mac-cyrillic", "mac_cyrillic")]
)

# The multi-byte charsets a plain footer is transcoded into, in the order of
# the C++ enum MultiByteCharset: the name and Python's codec.
MULTI_BYTE = [
    ("ISO-2022-JP", "iso2022_jp"), ("Shift_JIS", "shift_jis"), ("Windows-31J", "cp932"),
    ("EUC-JP", "euc_jp"), ("GB2312", "gb2312"), ("GBK", "gbk"), ("GB18030", "gb18030"),
    ("Big5", "big5"), ("EUC-KR", "euc_kr"), ("windows-949", "cp949"),
]

# Codecs whose text takes UTF-8 bytes as they are (UTF-8 with or without the
# signature, and the ASCII it extends).
UTF8_COMPATIBLE = ["utf_8", "utf_8_sig", "ascii"]

# Codecs whose bytes for ASCII letters, digits or line breaks are not
# ASCII's: even an all-ASCII footer appended to their text reads as garbage,
# so their parts take no footer. The 16- and 32-bit forms and UTF-7, and
# the EBCDIC code pages.
NO_FOOTER = ["utf_16", "utf_16_be", "utf_16_le", "utf_32", "utf_32_be", "utf_32_le", "utf_7",
             "cp037", "cp273", "cp424", "cp500", "cp875", "cp1026", "cp1140"]

UTF8 = ("kUtf8Compatible", 0)
NONE = ("kNoFooter", 0)
OTHER = None  # an ASCII-compatible charset without a table: not listed


def single(module):
    return ("kSingleByte", [m for _, m in SINGLE_BYTE].index(module))


def multi(codec):
    return ("kMultiByte", [c for _, c in MULTI_BYTE].index(codec))


# What each registry entry (by MIBenum) means here. Entries of the data file
# not named here are the EBCDIC and 16/32-bit ones: no footer.
IANA_MEANING = {
    3: UTF8, 106: UTF8,
    4: single("latin_1"), 5: single("iso8859_2"), 6: single("iso8859_3"),
    7: single("iso8859_4"), 8: single("iso8859_5"), 9: single("iso8859_6"),
    10: single("iso8859_7"), 11: single("iso8859_8"), 12: single("iso8859_9"),
    13: single("iso8859_10"),
    # The -E and -I forms say how the text is laid out, not other bytes.
    81: single("iso8859_6"), 82: single("iso8859_6"),
    84: single("iso8859_8"), 85: single("iso8859_8"),
    109: single("iso8859_13"), 110: single("iso8859_14"), 111: single("iso8859_15"),
    112: single("iso8859_16"),
    2259: single("iso8859_11"),  # TIS-620, registered together with ISO-8859-11
    2084: single("koi8_r"), 2088: single("koi8_u"), 2086: single("cp866"),
    2027: single("mac_roman"), 2109: single("cp874"),
    17: multi("shift_jis"), 2024: multi("cp932"), 18: multi("euc_jp"),
    39: multi("iso2022_jp"), 2025: multi("gb2312"), 57: multi("gb2312"), 113: multi("gbk"),
    114: multi("gb18030"), 2026: multi("big5"), 38: multi("euc_kr"),
    # KS_C_5601-1987 names the character set; mail so labelled is written in
    # its Windows form (Unified Hangul Code).
    36: multi("cp949"),
    2101: OTHER,  # Big5-HKSCS: more than Big5, no table here
}
IANA_MEANING.update({2250 + n: single("cp125%d" % n) for n in range(9)})

# What each WHATWG encoding means here; the ones left out ("replacement",
# "x-user-defined") give their labels no meaning.
WHATWG_MEANING = {
    "utf-8": UTF8, "ibm866": single("cp866"), "iso-8859-8-i": single("iso8859_8"),
    "koi8-r": single("koi8_r"), "koi8-u": single("koi8_u"), "macintosh": single("mac_roman"),
    "windows-874": single("cp874"), "x-mac-cyrillic": single("mac_cyrillic"),
    "gbk": multi("gbk"), "gb18030": multi("gb18030"), "big5": multi("big5"),
    "euc-jp": multi("euc_jp"), "iso-2022-jp": multi("iso2022_jp"),
    "shift_jis": multi("shift_jis"),
    "euc-kr": multi("cp949"),  # the standard's EUC-KR is the Windows form
    "utf-16be": NONE, "utf-16le": NONE,
}
WHATWG_MEANING.update({"iso-8859-%d" % n: single("iso8859_%d" % n)
                       for n in range(2, 17) if n not in (9, 11, 12)})
WHATWG_MEANING.update({"windows-125%d" % n: single("cp125%d" % n) for n in range(9)})

# Names neither the registry, Python nor the WHATWG labels have that mail
# still uses (UCS-2 / UCS-4 spellings, the EBCDIC Euro code pages without
# their leading zero). The no-footer ones matter most: guessed wrong, such a
# part would get ASCII bytes in the middle of 16-bit or EBCDIC text.
EXTRA_NAMES = {
    NONE: ["ucs-2", "ucs2", "unicode", "unicodefffe", "utf16be", "ucs-2be", "utf16le",
           "ucs-2le", "ucs-4", "ucs4", "utf32be", "ucs-4be", "utf32le", "ucs-4le"]
          + ["ibm114%d" % n for n in range(1, 10)] + ["cp114%d" % n for n in range(1, 10)]
          + ["ccsid114%d" % n for n in range(0, 10)] + ["cp1047"],
}


def fail(message):
    print("gen-charset-tables: " + message, file=sys.stderr)
    sys.exit(1)


def cpp_normalize(name):
    """The lookup key the C++ side makes of a charset name (charset.cpp):
    ASCII white space and one pair of enclosing quotes removed, ASCII letters
    lowered; each run of bytes other than letters, digits and "." becomes one
    "_" between the pieces it separates, and disappears at either end. None
    for a name with a character outside ASCII."""
    name = name.strip(" \t\n\v\f\r")
    if len(name) >= 2 and name[0] == '"' and name[-1] == '"':
        name = name[1:-1].strip(" \t\n\v\f\r")
    if any(ord(c) >= 0x80 for c in name):
        return None
    out = []
    gap = False
    for c in name.lower():
        if c.isalnum() or c == ".":
            if gap and out:
                out.append("_")
            out.append(c)
            gap = False
        else:
            gap = True
    return "".join(out)


def cpp_lookup(table, name):
    """The C++ lookup: the normalized name, then the same with every "." as
    "_" (as Python's encodings search does)."""
    key = cpp_normalize(name)
    if key is None:
        return None
    if key in table:
        return table[key]
    return table.get(key.replace(".", "_"))


def python_codec(name):
    try:
        return codecs.lookup(name).name
    except LookupError:
        return None


def read_iana():
    """(MIBenum, [name, aliases...]) for each entry of the data file."""
    entries = []
    for line in (DATA / "iana-charsets.txt").read_text(encoding="ascii").splitlines():
        if line.startswith("#") or not line.strip():
            continue
        mib, *names = line.split()
        entries.append((int(mib), names))
    return entries


def read_whatwg():
    entries = []
    for line in (DATA / "whatwg-labels.txt").read_text(encoding="ascii").splitlines():
        if line.startswith("#") or not line.strip():
            continue
        name, *labels = line.split()
        entries.append((name, labels))
    return entries


def build_names():
    """key -> (meaning, source) for every recognised name; meaning OTHER keys
    are dropped at the end (they only keep a later source out)."""
    table = {}

    def add(name, meaning, source):
        key = cpp_normalize(name)
        if key in table:
            if table[key][0] != meaning and table[key][1] == source:
                fail("%r means %s and %s in %s" % (name, table[key][0], meaning, source))
            return
        table[key] = (meaning, source)

    for mib, names in read_iana():
        meaning = IANA_MEANING.get(mib, NONE)
        for name in names:
            add(name, meaning, "iana")
    groups = [(c, UTF8) for c in UTF8_COMPATIBLE] + [(c, NONE) for c in NO_FOOTER]
    groups += [(m, single(m)) for _, m in SINGLE_BYTE] + [(c, multi(c)) for _, c in MULTI_BYTE]
    implemented = {}
    for codec, meaning in groups:
        want = codecs.lookup(codec).name
        implemented[want] = meaning
        names = {codec} | {a for a, c in encodings.aliases.aliases.items() if c == codec}
        for name in sorted(names):
            if python_codec(name) != want:
                fail("%r does not resolve to %s in this Python" % (name, want))
            add(name, meaning, "python")
    for encoding, labels in read_whatwg():
        meaning = WHATWG_MEANING.get(encoding, OTHER)
        for label in labels:
            # A label Python reads as another codec keeps Python's meaning.
            python = python_codec(label)
            if python is not None and implemented.get(python, OTHER) != meaning:
                add(label, implemented.get(python, OTHER), "python")
            add(label, meaning, "whatwg")
    for meaning, names in EXTRA_NAMES.items():
        for name in names:
            if cpp_normalize(name) in table:
                fail("extra name %r is known already: drop it from EXTRA_NAMES" % name)
            add(name, meaning, "extra")
    return {k: v for k, v in table.items() if v[0] is not OTHER}, implemented


def check_lookup_rule(table, implemented):
    """For many spellings of each name that Python knows, the C++ rule must
    find the meaning Python's codec has here, unless the registry or the
    WHATWG labels give the name; and no name Python resolves to a codec we
    implement may be missed."""
    spellings = set()
    for key in table:
        for variant in (key, key.upper(), key.replace("_", "-"), key.replace("_", " "),
                        key.replace(".", "_"), key.replace("_", "--").upper(),
                        " " + key.replace("_", "-") + " ", key.replace("_", ":"),
                        key.replace("_", "\t"), '"' + key + '"'):
            spellings.add(variant)
    for alias in encodings.aliases.aliases:
        spellings.add(alias)
        spellings.add(alias.replace("_", "-").upper())
    for name in sorted(spellings):
        python = python_codec(name)
        ours = cpp_lookup(table, name)
        if python is None or ours is None:
            if ours is None and python in implemented:
                fail("%r: Python finds %s, the C++ rule finds nothing" % (name, python))
            continue
        if ours[1] == "python" and implemented.get(python) != ours[0]:
            fail("%r: Python finds %s, the C++ rule finds %s" % (name, python, ours[0]))


# ---- single-byte tables ----

def build_tables():
    tables = []
    for label, module in SINGLE_BYTE:
        for b in range(0x80):
            if bytes([b]).decode(module) != chr(b):
                fail("%s does not keep byte %#04x as ASCII" % (label, b))
        high = []
        for b in range(0x80, 0x100):
            try:
                cp = ord(bytes([b]).decode(module))
            except UnicodeDecodeError:
                cp = 0  # the byte stands for nothing
            if cp > 0xFFFF or (0 < cp < 0x80):
                fail("%s byte %#04x decodes to U+%04X, outside what a table holds"
                     % (label, b, cp))
            high.append(cp)
        mapped = [cp for cp in high if cp]
        if len(mapped) != len(set(mapped)):
            fail("%s maps two bytes to one character" % label)
        tables.append((label, module, high))
    return tables


def encode_like_cpp(high, text):
    out = bytearray()
    for ch in text:
        cp = ord(ch)
        if cp < 0x80:
            out.append(cp)
        elif cp in high:
            out.append(0x80 + high.index(cp))
        else:
            out.append(ord("?"))
    return bytes(out)


def check_tables(tables):
    """Encoding through each table must give Python's bytes, with "?" for what
    the charset lacks, for every character any table holds and a spread of
    others (letters, punctuation, symbols, CJK, a non-BMP character)."""
    sample = set(range(0x80, 0x800))
    for _, _, high in tables:
        sample.update(cp for cp in high if cp)
    sample.update(range(0x2000, 0x2200))
    sample.update([0x20AC, 0x2116, 0x3042, 0x4E2D, 0xFEFF, 0xFFFD, 0x1F600])
    text = "".join(chr(cp) for cp in sorted(sample) if not 0xD800 <= cp <= 0xDFFF)
    for label, module, high in tables:
        if encode_like_cpp(high, text) != text.encode(module, errors="replace"):
            fail("%s: the table encodes differently from Python's %s codec" % (label, module))


# ---- multi-byte tables ----

BMP = [cp for cp in range(0x80, 0x10000) if not 0xD800 <= cp <= 0xDFFF]


def python_map(codec):
    """cp -> bytes for every non-ASCII BMP character the codec encodes."""
    out = {}
    for cp in BMP:
        try:
            out[cp] = chr(cp).encode(codec)
        except UnicodeEncodeError:
            pass
    return out


def code_of(b):
    return int.from_bytes(b, "big")


# Byte ranges a linear run steps its trail byte through, per table kind.
TRAILS_EUC = [(0xA1, 0xFE)]
TRAILS_GB = [(0x40, 0x7E), (0x80, 0xFE)]
TRAILS_BIG5 = [(0x40, 0x7E), (0xA1, 0xFE)]
TRAILS_UHC = [(0x41, 0x5A), (0x61, 0x7A), (0x81, 0xFE)]
TRAILS_ALL = [(0x00, 0xFF)]


def step(code, trails):
    """The code after `code` in a linear run (charset_multibyte.cpp)."""
    lead, trail = code >> 8, code & 0xFF
    for i, (lo, hi) in enumerate(trails):
        if lo <= trail <= hi:
            if trail < hi:
                return code + 1
            if i + 1 < len(trails):
                return (lead << 8) | trails[i + 1][0]
            return ((lead + 1) << 8) | trails[0][0]
    return None


LACKS = 0xFFFF  # in an exception table: the charset lacks the character
MIN_LINEAR = 4  # a shorter run costs less as explicit codes


def build_runs(mapping, trails):
    """build_runs_with_gap for the gap that gives the least source text."""
    best = None
    for gap in range(0, 16):
        runs, pool = build_runs_with_gap(mapping, trails, gap)
        size = sum(len(render_run(r)) for r in runs) + sum(len(render_code(c)) for c in pool)
        if best is None or size < best[0]:
            best = (size, runs, pool)
    return best[1], best[2]


def build_runs_with_gap(mapping, trails, max_gap):
    """Sorted runs (first, count, kind, value) and the explicit codes they
    index: kind "linear" (value: the first code), "lacks" (a run of LACKS) or
    "explicit" (value: offset into the codes, 0 for a code point the table
    does not hold). An explicit run spans up to `max_gap` code points the
    table does not hold as zeros rather than start a new run."""
    cps = sorted(mapping)
    runs, pool = [], []
    i = 0
    while i < len(cps):
        cp = cps[i]
        code = mapping[cp]
        # A linear or lacking run from here?
        j = i
        while (j + 1 < len(cps) and cps[j + 1] == cps[j] + 1 and
               (mapping[cps[j + 1]] == LACKS if code == LACKS else
                mapping[cps[j]] != LACKS and mapping[cps[j + 1]] == step(mapping[cps[j]], trails))):
            j += 1
        if code == LACKS:
            runs.append([cp, j - i + 1, "lacks", 0])
            i = j + 1
            continue
        if j - i + 1 >= MIN_LINEAR:
            runs.append([cp, j - i + 1, "linear", code])
            i = j + 1
            continue
        last = runs[-1] if runs else None
        if (last and last[2] == "explicit" and cp - (last[0] + last[1]) <= max_gap
                and last[1] + (cp - (last[0] + last[1])) < 0xFFFF):
            pool.extend([0] * (cp - (last[0] + last[1])))
            last[1] = cp - last[0] + 1
        else:
            runs.append([cp, 1, "explicit", len(pool)])
        pool.append(code)
        i += 1
    return runs, pool


def lookup_runs(table, cp):
    """What the C++ lookup finds for cp: None (not held), LACKS or a code."""
    runs, pool, trails = table
    lo, hi = 0, len(runs)
    while lo < hi:
        mid = (lo + hi) // 2
        if runs[mid][0] <= cp:
            lo = mid + 1
        else:
            hi = mid
    if lo == 0:
        return None
    first, count, kind, value = runs[lo - 1]
    if cp >= first + count:
        return None
    if kind == "lacks":
        return LACKS
    if kind == "explicit":
        return pool[value + cp - first] or None
    return code_at(value, cp - first, trails)


def code_at(code, k, trails):
    """The code k steps after `code` in a linear run, computed as the C++ side
    does: the trail bytes numbered through the ranges, one row per lead."""
    width = sum(hi - lo + 1 for lo, hi in trails)
    lead, trail = code >> 8, code & 0xFF
    index = 0
    for lo, hi in trails:
        if lo <= trail <= hi:
            index += trail - lo
            break
        index += hi - lo + 1
    pointer = lead * width + index + k
    lead, index = divmod(pointer, width)
    for lo, hi in trails:
        if index <= hi - lo:
            return (lead << 8) | (lo + index)
        index -= hi - lo + 1
    raise AssertionError("unreachable")


def sjis_of_euc(code):
    row, cell = (code >> 8) - 0xA1, (code & 0xFF) - 0xA1
    lead = (row >> 1) + (0x81 if row < 62 else 0xC1)
    if row % 2 == 0:
        trail = cell + (0x40 if cell < 63 else 0x41)
    else:
        trail = cell + 0x9F
    return bytes([lead, trail])


def raw_bytes(code):
    return bytes([code]) if code < 0x100 else bytes([code >> 8, code & 0xFF])


def gb18030_index(b):
    return (((b[0] - 0x81) * 10 + (b[1] - 0x30)) * 126 + (b[2] - 0x81)) * 10 + (b[3] - 0x30)


def gb18030_bytes(index):
    b4 = index % 10
    index //= 10
    b3 = index % 126
    index //= 126
    return bytes([index // 10 + 0x81, index % 10 + 0x30, b3 + 0x81, b4 + 0x30])


GB18030_SUPPLEMENTARY = 189000  # the index of U+10000 (0x90 0x30 0x81 0x30)


def build_multi_byte():
    py = {codec: python_map(codec) for _, codec in MULTI_BYTE}
    tables = {}

    # JIS X 0208 (in its EUC form), as ISO-2022-JP writes it after ESC $ B.
    jis0208, roman = {}, {}
    for cp, b in py["iso2022_jp"].items():
        if b[:3] == b"\x1b$B" and b[5:] == b"\x1b(B" and len(b) == 8:
            jis0208[cp] = code_of(b[3:5]) | 0x8080
        elif b[:3] == b"\x1b(J" and b[4:] == b"\x1b(B" and len(b) == 7:
            roman[cp] = b[3]
        else:
            fail("ISO-2022-JP writes U+%04X as %r" % (cp, b))
    tables["jis0208"] = (jis0208, TRAILS_EUC)
    tables["jis_roman"] = (roman, TRAILS_ALL)
    jis0212 = {cp: code_of(b[1:]) for cp, b in py["euc_jp"].items() if len(b) == 3}
    tables["jis0212"] = (jis0212, TRAILS_EUC)
    for name, codec in (("sjis_extra", "shift_jis"), ("cp932_extra", "cp932")):
        extra = {}
        for cp in BMP:
            want = py[codec].get(cp)
            base = sjis_of_euc(jis0208[cp]) if cp in jis0208 else None
            if want != base:
                extra[cp] = LACKS if want is None else code_of(want)
        tables[name] = (extra, TRAILS_ALL)
    extra = {}
    for cp in BMP:
        want = py["euc_jp"].get(cp)
        base = (raw_bytes(jis0208[cp]) if cp in jis0208 else
                b"\x8f" + raw_bytes(jis0212[cp]) if cp in jis0212 else None)
        if want != base:
            if want is not None and len(want) == 3 and want[0] == 0x8F:
                fail("EUC-JP writes U+%04X in JIS X 0212 out of its table" % cp)
            extra[cp] = LACKS if want is None else code_of(want)
    tables["eucjp_extra"] = (extra, TRAILS_ALL)

    # GB18030's two-byte codes; GBK and GB2312 as exceptions to them (GB2312
    # reads only codes whose bytes are both 0xA1 and up).
    gb2 = {cp: code_of(b) for cp, b in py["gb18030"].items() if len(b) == 2}
    tables["gb2"] = (gb2, TRAILS_GB)
    for name, codec, held in (("gbk_extra", "gbk", lambda c: True),
                              ("gb2312_extra", "gb2312",
                               lambda c: (c >> 8) >= 0xA1 and (c & 0xFF) >= 0xA1)):
        extra = {}
        for cp in BMP:
            want = py[codec].get(cp)
            base = raw_bytes(gb2[cp]) if cp in gb2 and held(gb2[cp]) else None
            if want != base:
                extra[cp] = LACKS if want is None else code_of(want)
        tables[name] = (extra, TRAILS_GB)
    four = []  # (first cp, first index) of each run of four-byte codes
    previous = None
    for cp in BMP:
        b = py["gb18030"][cp]
        if len(b) != 4:
            continue
        index = gb18030_index(b)
        if not (four and previous == cp - 1 and index - cp == four[-1][1] - four[-1][0]):
            four.append((cp, index))
        previous = cp

    tables["big5"] = ({cp: code_of(b) for cp, b in py["big5"].items()}, TRAILS_BIG5)

    # KS X 1001 in its EUC form; the Windows form as exceptions to it; the
    # jamo EUC-KR spells a syllable out of KS X 1001 with.
    ksx = {cp: code_of(b) for cp, b in py["euc_kr"].items() if len(b) == 2}
    tables["ksx1001"] = (ksx, TRAILS_EUC)
    extra = {}
    for cp in BMP:
        want = py["cp949"].get(cp)
        base = raw_bytes(ksx[cp]) if cp in ksx else None
        if want != base:
            extra[cp] = LACKS if want is None else code_of(want)
    tables["uhc_extra"] = (extra, TRAILS_UHC)
    cho, jung, jong = [None] * 19, [None] * 21, [None] * 28
    for cp, b in py["euc_kr"].items():
        if len(b) == 2:
            continue
        s = cp - 0xAC00
        if not 0 <= s < 11172 or len(b) != 8 or b[:2] != b"\xa4\xd4":
            fail("EUC-KR writes U+%04X as %r" % (cp, b))
        for parts, index, piece in ((cho, s // 588, b[2:4]), (jung, (s // 28) % 21, b[4:6]),
                                    (jong, s % 28, b[6:8])):
            if parts[index] not in (None, code_of(piece)):
                fail("EUC-KR spells jamo %d two ways" % index)
            parts[index] = code_of(piece)
    if None in cho + jung + jong:
        fail("EUC-KR spells out too few syllables to learn every jamo")
    built = {name: build_runs(m, trails) + (trails,) for name, (m, trails) in tables.items()}
    return py, built, four, (cho, jung, jong)


# How each charset is looked up: its tables in order, each with the form its
# codes take (charset_multibyte.cpp holds the same list).
CHARSET_TABLES = {
    "iso2022_jp": [("jis_roman", "roman"), ("jis0208", "jis")],
    "shift_jis": [("sjis_extra", "raw"), ("jis0208", "sjis")],
    "cp932": [("cp932_extra", "raw"), ("jis0208", "sjis")],
    "euc_jp": [("eucjp_extra", "raw"), ("jis0208", "raw"), ("jis0212", "jis0212")],
    "gb2312": [("gb2312_extra", "raw"), ("gb2", "raw_gr")],
    "gbk": [("gbk_extra", "raw"), ("gb2", "raw")],
    "gb18030": [("gb2", "raw")],
    "big5": [("big5", "raw")],
    "euc_kr": [("ksx1001", "raw")],
    "cp949": [("uhc_extra", "raw"), ("ksx1001", "raw")],
}


def encode_mb_like_cpp(codec, built, four, jamo, text):
    out = bytearray()
    state = "ascii"

    def shift(to):
        nonlocal state
        if codec == "iso2022_jp" and state != to:
            out.extend({"ascii": b"\x1b(B", "roman": b"\x1b(J", "jis": b"\x1b$B"}[to])
            state = to

    for ch in text:
        cp = ord(ch)
        if cp < 0x80:
            shift("ascii")
            out.append(cp)
            continue
        got = None
        if cp < 0x10000:
            for name, form in CHARSET_TABLES[codec]:
                code = lookup_runs(built[name], cp)
                if code is None:
                    continue
                if code == LACKS:
                    break
                if form == "raw_gr" and ((code >> 8) < 0xA1 or (code & 0xFF) < 0xA1):
                    continue
                got = (form, code)
                break
        if got is None:
            if codec == "gb18030":
                if cp >= 0x10000:
                    out.extend(gb18030_bytes(GB18030_SUPPLEMENTARY + cp - 0x10000))
                    continue
                k = max(i for i, (first, _) in enumerate(four) if first <= cp)
                out.extend(gb18030_bytes(four[k][1] + cp - four[k][0]))
                continue
            if codec == "euc_kr" and 0xAC00 <= cp <= 0xD7A3:
                s = cp - 0xAC00
                out.extend(b"\xa4\xd4")
                for code in (jamo[0][s // 588], jamo[1][(s // 28) % 21], jamo[2][s % 28]):
                    out.extend(raw_bytes(code))
                continue
            shift("ascii")
            out.append(ord("?"))
            continue
        form, code = got
        if form == "roman":
            shift("roman")
            out.append(code)
        elif form == "jis":
            shift("jis")
            out.extend(raw_bytes(code & 0x7F7F))
        elif form == "sjis":
            out.extend(sjis_of_euc(code))
        elif form == "jis0212":
            out.append(0x8F)
            out.extend(raw_bytes(code))
        else:
            out.extend(raw_bytes(code))
    shift("ascii")
    return bytes(out)


def check_multi_byte(py, built, four, jamo):
    """Every BMP character one at a time, and runs of text that switch
    between sets, must come out as Python writes them."""
    samples = ["\u65e5\u672c\u8a9e a\n\u00a5\u203e\uff71 \u00e9\u00e0\U0001F600",
               "\uac00\ub620\ub625 \u4e2d\u6587 \u7e41\u9ad4 \u0416 \u2160\u2460 ~\\"]
    for _, codec in MULTI_BYTE:
        for cp in BMP:
            want = py[codec].get(cp, b"?")
            got = encode_mb_like_cpp(codec, built, four, jamo, chr(cp))
            if got != want:
                fail("%s: U+%04X gives %r, Python %r" % (codec, cp, got, want))
        for text in samples + ["".join(chr(cp) for cp in BMP[::37])]:
            got = encode_mb_like_cpp(codec, built, four, jamo, text)
            if got != text.encode(codec, errors="replace"):
                fail("%s: a sample text encodes differently from Python" % codec)
    for cp in (0x10000, 0x10FFFF, 0x1F600, 0x20000):
        got = encode_mb_like_cpp("gb18030", built, four, jamo, chr(cp))
        if got != chr(cp).encode("gb18030"):
            fail("gb18030: U+%04X gives %r" % (cp, got))


def opening(what):
    """The first lines of a generated file: what it holds, then the opening of
    its namespaces."""
    return what + [
        "// Written by scripts/gen-charset-tables.py; do not edit by hand: change the",
        "// script and run it with --write (its --check tells whether this file is",
        "// what it writes).",
        '#include "message/charset_tables.hpp"',
        "",
        "namespace message {",
        "",
        "namespace {",
        "",
        "// clang-format off",
        "",
    ]


def render(table, tables):
    lines = opening([
        "// The charset names the footer step recognises and the tables of the",
        "// single-byte charsets it transcodes into, taken from the IANA charset",
        "// registry, Python's codec set and the WHATWG encoding labels.",
    ]) + [
        "// Sorted by name, for binary search. Names are lookup keys: lower case,",
        "// each run of other characters than letters, digits and \".\" as one \"_\".",
        "constexpr CharsetName kNames[] = {",
    ]
    labels = {("kSingleByte", i): m for i, (_, m) in enumerate(SINGLE_BYTE)}
    labels.update({("kMultiByte", i): c for i, (_, c) in enumerate(MULTI_BYTE)})
    for key in sorted(table):
        (cls, index), source = table[key]
        what = labels.get((cls, index), {"kUtf8Compatible": "utf-8", "kNoFooter": "none"}.get(cls))
        lines.append('    {"%s", CharsetClass::%s, %d},  // %s, %s' % (key, cls, index, what,
                                                                     source))
    lines += [
        "};",
        "",
        "// Bytes 0x80..0xFF of each charset as code points; 0 where the byte",
        "// stands for nothing. Bytes 0x00..0x7F are ASCII in every one.",
        "constexpr SingleByteTable kTables[] = {",
    ]
    for label, module, high in tables:
        lines.append('    {"%s", {  // %s' % (label, module))
        for row in range(0, 128, 8):
            lines.append("        " + " ".join("0x%04X," % cp for cp in high[row:row + 8]))
        lines.append("    }},")
    lines += [
        "};",
        "",
        "// clang-format on",
        "",
        "}  // namespace",
        "",
        "std::span<const CharsetName> charset_names() {",
        "  return kNames;",
        "}",
        "",
        "std::span<const SingleByteTable> single_byte_tables() {",
        "  return kTables;",
        "}",
        "",
        "}  // namespace message",
    ]
    return "\n".join(lines) + "\n"


def render_run(run):
    first, count, kind, value = run
    if count > 0xFFFF:
        fail("a run of %d code points does not fit a CodeRun" % count)
    data = {"linear": "kLinearRun|0x%X" % value, "lacks": "kLacksRun",
            "explicit": "%d" % value}[kind]
    return "{0x%X,%d,%s}," % (first, count, data)


def render_code(code):
    return "%d," % code


def wrap(pieces, indent="    ", width=100):
    """Pieces joined into lines of at most `width` characters."""
    lines, line = [], indent
    for piece in pieces:
        if len(line) + len(piece) > width and line != indent:
            lines.append(line)
            line = indent
        line += piece
    if line != indent:
        lines.append(line)
    return lines


TABLE_ORDER = ["jis0208", "jis_roman", "jis0212", "sjis_extra", "cp932_extra", "eucjp_extra",
               "gb2", "gbk_extra", "gb2312_extra", "big5", "ksx1001", "uhc_extra"]


def camel(name):
    return "".join(p.capitalize() for p in name.split("_"))


def render_multi_byte(built, four, jamo):
    lines = opening([
        "// The encode tables of the multi-byte charsets a plain footer is",
        "// transcoded into: for each table, runs of consecutive code points with",
        "// their codes, taken from Python's codec set.",
    ])
    for name in TABLE_ORDER:
        runs, pool, trails = built[name]
        lines.append("constexpr CodeRun k%sRuns[] = {" % camel(name))
        lines += wrap(render_run(r) for r in runs)
        lines.append("};")
        if pool:
            lines.append("constexpr std::uint16_t k%sCodes[] = {" % camel(name))
            lines += wrap(render_code(c) for c in pool)
            lines.append("};")
        lines.append("")
    lines.append("constexpr FourByteRun kGb18030FourByte[] = {")
    for i in range(0, len(four), 4):
        lines.append("    " + " ".join("{0x%X, %d}," % r for r in four[i:i + 4]))
    lines.append("};")
    lines.append("")
    for part, values in zip(("Choseong", "Jungseong", "Jongseong"), jamo):
        lines.append("constexpr std::uint16_t kJamo%s[] = {" % part)
        for i in range(0, len(values), 12):
            lines.append("    " + " ".join("0x%X," % c for c in values[i:i + 12]))
        lines.append("};")
    lines += ["", "// clang-format on", "", "}  // namespace", ""]
    lines.append("const CodeTable& code_table(CodeTableId id) {")
    lines.append("  static constexpr CodeTable kCodeTables[] = {")
    for name in TABLE_ORDER:
        runs, pool, trails = built[name]
        t = list(trails) + [(1, 0)] * (3 - len(trails))
        lines.append("      {k%sRuns, %s, {%s}}," % (
            camel(name), ("k%sCodes" % camel(name)) if pool else "{}",
            ", ".join("{0x%X, 0x%X}" % r for r in t)))
    lines += [
        "  };",
        "  return kCodeTables[static_cast<std::size_t>(id)];",
        "}",
        "",
        "std::span<const FourByteRun> gb18030_four_byte_runs() {",
        "  return kGb18030FourByte;",
        "}",
        "",
        "HangulJamo euc_kr_jamo() {",
        "  return {kJamoChoseong, kJamoJungseong, kJamoJongseong};",
        "}",
        "",
        "}  // namespace message",
    ]
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) > 1 or (argv and argv[0] not in ("--write", "--check")):
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    table, implemented = build_names()
    check_lookup_rule(table, implemented)
    tables = build_tables()
    check_tables(tables)
    py, built, four, jamo = build_multi_byte()
    check_multi_byte(py, built, four, jamo)
    outputs = [(OUTPUT, render(table, tables)), (OUTPUT_MB, render_multi_byte(built, four, jamo))]
    status = 0
    for path, text in outputs:
        if not argv:
            sys.stdout.write(text)
        elif argv[0] == "--write":
            path.write_text(text, encoding="utf-8", newline="\n")
        else:
            committed = path.read_text(encoding="utf-8") if path.exists() else ""
            if committed != text:
                print("%s is not what scripts/gen-charset-tables.py writes; run it with --write"
                      % path.relative_to(ROOT), file=sys.stderr)
                status = 1
            else:
                print("%s matches its generator" % path.relative_to(ROOT))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
